#include "engine/DeferredScriptParse.h"

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

// The rest is parsed this much at a time, and after each step the text behind the parse goes to
// the slot pools: the blocks made from the rest then fill pages its text no longer needs.
constexpr std::size_t PARSE_STEP_BYTES = std::size_t(2) << 20;

} // namespace

CDeferredScriptParse::CDeferredScriptParse(std::string file, CBulkMemory text, std::unique_ptr<CQuorvelParser> parser,
                                           std::size_t callDepth)
    : file(std::move(file)), text(std::move(text)), parser(std::move(parser)), callDepth(callDepth)
{
}

bool CDeferredScriptParse::parseMore(std::size_t& bytes, CScriptBlockList& blocks,
                                     std::unordered_map<std::string, int>& labels, std::vector<std::string>& errors)
{
    if (parsed)
        return true;
    // The parser numbers labels and jumps by the blocks it holds, so it works on the file's own.
    parser->blocks.swap(blocks);
    parser->labels.swap(labels);
    bool done = false;
    try {
        do {
            const char* const at = parser->position();
            done = parser->parseSome(std::min(bytes, PARSE_STEP_BYTES));
            bytes -= std::min(bytes, static_cast<std::size_t>(parser->position() - at));
            text.passToSlotPools(reinterpret_cast<const uint8_t*>(parser->position()));
        } while (!done && bytes > 0 && !parser->pausedAtErrors());
    } catch (...) {
        // The file's blocks go back to it whatever the parse met (no memory, say); what the parse
        // holds goes, so that the failure can be told.
        parser->blocks.swap(blocks);
        parser->labels.swap(labels);
        parser.reset();
        text = CBulkMemory();
        parsed = true;
        throw;
    }
    parser->blocks.swap(blocks);
    parser->labels.swap(labels);
    errors = std::move(parser->errors);
    parser->errors.clear();
    parsed = done;
    return done;
}

} // namespace quorvel
