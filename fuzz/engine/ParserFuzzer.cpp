// Scenario scripts come from game folders and archives: parse any bytes in every charset, with and
// without tag.ini, and check that every jump and label points inside the block list and that every
// jump block is one the parser made; parsed in parts, as a long file is, the same bytes make the same
// blocks, labels and errors.
#include "engine/QuorvelParser.h"

#include "core/Charset.h"
#include "core/Number.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const TAG_INI = "[face]\n0=name\n1=pose\n[if]\n0=exp\n[&autoinsert]\n0=target\n1=command\n"
                            "[&scpsupport]\n0=mode\n1=command\n2=char\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the charset and whether tag.ini exists.
    quorvel::currentCharset = data[0] % 3;
    auto parser = std::make_shared<quorvel::CQuorvelParser>((data[0] & 4) ? TAG_INI : nullptr);
    // An exact copy, so the sanitizer sees any read past the terminating NUL.
    std::unique_ptr<char[]> text(new char[size]);
    std::memcpy(text.get(), data + 1, size - 1);
    text[size - 1] = '\0';
    parser->setSource(text.get());
    parser->parse();

    auto count = static_cast<int32_t>(parser->blocks.size());
    for (const quorvel::CScriptBlock& block : parser->blocks) {
        // The parser's jump blocks have line 0 and the target as their only parameter.
        if (block.name == quorvel::CQuorvelParser::GOTO_NAME && (block.line != 0 || block.params.size() != 1))
            __builtin_trap();
        auto index = block.params.find(quorvel::CQuorvelParser::INDEX_KEY);
        if (index == block.params.end())
            continue;
        int32_t target = quorvel::parseSigned32(std::string(index->second).c_str(), 10);
        if (target < 0 || target > count)
            __builtin_trap();
    }
    for (const auto& [name, position] : parser->labels)
        if (position < 0 || position > count)
            __builtin_trap();

    auto parted = std::make_shared<quorvel::CQuorvelParser>((data[0] & 4) ? TAG_INI : nullptr);
    parted->setSource(text.get());
    const std::size_t part = 1 + (data[0] >> 3);
    std::vector<std::string> errors;
    for (bool done = false; !done;) {
        done = parted->parseSome(part);
        errors.insert(errors.end(), parted->errors.begin(), parted->errors.end());
        parted->errors.clear();
    }
    if (parted->blocks.size() != parser->blocks.size() || parted->labels != parser->labels || errors != parser->errors)
        __builtin_trap();
    for (std::size_t i = 0; i < parser->blocks.size(); ++i)
        if (!(parted->blocks[i] == parser->blocks[i]))
            __builtin_trap();
    return 0;
}
