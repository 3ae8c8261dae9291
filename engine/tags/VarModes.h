// The modes of the var tag, one table per family of modes. Each mode reads its parameters through
// its own table of defaults and writes its results into the target store the tag chose.
#pragma once

#include "engine/tags/TagParams.h"
#include "platform/CharsetConverter.h"

#include <span>
#include <string>

namespace quorvel {

class CQuorvel;
class CVariables;

// One run of a mode: the engine, the tag's block, the store that receives the results and the
// name of the result variable.
struct CVarCall {
    CQuorvel& engine;
    const CScriptBlock& block;
    CTagParams params;
    CVariables& target;
    std::string name;
};

struct CVarMode {
    const char* system;
    void (*run)(CVarCall& call);
    // The mode's parameters and what each reads as when absent (see CTagParams).
    std::span<const CTagParam> params;
};

// Assignment-free modes over the store itself, random numbers and the clock.
std::span<const CVarMode> varDataModes();
// Lengths, searches, substrings, splitting and joining.
std::span<const CVarMode> varStringModes();
// Character sets, character references, URL, Base64 and HMAC.
std::span<const CVarMode> varEncodingModes();
// The window, the message layers, the backlog, the layers, the sounds, the command line, the fonts.
std::span<const CVarMode> varStateModes();
// Files in the game and save folders.
std::span<const CVarMode> varFileModes();

// The whole of source converted from one encoding to the other; bytes that cannot be converted
// become "?". True when the converter is not available (out is then empty).
bool convertCharacterEncoding(const std::string& source, TextEncoding from, TextEncoding to, std::string& out);

// The encoding of text nobody named: the detector's answer from the first bytes when it is one of
// the four the scripts can name, else UTF-8 for well-formed UTF-8, else Shift_JIS.
TextEncoding guessTextEncoding(const std::string& source);

} // namespace quorvel
