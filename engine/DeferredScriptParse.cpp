#include "engine/DeferredScriptParse.h"

#include <utility>

namespace quorvel {

CDeferredScriptParse::CDeferredScriptParse(std::string file, CBulkMemory text, std::unique_ptr<CQuorvelParser> parser)
    : file(std::move(file)), text(std::move(text)), parser(std::move(parser))
{
}

std::vector<std::string> CDeferredScriptParse::finish(std::vector<CScriptBlock*>& blocks,
                                                      std::unordered_map<std::string, int>& labels)
{
    // The parser numbers labels and jumps by the blocks it holds, so it works on the file's own.
    parser->blocks.swap(blocks);
    parser->labels.swap(labels);
    parser->parseSome(static_cast<std::size_t>(-1));
    parser->blocks.swap(blocks);
    parser->labels.swap(labels);
    return std::move(parser->errors);
}

} // namespace quorvel
