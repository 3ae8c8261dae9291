// The part of a long script that is parsed after the first frame that runs it: its text, and the
// parser that stopped at the end of the first part, where no if or loop was open.
#pragma once

#include "core/ScriptBlockList.h"
#include "engine/QuorvelParser.h"
#include "platform/BulkMemory.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel {

class CDeferredScriptParse {
public:
    CDeferredScriptParse(std::string file, CBulkMemory text, std::unique_ptr<CQuorvelParser> parser,
                         std::size_t callDepth);

    const std::string& getFile() const { return file; }
    // The call depth at the file's load, which indents the log lines of the rest's errors.
    std::size_t getCallDepth() const { return callDepth; }
    // Parses at least bytes more of the rest (to where no if or loop is open) onto the file's blocks
    // and labels as loaded so far, which the parser takes and gives back; true once the file is
    // parsed whole. bytes is lowered by what was parsed: the parse also returns, short of it, at the
    // first place it may once a batch of error entries waits (CQuorvelParser::pauseAtErrors). The
    // error entries of the part parsed, "(" line "): " message, go to errors. When it throws (no
    // memory), the text and the parser are let go and the rest counts as parsed.
    bool parseMore(std::size_t& bytes, CScriptBlockList& blocks, std::unordered_map<std::string, int>& labels,
                   std::vector<std::string>& errors);
    bool isParsed() const { return parsed; }
    // The rest is given up (its file was loaded again): it counts as parsed.
    void abandon() { parsed = true; }

    // Frames that run before the rest is parsed: the first one, which shows the script's start.
    int framesToWait = 1;

private:
    std::string file;
    // The whole file's text, which the parser reads on from where it stopped. It is memory for a
    // moment's use (CBulkMemory::shortLived) that lives on here for the frames the rest waits;
    // its pages behind the parse go to the slot pools as the parse passes them.
    CBulkMemory text;
    std::unique_ptr<CQuorvelParser> parser;
    std::size_t callDepth;
    bool parsed = false;
};

} // namespace quorvel
