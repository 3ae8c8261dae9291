// The engine's scenario language on top of CScriptParser: text becomes "print" blocks, "@" click
// waits, labels, tags, line tags mapped through tag.ini, the "&" directives with their automatic
// insertions, if/elseif/else/loop compiled into jump blocks, and raw [lua] bodies.
#pragma once

#include "core/ScriptBlock.h"
#include "core/ScriptBlockList.h"
#include "engine/ScriptParser.h"

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel {

class CFile;
class CIni;

class CQuorvelParser : public CScriptParser {
public:
    // The name of the internal jump block and of the parameter holding a block index.
    static const std::string GOTO_NAME;
    static const std::string INDEX_KEY;
    // What one file may make before its parse stops with an error entry. Every blank line, line head and
    // line end parses its automatic insertion anew, so a short file can ask for blocks by the square of
    // its length. A scenario file of a few MB of text makes a few hundred thousand blocks, insertions
    // included, and parses a few MB of inserted text: both limits stand well above that, and keep the
    // worst file within a few hundred MB and a second or two.
    static constexpr std::size_t MAX_ENTRIES = 2'000'000; // blocks and error entries together
    static constexpr std::size_t MAX_INSERTED_BYTES = std::size_t(32) << 20;

    // Reads tag.ini of the game: a loose file first, then the pack archives.
    CQuorvelParser();
    // Uses the given tag.ini text; nullptr stands for a missing tag.ini.
    explicit CQuorvelParser(const char* tagIniText);
    ~CQuorvelParser() override;

    void parse() override;
    // Parses on from where the last call stopped, over at least bytes more of the text (all of it
    // where less is left), and on to a point where no if or loop is open; true once the whole text
    // is parsed and closed as parse closes it. Blocks, labels and errors keep accumulating: a caller
    // may take the blocks and labels out between calls and put them back before the next one, and
    // take the errors out for good.
    bool parseSome(std::size_t bytes);
    // From now on parseSome also returns early, at the first point where it may pause, once entries
    // error entries wait in errors: its caller writes them out before it goes on, so that a file of
    // errors is never held whole. 0 (the default) never pauses for them.
    void pauseAtErrors(std::size_t entries) { errorBatch = entries; }
    // True when the last parseSome returned for its waiting error entries.
    bool pausedAtErrors() const { return errorBatch != 0 && errors.size() >= errorBatch; }
    // False when the text still to parse cannot make a [lua] block: the name is written nowhere in
    // it, nor in an insertion it would trigger, not even broken by an escape.
    bool restMayHoldLua() const;

    // Results, taken by the caller after parse (blocks by a swap).
    CScriptBlockList blocks;
    std::unordered_map<std::string, int> labels;
    // Each "(" line "): " message, the message in UTF-8 unless the text is Shift_JIS.
    std::vector<std::string> errors;

protected:
    void onCommandChar(char c) override;
    void onLineTag(char prefix, std::string& name, std::vector<std::string>& fields) override;
    void onTag(char open, char close, std::string_view name, CParamMap& params) override;
    void onLineHead() override;
    void onText(std::string_view text) override;
    void onLineEnd(std::string_view lastChar) override;
    void onBlankLine() override;
    void onUnclosed(const std::string& open, const std::string& close, int openLine) override;
    void onValueAfterBlanks(std::string_view name, std::string_view key, std::string_view value) override;
    void parseText() override;
    // Between two parts of a file only where no if or loop is open: the jumps they compile are
    // filled in when they close.
    bool mayPause() const override { return ifStack.empty() && loopStack.empty() && !inserting; }

    void onDirective(std::string_view name, CParamMap& params);
    // Parses script text at the current point of the file. The text is a copy: a directive inside it
    // may replace the very setting it came from.
    void parseInserted(std::string text);

    std::string blankLineText;
    std::string lineHeadText;
    std::string lineEndText;
    // Text parsed after a text line, by the line's last character ("" for any other character).
    std::map<std::string, std::string, std::less<>> lineEndCommands;
    std::shared_ptr<CIni> tagIni;
    const char* textStart = nullptr;
    std::vector<int> ifStack;
    std::vector<std::vector<int>> ifEndJumps;
    std::vector<int> loopStack;
    bool inserting = false;

private:
    void setupTables();
    void loadTagIni(const char* text);
    void loadTagIni(CFile& file);
    void appendBlock(const CInternedText& name, CParamMap&& params, int blockLine);
    const CInternedText& internedName(std::string_view name);
    void appendJump(int target);
    void setIndex(int blockIndex, int target);
    void captureLua(std::string_view name, CParamMap& params);
    void compileFlow(std::string_view name, CParamMap& params);
    // True when the tag itself must go: script text may not write the internal names.
    bool refuseInternalNames(std::string_view name, CParamMap& params);
    // A fixed message in the encoding of the error list: Shift_JIS for Shift_JIS text, else UTF-8.
    std::string message(const char* utf8) const;
    void addError(int errorLine, const std::string& text);
    // An if or loop still open at the end of the file would jump to block 0 and restart the file.
    void closeOpenFlow();
    // True while the file may make entries more blocks and error entries; past the limit the parse
    // stops, with an error entry that says so.
    bool roomFor(std::size_t entries);
    void stopParsing(const char* utf8Message);

    // Lines of the open if and loop tags, for the message when the file ends before they close.
    std::vector<int> ifLines;
    std::vector<int> loopLines;
    // While a line tag is handled, line shows the line tag's own line; this is how far the lexer is ahead.
    int lineTagDelta = 0;
    // Bytes of automatic insertions parsed so far in this file.
    std::size_t insertedBytes = 0;
    // Error entries made so far in this file, counted here since a caller may take errors out between parts.
    std::size_t errorEntries = 0;
    std::size_t errorBatch = 0;
    // The interned tag names met in this file.
    std::unordered_map<std::string, CInternedText> tagNames;
    // Entries of tagNames by a hash of a name's length and end bytes, most recently met first: a
    // script writes the same few tags over and over, and most of its tags are found here.
    std::array<const std::pair<const std::string, CInternedText>*, 64> recentTagNames {};
};

} // namespace quorvel
