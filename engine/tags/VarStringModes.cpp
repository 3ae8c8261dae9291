// The var modes that measure, search, cut, split and join texts.
#include "core/Charset.h"
#include "core/Variables.h"
#include "engine/Quorvel.h"
#include "engine/tags/VarModes.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel {

namespace {

// Works on texts as bytes or, where a mode parameter offers it, as characters of the engine's
// charset. An array is no type of its own but a set of variables, name.0, name.1 and so on beside
// name.size: explode writes such a set and implode reads one back, both in the call's target
// store. The var tag reaches the functions through STRING_MODES, and they keep nothing between
// calls.
const CTagParam LENGTH_PARAMS[] = { { "source", "" }, { "mode", "0" } };
const CTagParam FIND_PARAMS[] = { { "source", "" }, { "string", "" } };
const CTagParam SUBSTR_PARAMS[] = { { "source", "" }, { "position", "0" }, { "length", "0" }, { "mode", "0" } };
// Here source is the name of an array, while for explode it is the text itself; both do nothing
// when it is absent.
const CTagParam IMPLODE_PARAMS[] = { { "source", nullptr }, { "delimiter", "," } };
const CTagParam EXPLODE_PARAMS[] = { { "source", nullptr }, { "delimiter", "," }, { "escape", "\\" } };

void length(CVarCall& call)
{
    const std::string source = call.params.text("source");
    const std::string mode = call.params.text("mode");
    // The mode is compared as text, and anything but "0" or "1" leaves the result unwritten. One
    // two-byte character in Shift_JIS has length 2 in mode 0 and 1 in mode 1.
    if (mode == "0")
        call.target.setInt(call.name, static_cast<int>(source.size()));
    else if (mode == "1")
        call.target.setInt(call.name, countChars(source, call.engine.charset));
}

void find(CVarCall& call)
{
    // The result is a byte offset, so it suits substr in mode 0. An empty search text is found at
    // 0, even in an empty source.
    const size_t at = call.params.text("source").find(call.params.text("string"));
    call.target.setInt(call.name, at == std::string::npos ? -1 : static_cast<int>(at));
}

void substr(CVarCall& call)
{
    const std::string source = call.params.text("source");
    const int32_t position = call.params.number("position");
    const int32_t length = call.params.number("length");
    // Checked before the casts to size_t below, where a negative number would become a huge one.
    // After either error the result variable is left as it was.
    if (position < 0 || length < 0) {
        call.engine.error(1, &call.block, "positionパラメータまたはlengthパラメータに負の値が設定されています。");
        return;
    }
    // Summed in 64 bits: 2147483647 + 10 must not wrap to a small number and pass.
    if (static_cast<int64_t>(position) + length > static_cast<int64_t>(source.size())) {
        call.engine.error(1, &call.block, "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。");
        return;
    }
    // The limit above is counted in bytes for both modes, whereas mode 1 hands position and length
    // on as characters.
    const std::string mode = call.params.text("mode");
    if (mode == "0")
        call.target.setString(call.name, source.substr(static_cast<size_t>(position), static_cast<size_t>(length)));
    else if (mode == "1")
        call.target.setString(call.name, substring(source, position, length, call.engine.charset));
}

// The highest index below limit that array has an item for; -1 when none. The size of an array is
// only a variable a script may set to anything: the items that exist bound the walk.
int highestItemBelow(const CVariables& variables, const std::string& array, int limit)
{
    const std::string prefix = array + ".";
    int highest = -1;
    for (const auto& [name, value] : variables.values) {
        // The name must be longer than the prefix: "a." alone has no index.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // Only the index as the walk spells it: decimal digits without a leading zero.
        const std::string_view digits = std::string_view(name).substr(prefix.size());
        // Ten digits are enough for any int and cannot overflow the 64-bit sum. "07" is refused
        // because implode would look up "7", but "0" itself passes.
        if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0'))
            continue;
        int64_t index = 0;
        bool decimal = true;
        for (char c : digits) {
            decimal = decimal && c >= '0' && c <= '9';
            index = index * 10 + (c - '0');
        }
        // Being below limit, an int, also makes the cast exact. With items 0 and 2 and a size of
        // 1000000000 the answer is 2; with a size of 2 it is 0.
        if (decimal && index < limit && index > highest)
            highest = static_cast<int>(index);
    }
    return highest;
}

void implode(CVarCall& call)
{
    if (!call.params.has("source"))
        return;
    const std::string source = call.params.text("source");
    const std::string delimiter = call.params.text("delimiter");
    // Adding one turns the highest index into a count, and -1 into 0, which joins to an empty
    // text.
    const int count = highestItemBelow(call.target, source, call.target.getInt(source + ".size")) + 1;
    std::string joined;
    for (int i = 0; i < count; ++i) {
        // Depends on the index, not on the text so far, so empty items and gaps keep their
        // delimiters.
        if (i != 0)
            joined += delimiter;
        joined += call.target.getString(source + "." + std::to_string(i));
    }
    // Stored only after the walk, so the result may safely replace one of the items just read.
    call.target.setString(call.name, joined);
}

void explode(CVarCall& call)
{
    if (!call.params.has("source"))
        return;
    std::vector<std::string> pieces;
    splitString(call.params.text("source").c_str(), pieces, call.params.text("delimiter"), call.params.text("escape"),
                call.engine.charset);
    // The size is always written, and a shorter result leaves older items above it in the store;
    // implode stops at the size and does not pick them up.
    call.target.setInt(call.name + ".size", static_cast<int>(pieces.size()));
    for (size_t i = 0; i < pieces.size(); ++i)
        call.target.setString(call.name + "." + std::to_string(i), pieces[i]);
}

const CVarMode STRING_MODES[] = {
    { "length", length, LENGTH_PARAMS },    { "find", find, FIND_PARAMS },
    { "substr", substr, SUBSTR_PARAMS },    { "implode", implode, IMPLODE_PARAMS },
    { "explode", explode, EXPLODE_PARAMS },
};

} // namespace

// The table is static, so the span stays valid for the whole run.
std::span<const CVarMode> varStringModes()
{
    return STRING_MODES;
}

} // namespace quorvel
