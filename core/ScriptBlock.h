// One parsed scenario block: a tag name and its parameters, with the place it came from.
#pragma once

#include "core/CompactText.h"
#include "core/InternedText.h"
#include "core/ParamMap.h"

#include <cstddef>
#include <string>
#include <utility>

namespace quorvel {

class CSerializer;

// No virtual functions, and the rarely set file in four bytes: a long scenario holds hundreds of
// thousands of blocks, and a block is 24 bytes.
class CScriptBlock {
public:
    // Inline, as the parser makes one for each block of a script: the name and parameters move
    // straight into place.
    CScriptBlock() = default;
    explicit CScriptBlock(CInternedText name) : name(std::move(name)) { }
    CScriptBlock(CInternedText name, int line) : name(std::move(name)), line(line) { }
    CScriptBlock(CInternedText name, CParamMap params, int line)
        : name(std::move(name)), params(std::move(params)), line(line)
    {
    }
    CScriptBlock(const CScriptBlock&) = default;
    CScriptBlock(CScriptBlock&&) noexcept = default;
    CScriptBlock& operator=(const CScriptBlock&) = default;
    CScriptBlock& operator=(CScriptBlock&&) noexcept = default;
    ~CScriptBlock() = default;

    // Blocks come from a pool of their own: a long scenario makes tens of thousands of them at once.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    // [name key="value" ...], nothing escaped: for error lines and the execution trace.
    std::string toTagText() const;
    // name,key,value,... with every "," of a value written "\," (on character boundaries of charset).
    std::string toCommaText(int charset) const;

    // The file is not written. Reading a tagged record whose tag 1 is 0 turns an old-style text block
    // (the text in the name) into a "print" block.
    void serialize(CSerializer& serializer) const;
    void deserialize(CSerializer& serializer);

    // Line, name and parameters; the file is not compared.
    bool operator==(const CScriptBlock& other) const;

    // Text lines are "print" with the text in "data"; "@" is a click wait; names that begin with
    // 0x0B are the parser's internal blocks. Empty: nothing to execute.
    CInternedText name;
    // Bare values of a tag are stored under "0", "1", ...
    CParamMap params;
    // > 0: line in the file the caret runs; < 0: made by Lua code in file at line -line; 0: no place.
    int line = 0;
    // Meaningful only when line < 0.
    CCompactText file;
};

} // namespace quorvel
