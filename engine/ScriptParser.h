// A table-driven lexer for scenario text: characters, comments, escapes, bracketed tags, line-start
// prefixes, line tags and plain text. It reports what it finds through hooks that do nothing here;
// CQuorvelParser configures the tables for the engine's tag language and builds blocks in the hooks.
//
// The lexer works in place on a NUL-terminated buffer and never copies the source; it never reads
// past the terminating NUL, whatever byte stands before it. The texts it hands to the hooks view
// the source wherever they are a piece of it, and are copied only where an escape was dropped.
#pragma once

#include "core/ParamMap.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

class CScriptParser {
public:
    CScriptParser();
    virtual ~CScriptParser();

    // The text must stay alive until parse returns. A UTF-8 byte-order mark at its start is skipped.
    virtual void setSource(const char* text);
    virtual int getCharset() const { return charset; }
    virtual void setCharset(int value) { charset = value; }
    // Parses from the current position to the terminating NUL, calling the hooks.
    virtual void parse();
    // Where the parse stands: the text before it is never read again.
    const char* position() const { return current; }

protected:
    // Hooks. current still points at the command character; the lexer consumes it afterwards.
    virtual void onCommandChar(char) { }
    // prefix is the line-prefix character, or 0 for a bare line tag.
    virtual void onLineTag(char /*prefix*/, std::string& /*name*/, std::vector<std::string>& /*fields*/) { }
    // A complete tag; the hook may take the parameters by swapping. The name views the text only
    // while the hook runs.
    virtual void onTag(char /*open*/, char /*close*/, std::string_view /*name*/, CParamMap& /*params*/) { }
    // A text run starts at the start of a line.
    virtual void onLineHead() { }
    // The text views the source or the lexer's own buffer, only while the hook runs.
    virtual void onText(std::string_view /*text*/) { }
    // A text run ended at a line feed; lastChar holds all bytes of its last character.
    virtual void onLineEnd(std::string_view /*lastChar*/) { }
    // A line feed met at the start of a line, before it is consumed.
    virtual void onBlankLine() { }
    // The text ended inside a quoted value, a block comment or a tag, which so took the rest of the
    // text, or a tag was left open before the next tag, a line of text or a label; open and close are
    // its markers, openLine the line on which it opened.
    virtual void onUnclosed(const std::string& /*open*/, const std::string& /*close*/, int /*openLine*/) { }
    // In the tag name, "key= word=value": blanks after "=" and a value that holds "=" itself, most
    // likely a key left empty and the next pair taken as its value.
    virtual void onValueAfterBlanks(std::string_view /*name*/, std::string_view /*key*/, std::string_view /*value*/) { }

    virtual void parseLineTag(char prefix);
    virtual void parseTag(char open);
    virtual void parseText();
    // Skips tabs and carriage returns, spaces and line feeds when asked, and comments; true when
    // anything was skipped.
    virtual bool skipBlanks(bool spaces, bool newlines);

    bool atEnd() const { return current >= sourceEnd; }
    // Bytes of the character at current, never past the end. A byte below 0x80 is a character of
    // its own in every charset the engine reads: most of a script takes that path.
    std::size_t charBytes() const
    {
        return current < sourceEnd && static_cast<unsigned char>(*current) < 0x80 ? 1 : charBytesAfterLead();
    }
    std::size_t charBytesAfterLead() const;
    // Consumes the character at current: a line feed counts a line, anything else leaves the line start.
    // (This and skipBlanksIfAny run for every token of a script: defined here, so that they inline.)
    void consumeChar()
    {
        if (*current == '\n') {
            ++line;
            ++atLineStart;
        } else {
            atLineStart = 0;
        }
        current += charBytes();
    }
    // Calls skipBlanks only when the byte at current could begin something it skips.
    bool skipBlanksIfAny(bool spaces, bool newlines)
    {
        if (atEnd())
            return false;
        auto b = static_cast<unsigned char>(*current);
        if (spaces && b == ' ') {
            // A space before a word, most often, needs no more.
            ++current;
            atLineStart = 0;
            const auto next = static_cast<unsigned char>(*current);
            if (next == ' ' || (newlines && next == '\n') || mayBeginSkip(next))
                skipBlanks(spaces, newlines);
            return true;
        }
        if (mayBeginSkip(b) || (newlines && b == '\n'))
            return skipBlanks(spaces, newlines);
        return false;
    }
    // Whether skipBlanks could skip something at current, which holds b (current before the end):
    // a byte that begins a comment marker of more than a byte only where the next byte may follow.
    bool mayBeginSkip(unsigned char b) const
    {
        return (classes[b] & CLASS_MAY_SKIP)
            && ((classes[b] & CLASS_SKIPS_ALONE) || markerSecondBytes.has(static_cast<unsigned char>(current[1])));
    }
    // The comment markers are a byte or two: compared in place, as a call to memcmp would cost more.
    bool startsWith(const std::string& marker) const
    {
        if (marker.empty() || static_cast<std::size_t>(sourceEnd - current) < marker.size())
            return false;
        for (std::size_t i = 0; i < marker.size(); ++i)
            if (current[i] != marker[i])
                return false;
        return true;
    }
    // The stop bytes of a token, a bit each: every byte of a token is tested against all of them.
    class CStopSet {
    public:
        CStopSet() = default;
        explicit CStopSet(const char* stops)
        {
            for (; *stops; ++stops)
                add(static_cast<unsigned char>(*stops));
        }
        void add(unsigned char b) { bits[b >> 6] |= uint64_t(1) << (b & 63); }
        bool has(unsigned char b) const { return (bits[b >> 6] >> (b & 63)) & 1; }
        CStopSet operator|(const CStopSet& other) const
        {
            CStopSet both = *this;
            for (std::size_t i = 0; i < 4; ++i)
                both.bits[i] |= other.bits[i];
            return both;
        }

    private:
        uint64_t bits[4] = {};
    };
    // Takes one character into out (when given); an escape makes the next one literal. False at a
    // stop byte or the end of the text.
    bool takeChar(const CStopSet& stops, std::string* out);
    // Fills the per-byte classes from the tables; parse does this when it starts.
    void buildClasses();
    // The main loop: reads item after item (text, a tag, a line tag, a command character, a line
    // feed) until the text ends, parsing stops, or the lexer stands at or past until (or a pause is
    // wanted) at a point where mayPause allows.
    void parseUntil(const char* until);
    // True where a parse may stop before the end and go on later from the same place.
    virtual bool mayPause() const { return true; }

    const char* sourceBegin = nullptr;
    const char* current = nullptr;
    const char* sourceEnd = nullptr;
    // 1 at the start of the text; counts consumed line feeds.
    int line = 1;
    // Nonzero while nothing but tabs, carriage returns and line feeds has been consumed since the
    // last line feed.
    int atLineStart = 1;
    int charset;
    std::set<char> commandChars;
    std::set<char> linePrefixes;
    std::map<char, char> tagBrackets;
    std::vector<std::string> lineComments;
    std::vector<std::pair<std::string, std::string>> blockComments;
    // A line that starts with an ASCII letter or "&" is a line tag.
    bool bareLineTags = false;
    char escapeChar = '\\';
    // Line on which the line tag being read stands (its hook runs after the line feed is consumed).
    int lineTagLine = 1;
    // Set by a hook to end the parse: parse returns once the construct being read is done.
    bool stopped = false;
    // Set by a subclass to end the parse at the next place mayPause allows, short of until (its
    // waiting results should go out first).
    bool pauseWanted = false;

private:
    // An unclosed block comment, reported, took the rest of the text.
    bool commentTookRest = false;

    enum : uint8_t {
        CLASS_COMMAND = 1,
        CLASS_TAG_OPEN = 2,
        // Tab, carriage return, or the first byte of a comment marker: skipBlanks may have work.
        CLASS_MAY_SKIP = 4,
        // Ends a bulk run of text: any of the above, a line feed, the escape character or the NUL.
        CLASS_TEXT_STOP = 8,
        CLASS_LINE_FEED = 16,
        // Tab, carriage return, or a comment marker of one byte: skipBlanks has work.
        CLASS_SKIPS_ALONE = 32,
    };
    // The second bytes of the comment markers that begin comments.
    CStopSet markerSecondBytes;
    // A byte's step through a run of plain characters: 0 where the run ends (the NUL after the text
    // included), else the length of the character the byte leads. One load per character instead
    // of a test against each kind of stop.
    using CRunSteps = std::array<uint8_t, 256>;
    // Added to the length of a byte that ends a token's run only where a comment begins with it (the
    // first byte of a marker of two bytes or more): where the byte after it is no marker's second
    // byte, the run goes on over it.
    static constexpr uint8_t STEP_UNLESS_COMMENT = 0x80;
    // Bytes of the character whose lead byte's step is step (nonzero), never past the end.
    std::size_t clampedStep(const char* p, std::size_t step) const
    {
        const auto left = static_cast<std::size_t>(sourceEnd - p);
        return step < left ? step : left;
    }
    // The end of the run of characters from current that takeChar would take one by one without
    // meeting a stop byte, the escape character, or a byte of some classes: the steps end it at
    // all three (see fillRunSteps).
    const char* plainRunEnd(const CRunSteps& steps) const;
    // Takes that run at once.
    void takePlainRun(const CRunSteps& steps, std::string* out);
    // A token's stop bytes, the steps of a plain run of it, and the bytes that end the token when a
    // plain run stops at them (the NUL and its stops, but for the escape and a tab, carriage return
    // or comment).
    struct CTokenStops {
        CStopSet stops;
        CRunSteps runSteps;
        CStopSet cleanEnds;
    };
    // The steps of a run that ends at the token's stops, the escape character and the bytes of some
    // classes (classBytes), and the token's clean ends.
    void fillRunSteps(CTokenStops& token, const CStopSet& classBytes) const;
    void setTokenStops(CTokenStops& token, const char* stops) const;
    // The stops of a text read up to one of stops, blanks and line ends included (a quoted value).
    void setUntilStops(CTokenStops& until, const char* stops) const;
    // Reads characters up to a stop byte or the end; the escape character makes the next one literal.
    void readUntil(const CTokenStops& stops, std::string* out);
    // As readUntil, but a tab, carriage return or comment also ends the token (and is consumed).
    void readToken(const CTokenStops& stops, std::string* out);
    // The stops of a tag's name and values, of its keys and of its quoted values, for the brackets
    // tagStopsOpen and tagStopsClose: made again only for a tag of another bracket, or when the
    // classes change.
    bool tagStopsValid = false;
    char tagStopsOpen = 0;
    char tagStopsClose = 0;
    CTokenStops tagNameStops;
    CTokenStops tagKeyStops;
    // A key that begins a later line of the tag: it also stops at the opening bracket.
    CTokenStops tagLineKeyStops;
    // A quoted value's: it ends only at the quote.
    CTokenStops quotedValueStops;
    // A line tag's name and its fields; made when the classes change.
    bool lineTagStopsValid = false;
    CTokenStops lineTagNameStops;
    CTokenStops lineTagFieldStops;
    std::array<uint8_t, 256> classes {};
    // What the classes and the tables made from them were built from: inserted text is parsed with
    // its file's settings, and finds the tables built.
    bool classesBuilt = false;
    char classesEscapeChar = 0;
    std::map<char, char> classesTagBrackets;
    // The steps of a run of text: it ends at every byte of class CLASS_TEXT_STOP.
    CRunSteps textSteps {};
    // The bytes of class CLASS_LINE_FEED, and of that class or CLASS_MAY_SKIP: the classes that end a
    // run of a value or of a token.
    CStopSet lineFeedBytes;
    CStopSet tokenEndBytes;
    // The charset's length of a character by its lead byte; set with the classes.
    const unsigned char* charLengths = nullptr;
    // Bytes of the character at p, never past the end (p before the end).
    std::size_t clampedCharBytes(const char* p) const
    {
        return clampedStep(p, charLengths[static_cast<unsigned char>(*p)]);
    }
    // Plain text is taken a block at a time where it is printable ASCII that stops nothing: each
    // byte a character of its own in every charset, so no byte of it needs a test of its own.
    static constexpr std::size_t PLAIN_BLOCK_BYTES = 16;
    // The end of such text from p, taken a block at a time: the first byte that is none of it, or
    // where less than a block is left.
    const char* plainAsciiEnd(const char* p) const;
    // The same for a count of printable stops known when compiled, so that each is tested in turn.
    template <std::size_t StopCount>
    const char* plainAsciiEndFor(const char* p) const;
    // The printable bytes of class CLASS_TEXT_STOP, each filling a block; plainBlocks is false when
    // there are too many to test.
    static constexpr std::size_t MAX_PRINTABLE_STOPS = 8;
    std::array<std::array<unsigned char, PLAIN_BLOCK_BYTES>, MAX_PRINTABLE_STOPS> printableStops {};
    std::size_t printableStopCount = 0;
    bool plainBlocks = false;
    // A text run broken into pieces of the source, put together; reused between text runs so that
    // collecting text does not reallocate.
    std::string textRun;
    // A key or value of the tag being read: a view of the source, or a text of its own when an
    // escape was dropped from it (or when it is a bare value's ordinal).
    struct CParamText {
        std::string_view source;
        std::string copy;
        bool copied = false;
        std::string_view text() const { return copied ? std::string_view(copy) : source; }
        bool empty() const { return text().empty(); }
    };
    // Reads as readToken does (token) or as readUntil does, into out: a view of the source while
    // the text is one piece of it, else (after an escape) a copy.
    void readText(const CTokenStops& stops, bool token, CParamText& out);
    // The same where the plain run from current ends at runEnd and something follows it.
    void readTextAfterRun(const CTokenStops& stops, bool token, CParamText& out, const char* runEnd);
    // The rest of a tag after its name (which views the text or tagName), up to its closing bracket.
    void parseTagParams(char open, char close, int openLine, std::string_view name);
    // The name and the texts of the tag being read, and its pairs; kept with their capacity from
    // tag to tag.
    CParamText tagName;
    std::vector<CParamText> paramTexts;
    std::vector<CParamMap::value_type> paramViews;
};

} // namespace quorvel
