#include "engine/ScriptParser.h"

#include "core/Charset.h"

#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quorvel {

namespace {

bool isAsciiLetter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

} // namespace

CScriptParser::CScriptParser() : charset(currentCharset) { }

CScriptParser::~CScriptParser() = default;

void CScriptParser::setSource(const char* text)
{
    // Editors may put a UTF-8 byte-order mark before the first line. It is no text: read as one,
    // it would keep a label or a line tag on that line from standing at the start of its line. The
    // bytes are no Shift_JIS or EUC-JP character, so they are skipped whatever the charset.
    if (std::strncmp(text, "\xEF\xBB\xBF", 3) == 0)
        text += 3;
    sourceBegin = text;
    current = text;
    sourceEnd = text + std::strlen(text);
    line = 1;
    atLineStart = 1;
    stopped = false;
}

std::size_t CScriptParser::charBytesAfterLead() const
{
    // A lead byte just before the NUL ends the text: its trailing bytes would lie past it.
    return charLengthAt(current, static_cast<std::size_t>(sourceEnd - current), charset);
}

void CScriptParser::buildClasses()
{
    std::array<uint8_t, 256> built {};
    auto mark = [&](char c, uint8_t bits) { built[static_cast<unsigned char>(c)] |= bits; };
    for (char c : commandChars)
        mark(c, CLASS_COMMAND | CLASS_TEXT_STOP);
    for (const auto& [open, close] : tagBrackets)
        mark(open, CLASS_TAG_OPEN | CLASS_TEXT_STOP);
    mark('\t', CLASS_MAY_SKIP | CLASS_SKIPS_ALONE | CLASS_TEXT_STOP);
    mark('\r', CLASS_MAY_SKIP | CLASS_SKIPS_ALONE | CLASS_TEXT_STOP);
    CStopSet secondBytes;
    // A marker that begins with a NUL never matches: the text has none before its end.
    auto markMarker = [&](const std::string& marker) {
        if (marker.empty() || marker[0] == '\0')
            return;
        mark(marker[0], CLASS_MAY_SKIP | CLASS_TEXT_STOP | (marker.size() == 1 ? CLASS_SKIPS_ALONE : 0));
        if (marker.size() > 1)
            secondBytes.add(static_cast<unsigned char>(marker[1]));
    };
    for (const std::string& marker : lineComments)
        markMarker(marker);
    for (const auto& [open, close] : blockComments)
        markMarker(open);
    mark('\n', CLASS_TEXT_STOP | CLASS_LINE_FEED);
    mark(escapeChar, CLASS_TEXT_STOP);
    // The NUL after the text: a run of text stops there without testing for the end.
    mark('\0', CLASS_TEXT_STOP);
    const unsigned char* lengths = charLengthTable(charset);
    markerSecondBytes = secondBytes;
    // Every automatic insertion is parsed with the settings of its file: the tables stay as they are.
    if (classesBuilt && built == classes && lengths == charLengths && escapeChar == classesEscapeChar
        && tagBrackets == classesTagBrackets)
        return;
    classes = built;
    charLengths = lengths;
    classesEscapeChar = escapeChar;
    classesTagBrackets = tagBrackets;
    classesBuilt = true;
    tagStopsValid = false;
    lineTagStopsValid = false;
    lineFeedBytes = CStopSet();
    tokenEndBytes = CStopSet();
    for (std::size_t b = 0; b < classes.size(); ++b) {
        if (classes[b] & CLASS_LINE_FEED)
            lineFeedBytes.add(static_cast<unsigned char>(b));
        if (classes[b] & (CLASS_LINE_FEED | CLASS_MAY_SKIP))
            tokenEndBytes.add(static_cast<unsigned char>(b));
        textSteps[b] = (classes[b] & CLASS_TEXT_STOP) ? 0 : charLengths[b];
    }
    printableStopCount = 0;
    plainBlocks = true;
    for (int b = 0x20; b < 0x80; ++b) {
        if (!(classes[static_cast<std::size_t>(b)] & CLASS_TEXT_STOP))
            continue;
        if (printableStopCount == printableStops.size()) {
            plainBlocks = false;
            break;
        }
        printableStops[printableStopCount++].fill(static_cast<unsigned char>(b));
    }
}

template <std::size_t StopCount>
inline const char* CScriptParser::plainAsciiEndFor(const char* p) const
{
#ifdef __SSE2__
    __m128i stops[StopCount > 0 ? StopCount : 1];
    for (std::size_t i = 0; i < StopCount; ++i)
        stops[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(printableStops[i].data()));
    const __m128i space = _mm_set1_epi8(0x20);
    while (static_cast<std::size_t>(sourceEnd - p) >= PLAIN_BLOCK_BYTES) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Control bytes (the line feed, tab, carriage return and NUL among them) and the bytes of
        // multibyte characters, negative as signed bytes, stand below the space.
        __m128i refused = _mm_cmplt_epi8(bytes, space);
        for (std::size_t i = 0; i < StopCount; ++i)
            refused = _mm_or_si128(refused, _mm_cmpeq_epi8(bytes, stops[i]));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(refused)))
            return p + __builtin_ctz(mask);
        p += PLAIN_BLOCK_BYTES;
    }
    return p;
#else
    while (static_cast<std::size_t>(sourceEnd - p) >= PLAIN_BLOCK_BYTES) {
        for (std::size_t i = 0; i < PLAIN_BLOCK_BYTES; ++i) {
            const auto b = static_cast<unsigned char>(p[i]);
            if (b < 0x20 || b >= 0x80 || !textSteps[b])
                return p + i;
        }
        p += PLAIN_BLOCK_BYTES;
    }
    return p;
#endif
}

const char* CScriptParser::plainAsciiEnd(const char* p) const
{
    static_assert(MAX_PRINTABLE_STOPS == 8);
    switch (printableStopCount) {
    case 0:
        return plainAsciiEndFor<0>(p);
    case 1:
        return plainAsciiEndFor<1>(p);
    case 2:
        return plainAsciiEndFor<2>(p);
    case 3:
        return plainAsciiEndFor<3>(p);
    case 4:
        return plainAsciiEndFor<4>(p);
    case 5:
        return plainAsciiEndFor<5>(p);
    case 6:
        return plainAsciiEndFor<6>(p);
    case 7:
        return plainAsciiEndFor<7>(p);
    default:
        return plainAsciiEndFor<8>(p);
    }
}

bool CScriptParser::skipBlanks(bool spaces, bool newlines)
{
    bool skipped = false;
    while (!atEnd()) {
        char b = *current;
        if (b == '\t' || b == '\r') {
            ++current; // blanks that leave the line start as it is
        } else if (b == ' ' && spaces) {
            ++current;
            atLineStart = 0;
        } else if (b == '\n' && newlines) {
            consumeChar();
        } else if (!(classes[static_cast<unsigned char>(b)] & CLASS_MAY_SKIP)) {
            break; // no comment marker begins with this byte
        } else {
            bool comment = false;
            for (const std::string& marker : lineComments) {
                if (startsWith(marker)) {
                    while (!atEnd() && *current != '\n')
                        consumeChar();
                    comment = true;
                    break;
                }
            }
            if (!comment) {
                for (const auto& [open, close] : blockComments) {
                    if (!startsWith(open))
                        continue;
                    const int openLine = line;
                    current += open.size();
                    atLineStart = 0;
                    bool closed = false;
                    while (!atEnd()) {
                        if (startsWith(close)) {
                            current += close.size();
                            atLineStart = 0; // a closing marker just after a line feed still leaves the line start
                            closed = true;
                            break;
                        }
                        consumeChar();
                    }
                    // An unclosed block comment runs to the end of the text; the author hears of it.
                    if (!closed) {
                        onUnclosed(open, close, openLine);
                        commentTookRest = true;
                    }
                    comment = true;
                    break;
                }
            }
            if (!comment)
                break;
        }
        skipped = true;
    }
    return skipped;
}

inline bool CScriptParser::takeChar(const CStopSet& stops, std::string* out)
{
    if (atEnd())
        return false;
    char b = *current;
    if (b == escapeChar) {
        ++current; // the escape is dropped, and the character after it is literal even if it stops
        atLineStart = 0;
        if (atEnd())
            return false;
    } else if (stops.has(static_cast<unsigned char>(b))) {
        return false;
    }
    const char* start = current;
    consumeChar();
    if (out)
        out->append(start, static_cast<std::size_t>(current - start));
    return true;
}

inline void CScriptParser::fillRunSteps(CTokenStops& token, const CStopSet& classBytes) const
{
    token.cleanEnds = CStopSet();
    token.cleanEnds.add(0);
    for (std::size_t b = 0; b < token.runSteps.size(); ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const bool stop = token.stops.has(byte);
        token.runSteps[b] = stop || classBytes.has(byte) ? 0 : charLengths[b];
        // A byte that may begin a comment marker of two bytes, such as the "/" of "[/if]", most
        // often begins none.
        if (!stop && classBytes.has(byte) && (classes[b] & (CLASS_MAY_SKIP | CLASS_SKIPS_ALONE | CLASS_LINE_FEED)) == CLASS_MAY_SKIP)
            token.runSteps[b] = static_cast<uint8_t>(STEP_UNLESS_COMMENT | charLengths[b]);
        if (stop && !(classes[b] & CLASS_MAY_SKIP) && byte != static_cast<unsigned char>(escapeChar))
            token.cleanEnds.add(byte);
    }
    token.runSteps[static_cast<unsigned char>(escapeChar)] = 0;
    token.runSteps[0] = 0;
}

inline const char* CScriptParser::plainRunEnd(const CRunSteps& steps) const
{
    // The NUL after the text ends every run: only a lead byte needs the end's clamp. Trailing bytes
    // are never tested: in Shift_JIS they may look like a stop or the escape.
    const char* p = current;
    for (;;) {
        const std::size_t step = steps[static_cast<unsigned char>(*p)];
        if (step == 1) {
            ++p;
        } else if (step == 0) {
            return p;
        } else if (!(step & STEP_UNLESS_COMMENT)) {
            p += clampedStep(p, step);
        } else {
            // What skipBlanks would find is left to the caller.
            if (markerSecondBytes.has(static_cast<unsigned char>(p[1])))
                return p;
            p += clampedStep(p, step & ~std::size_t(STEP_UNLESS_COMMENT));
        }
    }
}

inline void CScriptParser::takePlainRun(const CRunSteps& steps, std::string* out)
{
    const char* end = plainRunEnd(steps);
    if (end == current)
        return;
    // As takeChar would, one character at a time: none of them is a line feed.
    atLineStart = 0;
    if (out)
        out->append(current, static_cast<std::size_t>(end - current));
    current = end;
}

void CScriptParser::readUntil(const CTokenStops& stops, std::string* out)
{
    do
        takePlainRun(stops.runSteps, out);
    while (takeChar(stops.stops, out));
}

void CScriptParser::setTokenStops(CTokenStops& token, const char* stops) const
{
    token.stops = CStopSet(stops);
    fillRunSteps(token, tokenEndBytes);
}

void CScriptParser::setUntilStops(CTokenStops& until, const char* stops) const
{
    until.stops = CStopSet(stops);
    fillRunSteps(until, lineFeedBytes);
}

void CScriptParser::readToken(const CTokenStops& stops, std::string* out)
{
    do
        takePlainRun(stops.runSteps, out);
    while (!skipBlanksIfAny(false, false) && takeChar(stops.stops, out));
}

inline void CScriptParser::readText(const CTokenStops& stops, bool token, CParamText& out)
{
    // Most names, keys and values are one plain run up to a stop byte: taken here at once.
    const char* runEnd = plainRunEnd(stops.runSteps);
    if (stops.cleanEnds.has(static_cast<unsigned char>(*runEnd))) {
        if (runEnd != current)
            atLineStart = 0;
        out.copied = false;
        out.source = std::string_view(current, static_cast<std::size_t>(runEnd - current));
        current = runEnd;
        return;
    }
    readTextAfterRun(stops, token, out, runEnd);
}

void CScriptParser::readTextAfterRun(const CTokenStops& stops, bool token, CParamText& out, const char* runEnd)
{
    const char* start = current;
    if (runEnd != current) {
        atLineStart = 0;
        current = runEnd;
    }
    const char* end = current;
    out.copied = false;
    for (;;) {
        end = current;
        if (token && skipBlanksIfAny(false, false))
            break; // the blanks end it
        if (!atEnd() && *current == escapeChar) {
            // The escape is dropped, so the text is no longer a piece of the source: it is copied,
            // and read on into the copy.
            out.copy.assign(start, end);
            out.copied = true;
            if (token)
                readToken(stops, &out.copy);
            else
                readUntil(stops, &out.copy);
            return;
        }
        if (!takeChar(stops.stops, nullptr))
            break;
        takePlainRun(stops.runSteps, nullptr);
    }
    out.source = std::string_view(start, static_cast<std::size_t>(end - start));
}

void CScriptParser::parse()
{
    buildClasses();
    parseUntil(sourceEnd);
}

void CScriptParser::parseUntil(const char* until)
{
    while (!stopped && !atEnd() && ((current < until && !pauseWanted) || !mayPause())) {
        skipBlanksIfAny(false, false);
        if (atEnd())
            break;
        auto b = static_cast<unsigned char>(*current);
        if (classes[b] & CLASS_COMMAND) {
            onCommandChar(static_cast<char>(b));
            consumeChar();
        } else if (classes[b] & CLASS_TAG_OPEN) {
            consumeChar();
            parseTag(static_cast<char>(b));
        } else if (b == '\n') {
            if (atLineStart)
                onBlankLine();
            consumeChar();
        } else if (atLineStart && static_cast<char>(b) != escapeChar) {
            // Most scripts know one prefix: compared without a walk of the set.
            const bool prefixed = linePrefixes.size() == 1 ? *linePrefixes.begin() == static_cast<char>(b)
                                                           : linePrefixes.count(static_cast<char>(b)) != 0;
            if (prefixed) {
                consumeChar();
                parseLineTag(static_cast<char>(b));
            } else if (bareLineTags && (isAsciiLetter(b) || b == '&')) {
                parseLineTag(0);
            } else {
                parseText();
            }
        } else {
            parseText();
        }
    }
}

void CScriptParser::parseTag(char open)
{
    // A script opens its tags with one bracket: the table is asked again only for another one.
    if (!tagStopsValid || tagStopsOpen != open) {
        auto bracket = tagBrackets.find(open);
        const char close = bracket != tagBrackets.end() ? bracket->second : ']';
        const char nameStops[] = { ' ', '\n', close, 0 };
        const char keyStops[] = { ' ', '\n', '=', close, 0 };
        const char lineKeyStops[] = { ' ', '\n', '=', close, open, 0 };
        setTokenStops(tagNameStops, nameStops);
        setTokenStops(tagKeyStops, keyStops);
        setTokenStops(tagLineKeyStops, lineKeyStops);
        setUntilStops(quotedValueStops, "\"");
        tagStopsOpen = open;
        tagStopsClose = close;
        tagStopsValid = true;
    }
    const char close = tagStopsClose;
    const int openLine = line;
    skipBlanksIfAny(true, false);
    readText(tagNameStops, true, tagName);
    const std::string_view name = tagName.text();
    if (!atEnd() && *current == close) {
        consumeChar();
        if (!name.empty()) {
            CParamMap none;
            onTag(open, close, name, none);
        }
        return; // "[]" makes nothing
    }
    parseTagParams(open, close, openLine, name);
}

void CScriptParser::parseTagParams(char open, char close, int openLine, std::string_view name)
{
    auto reportUnclosed = [&]() {
        onUnclosed(std::string(1, open), std::string(1, close), openLine);
    };

    // Texts 2i and 2i+1 of paramTexts hold the key and value of pair i.
    std::size_t used = 0;
    auto nextText = [&]() -> CParamText& {
        if (paramTexts.size() <= used)
            paramTexts.emplace_back();
        return paramTexts[used++];
    };
    // Reads a key or value into the next slot.
    auto readParamText = [&](const CTokenStops& stops, bool token) -> CParamText& {
        CParamText& text = nextText();
        readText(stops, token, text);
        return text;
    };
    int positional = 0;
    auto storeBare = [&](std::size_t keyIndex) {
        if (paramTexts[keyIndex].empty()) {
            --used; // nothing was read: the slot is given back
            return;
        }
        // The key read was a bare value: it moves to the value slot under the next ordinal.
        CParamText& value = nextText();
        std::swap(value, paramTexts[keyIndex]);
        CParamText& key = paramTexts[keyIndex];
        key.copy = std::to_string(positional++);
        key.copied = true;
    };
    auto finish = [&]() {
        paramViews.clear();
        for (std::size_t i = 0; i + 1 < used; i += 2)
            paramViews.emplace_back(paramTexts[i].text(), paramTexts[i + 1].text());
        CParamMap params;
        params.assign(paramViews);
        onTag(open, close, name, params);
    };

    // A tag left open ends with what it has, at the line it opened on.
    auto endUnclosed = [&]() {
        reportUnclosed();
        const int resumeLine = line;
        line = openLine;
        finish();
        line += resumeLine - openLine;
    };
    // Where the line that the next key begins starts, when a line feed came between it and what the
    // tag read before; null while the key stands on a line the tag has been reading.
    const char* lineBegin = nullptr;
    int lineBeginLine = line;
    auto skipBetweenParams = [&]() {
        lineBegin = nullptr;
        for (;;) {
            skipBlanksIfAny(true, false);
            if (atEnd() || *current != '\n')
                return;
            consumeChar();
            lineBegin = current;
            lineBeginLine = line;
        }
    };

    skipBetweenParams();
    while (!atEnd()) {
        // No key begins with an opening bracket: the tag was left open and the next one starts here,
        // read as its own instead of being swallowed with every line up to a closing bracket.
        if (*current == open) {
            endUnclosed();
            return;
        }
        const char* keyLineBegin = lineBegin;
        const int keyLine = lineBeginLine;
        std::size_t keyIndex = used;
        // A word that begins a later line and runs into an opening bracket is text before a tag
        // (`“Hello.”[rt]`), never a key: it stops there, and the line is read again below.
        readParamText(keyLineBegin ? tagLineKeyStops : tagKeyStops, true);
        if (!atEnd() && *current == close) {
            storeBare(keyIndex);
            consumeChar();
            finish();
            return;
        }
        // Blanks and line feeds may stand on both sides of "=".
        if (!atEnd() && *current != '=')
            skipBetweenParams();
        if (atEnd() || *current != '=') {
            // A tag goes on over later lines with its pairs; a line that begins with a word of its own
            // is a line of text or a label, and the tag was left open on the line before. That line is
            // read again from its start, as if the tag had closed before it (unless a comment left open,
            // already reported, took the rest of the text).
            if (keyLineBegin && !paramTexts[keyIndex].empty() && !commentTookRest) {
                --used;
                current = keyLineBegin;
                line = keyLine;
                atLineStart = 1;
                endUnclosed();
                return;
            }
            if (atEnd())
                break;
            storeBare(keyIndex);
            continue;
        }
        consumeChar(); // "="
        const bool blanksAfterEquals = skipBlanksIfAny(true, true);
        bool closed = false;
        if (!atEnd() && *current == '"') {
            const int quoteLine = line;
            consumeChar();
            readParamText(quotedValueStops, false); // may span lines and hold comment markers
            if (atEnd()) {
                // The value took the rest of the text, and the tag goes with it.
                static const std::string quote = "\"";
                onUnclosed(quote, quote, quoteLine);
                return;
            }
            consumeChar();
        } else {
            const std::string_view value = readParamText(tagNameStops, true).text();
            closed = !atEnd() && *current == close;
            if (blanksAfterEquals && value.find('=') != std::string_view::npos)
                onValueAfterBlanks(name, paramTexts[keyIndex].text(), value);
        }
        if (paramTexts[keyIndex].empty())
            used -= 2; // "=value" with no key is dropped
        if (closed) {
            consumeChar();
            finish();
            return;
        }
        skipBetweenParams();
    }
    // The text ended inside the tag: it is dropped, and the author told where it opened (unless a
    // comment left open inside it, already reported, took the rest).
    if (!commentTookRest)
        reportUnclosed();
}

void CScriptParser::parseLineTag(char prefix)
{
    if (!lineTagStopsValid) {
        setTokenStops(lineTagNameStops, " \n");
        setUntilStops(lineTagFieldStops, ",\r\n");
        lineTagStopsValid = true;
    }
    lineTagLine = line;
    skipBlanksIfAny(true, false);
    std::string name;
    readToken(lineTagNameStops, &name);
    std::vector<std::string> fields;
    if (!atEnd() && *current == '\n') {
        consumeChar();
        if (!name.empty())
            onLineTag(prefix, name, fields);
        return;
    }
    skipBlanksIfAny(true, false);
    if (atEnd()) {
        if (!name.empty())
            onLineTag(prefix, name, fields);
        return;
    }
    // Fields keep their spaces and know no comments; a CR LF ending leaves the LF to the main loop,
    // which then sees no line start and so reports no blank line.
    for (;;) {
        fields.emplace_back();
        readUntil(lineTagFieldStops, &fields.back());
        if (atEnd())
            break;
        char stop = *current;
        consumeChar();
        if (stop != ',')
            break;
    }
    onLineTag(prefix, name, fields);
}

void CScriptParser::parseText()
{
    if (atLineStart)
        onLineHead();
    // The text is the source from pieceStart to current (or to pieceEnd, when a tab, a carriage
    // return or a comment dropped at its end stands between), after what textRun holds once a tab,
    // a comment or an escape has broken it into pieces. The last character is always a piece of the
    // source.
    const char* pieceStart = current;
    const char* pieceEnd = nullptr;
    bool inPieces = false;
    std::string_view lastChar;
    auto endPiece = [&](const char* end) {
        if (!inPieces)
            textRun.clear();
        textRun.append(pieceStart, static_cast<std::size_t>(end - pieceStart));
        inPieces = true;
    };
    auto text = [&]() -> std::string_view {
        const char* end = pieceEnd ? pieceEnd : current;
        if (!inPieces)
            return std::string_view(pieceStart, static_cast<std::size_t>(end - pieceStart));
        endPiece(end);
        return textRun;
    };
    for (;;) {
        if (atEnd()) {
            onText(text());
            return;
        }
        auto b = static_cast<unsigned char>(*current);
        // Tabs, carriage returns and comments are dropped from the text.
        if (mayBeginSkip(b)) {
            const char* skipped = current;
            if (skipBlanks(false, false)) {
                // At the end of the text (a CR LF line ending, most often) nothing follows to be
                // put together with.
                if (atEnd() || *current == '\n'
                    || (classes[static_cast<unsigned char>(*current)] & (CLASS_COMMAND | CLASS_TAG_OPEN))) {
                    pieceEnd = skipped;
                } else {
                    endPiece(skipped);
                    pieceStart = current;
                }
                continue;
            }
        }
        if (classes[b] & (CLASS_COMMAND | CLASS_TAG_OPEN)) {
            onText(text());
            return;
        }
        if (b == '\n') {
            onText(text());
            onLineEnd(lastChar);
            consumeChar();
            return;
        }
        if (static_cast<char>(b) == escapeChar) {
            // The escape is dropped, and the next character is literal, a line feed included (which
            // still counts a line).
            endPiece(current);
            pieceStart = current + 1;
            takeChar(CStopSet(""), nullptr);
            lastChar = std::string_view(pieceStart, static_cast<std::size_t>(current - pieceStart));
            continue;
        }
        // A run of ordinary characters, taken at once: printable ASCII a block at a time, the rest a
        // character at a time by its lead byte. Trailing bytes are never tested, and the NUL after
        // the text stops the run.
        const char* lastStart = current;
        const char* p = current + clampedCharBytes(current);
        for (;;) {
            const auto lead = static_cast<unsigned char>(*p);
            std::size_t step = textSteps[lead];
            if (step == 0)
                break;
            if (static_cast<unsigned char>(lead - 0x20) < 0x60 && plainBlocks) {
                // Blocks up to the first refused byte, which the lead is not: each byte a character
                // of its own.
                const char* blocksEnd = plainAsciiEnd(p);
                if (blocksEnd != p) {
                    p = blocksEnd;
                    lastStart = p - 1;
                    continue;
                }
            }
            // Multibyte characters, one after another.
            while (step > 1) {
                lastStart = p;
                p += clampedStep(p, step);
                step = textSteps[static_cast<unsigned char>(*p)];
            }
            if (step == 1) {
                lastStart = p;
                ++p;
            }
        }
        current = p;
        atLineStart = 0;
        lastChar = std::string_view(lastStart, static_cast<std::size_t>(current - lastStart));
    }
}

} // namespace quorvel
