// The part of a long script that is parsed after the first frame that runs it: its text, and the
// parser that stopped at the end of the first part, where no if or loop was open.
#pragma once

#include "engine/QuorvelParser.h"
#include "platform/BulkMemory.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel {

class CScriptBlock;

class CDeferredScriptParse {
public:
    CDeferredScriptParse(std::string file, CBulkMemory text, std::unique_ptr<CQuorvelParser> parser);

    const std::string& getFile() const { return file; }
    // Parses the rest onto the file's blocks and labels as loaded so far, which the parser takes
    // and gives back; the error entries of the rest, "(" line "): " message.
    std::vector<std::string> finish(std::vector<CScriptBlock*>& blocks, std::unordered_map<std::string, int>& labels);

    // Frames that run before the rest is parsed: the first one, which shows the script's start.
    int framesToWait = 1;

private:
    std::string file;
    // The whole file's text, which the parser reads on from where it stopped.
    CBulkMemory text;
    std::unique_ptr<CQuorvelParser> parser;
};

} // namespace quorvel
