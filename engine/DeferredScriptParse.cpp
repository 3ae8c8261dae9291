#include "engine/DeferredScriptParse.h"

#include <utility>

namespace quorvel {

CDeferredScriptParse::CDeferredScriptParse(std::string file, CBulkMemory text, std::unique_ptr<CQuorvelParser> parser,
                                           std::size_t callDepth)
    : file(std::move(file)), text(std::move(text)), parser(std::move(parser)), callDepth(callDepth)
{
}

bool CDeferredScriptParse::parseMore(std::size_t bytes, std::vector<CScriptBlock*>& blocks,
                                     std::unordered_map<std::string, int>& labels, std::vector<std::string>& errors)
{
    // The parser numbers labels and jumps by the blocks it holds, so it works on the file's own.
    parser->blocks.swap(blocks);
    parser->labels.swap(labels);
    bool done = false;
    try {
        done = parser->parseSome(bytes);
    } catch (...) {
        // The file's blocks go back to it whatever the parse met (no memory, say).
        parser->blocks.swap(blocks);
        parser->labels.swap(labels);
        throw;
    }
    parser->blocks.swap(blocks);
    parser->labels.swap(labels);
    errors = std::move(parser->errors);
    parser->errors.clear();
    return done;
}

} // namespace quorvel
