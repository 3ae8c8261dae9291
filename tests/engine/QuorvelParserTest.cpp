// Scenario text to blocks. Expected blocks are written compactly as
//     name(key=value key=value):line | ...
// with the internal marker byte 0x0B shown as "~" ("~goto", "~index").
#include "engine/QuorvelParser.h"

#include "core/Charset.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

// What one parse left behind, copied out so that it outlives the parser. The blocks are flattened
// to one string, so a single comparison covers names, parameters, line numbers and order, and a
// failure prints both lists whole.
struct CParsed {
    std::string blocks;
    std::vector<std::string> errors;
    // Label name to index in the parser's block list. A label behind the last block gets the
    // list's size: with blocks a and b, "*end" after them maps to 2. expectBlocks() and
    // expectErrors() do not look at this map, so tests about labels call parse() themselves.
    std::unordered_map<std::string, int> labels;
};

// Parameters come out in the order the block's container iterates, and the expected strings are
// written for keys in byte order, not script order: "[lyc id=bg file=bg_day" is expected as
// lyc(file=bg_day id=bg), with numbered keys and "~index" before keys that begin with a letter. A
// block without parameters gets no parentheses, which is how "lua:1" (no script) differs from
// "lua(script=):2" (an empty script).
std::string render(const CScriptBlock& block)
{
    // Applied to name, keys and values alike, since a value may carry the marker too. A real "~"
    // in a script would look the same in the result, so cases should not contain one.
    auto shown = [](std::string_view text) {
        std::string out;
        for (char c : text)
            out += c == '\x0B' ? '~' : c;
        return out;
    };
    std::string out = shown(block.name);
    if (!block.params.empty()) {
        out += '(';
        bool first = true;
        for (const auto& [key, value] : block.params) {
            if (!first)
                out += ' ';
            first = false;
            out += shown(key) + "=" + shown(value);
        }
        out += ')';
    }
    return out + ":" + std::to_string(block.line);
}

// Parses from a heap buffer of exactly the text and its NUL, so that the address sanitizer reports
// any read past the end.
CParsed parse(const std::string& text, int charset = CHARSET_UTF_8, const char* tagIni = nullptr)
{
    // The global charset is switched just while the parser is constructed and is restored before
    // the text is parsed. The cases in other charsets thus also check that a parser keeps the
    // charset it was made with, and one case cannot leak its charset into the next.
    int savedCharset = currentCharset;
    currentCharset = charset;
    auto parser = std::make_shared<CQuorvelParser>(tagIni);
    currentCharset = savedCharset;

    // The buffer lives until this function returns, so the text stays valid for the whole parse
    // whether or not setSource() copies it.
    std::unique_ptr<char[]> source(new char[text.size() + 1]);
    std::memcpy(source.get(), text.c_str(), text.size() + 1);
    parser->setSource(source.get());
    parser->parse();

    CParsed result;
    // Joined with " | " between blocks and nothing around them, so a script that makes no blocks
    // renders as the empty string.
    for (const CScriptBlock& block : parser->blocks) {
        if (!result.blocks.empty())
            result.blocks += " | ";
        result.blocks += render(block);
    }
    result.errors = parser->errors;
    result.labels = parser->labels;
    return result;
}

// One script that must parse without errors. The reason is printed on failure, because the
// rendered strings alone rarely tell which rule broke.
struct CCase {
    std::string source;
    std::string blocks;
    const char* why;
};

// Checks blocks and the absence of errors with EXPECT macros, so a failing case does not hide the
// ones after it in the table.
void expectBlocks(const std::vector<CCase>& cases, int charset = CHARSET_UTF_8, const char* tagIni = nullptr)
{
    for (const CCase& c : cases) {
        CParsed parsed = parse(c.source, charset, tagIni);
        EXPECT_EQ(parsed.blocks, c.blocks) << c.why << "\n  source: " << c.source;
        EXPECT_TRUE(parsed.errors.empty()) << c.why << ": " << (parsed.errors.empty() ? "" : parsed.errors[0]);
    }
}

// Like CCase, with the exact error list. An empty list states that no error may appear, which lets
// a valid script sit beside the broken ones it resembles. The reason may be left out.
struct CErrorCase {
    std::string source;
    std::string blocks;
    std::vector<std::string> errors;
    const char* why = "";
};

// Compares the whole error list, so text, order and count must match. The optional arguments stand
// in the opposite order from expectBlocks(): tagIni first, then charset, so a Shift_JIS case
// without tag settings has to pass nullptr in between.
void expectErrors(const std::vector<CErrorCase>& cases, const char* tagIni = nullptr, int charset = CHARSET_UTF_8)
{
    for (const CErrorCase& c : cases) {
        CParsed parsed = parse(c.source, charset, tagIni);
        EXPECT_EQ(parsed.blocks, c.blocks) << c.why << "\n  source: " << c.source;
        EXPECT_EQ(parsed.errors, c.errors) << c.why << "\n  source: " << c.source;
    }
}

} // namespace

TEST(QuorvelParserTest, TagsAndParameters)
{
    expectBlocks({
        { "[foo a=1 b=x]", "foo(a=1 b=x):1", "key=value pairs" },
        { "[foo bar baz]", "foo(0=bar 1=baz):1", "bare values are numbered" },
        { "[foo x bar=1 baz]", "foo(0=x 1=baz bar=1):1", "bare values count apart from pairs" },
        { "[foo a=1 a=2]", "foo(a=2):1", "a later value of a key wins" },
        { "[foo =1]", "foo:1", "a pair without key is dropped" },
        { "[]", "", "an empty tag makes nothing" },
        { "[ foo\ta=1]", "foo(a=1):1", "a tab ends the name" },
        { "[foo v=a;b]\n]", "foo(v=a):2", "; in a bare value starts a comment, the tag goes on" },
        { "[foo v=a//b]\n]", "foo(v=a):2", "// in a bare value starts a comment" },
        { "[foo v=\"a;b\" w=\"a//b\"]", "foo(v=a;b w=a//b):1", "quoted values keep comment markers" },
        { "[foo v=\"say \\\"hi\\\"\"]", "foo(v=say \"hi\"):1", "an escaped quote inside quotes" },
        { "[foo v=\"two\nlines ]\"]", "foo(v=two\nlines ]):2", "a quoted value spans lines and brackets" },
        { "[foo v=a\\ b]", "foo(v=a b):1", "an escaped space does not end a value" },
        { "[foo v=a=b]", "foo(v=a=b):1", "= inside a value" },
        { "[foo\n  a\n  =\n  1\n]", "foo(a=1):5", "a pair over lines; the block has the line of ]" },
        { "[foo /* note */ a=1]", "foo(a=1):1", "block comment inside a tag" },
        { "[a/b c/d=e/f]", "a/b(c/d=e/f):1", "a slash that begins no comment stays in a name, key or value" },
        { "[If]", "If:1", "flow names are case-sensitive" },
        { "@@", "@:1 | @:1", "click waits" },
    });
}

TEST(QuorvelParserTest, TextRuns)
{
    expectBlocks({
        { "[r]text@more", "r:1 | print(data=text):1 | @:1 | print(data=more):1", "@ splits the text" },
        { "[r]a\\@b", "r:1 | print(data=a@b):1", "an escaped @ is text" },
        { "[r]abc ; note", "r:1 | print(data=abc ):1", "the space before a comment stays" },
        { "[r]abc // note\n[p]", "r:1 | print(data=abc ):1 | p:2", "// comment in text" },
        { "[r]a\tb\r\n", "r:1 | print(data=ab):1", "tabs and carriage returns are dropped" },
        { "[r]   next", "r:1 | print(data=next):1", "leading spaces go" },
        { "   \\ x", "print(data= x):1", "spaces before an escaped space go, the escaped one stays" },
        { "\\ x", "print(data= x):1", "an escaped space at the start" },
        { "   \n[p]", "p:2", "a run of only spaces makes nothing" },
        { "\\Hello", "print(data=Hello):1", "an escape keeps a letter from starting a line tag" },
        { "Hello", "Hello:1", "a letter at line start starts a bare line tag" },
        { "[r]a\\\nb", "r:1 | print(data=a\nb):2", "an escaped line feed stays in the text" },
        { "[r]a/b", "r:1 | print(data=a/b):1", "a lone slash is text" },
        { "\\", "print(data=):1", "an escape at the end leaves an empty run" },
        { "[r]x\r\n[p]\r\n\r\ny", "r:1 | print(data=x):1 | p:2 | y:4", "CRLF lines" },
        { "// c\n; c\n/* a\nb */[x]", "x:4", "comments count their lines" },
        { "/* a\n*/Hello", "print(data=Hello):2", "a block comment ending at a line start leaves it" },
        { "「あ」@\n", "print(data=「あ」):1 | @:1", "UTF-8 text" },
    });
}

TEST(QuorvelParserTest, LabelsAndLua)
{
    CParsed parsed = parse("*start\n[a]\n*mid\n*start\n[b]\n*end");
    EXPECT_EQ(parsed.blocks, "a:2 | b:5");
    // "*start" first maps to 0, the index of a. Its second occurrence follows a, so it moves to 1,
    // the index of b, as does "*mid". "*end" has no block after it and gets 2, one past the last
    // index.
    EXPECT_EQ(parsed.labels, (std::unordered_map<std::string, int> { { "start", 1 }, { "mid", 1 }, { "end", 2 } }))
        << "a label names the next block; a later label of the same name wins";

    // The body between [lua] and [/lua] becomes the script parameter and replaces one written in
    // the tag. If [/lua] is missing, the written one is gone as well, and the block is left bare
    // without an error being reported.
    expectBlocks({
        { "[lua]x = '[r]' @ ; \\ /* [/lua][p]", "lua(script=x = '[r]' @ ; \\ /* ):1 | p:1", "the body is raw" },
        { "[lua script=old]\nf()\n[/lua]", "lua(script=\nf()\n):3", "the block has the line of [/lua]" },
        { "[lua script=old]f()", "lua:1", "without [/lua] the rest is consumed and there is no script" },
        { "*lua\n[lua][/lua]", "lua(script=):2", "an empty body" },
    });
}

// Labels and line tags are recognised at the start of a line. If the mark counted as text,
// "*start" behind it would no longer stand there, and the label would be lost along with jumps to
// it.
TEST(QuorvelParserTest, ByteOrderMarkBeforeTheFirstLineIsSkipped)
{
    const std::string bom = "\xEF\xBB\xBF";
    // The mark is the UTF-8 one in both rounds: it has to be skipped even when the script is read
    // as Shift_JIS, where its bytes would otherwise be taken for characters.
    for (int charset : { CHARSET_UTF_8, CHARSET_SHIFT_JIS }) {
        CParsed parsed = parse(bom + "*start\n[a]\n", charset);
        EXPECT_EQ(parsed.blocks, "a:2") << "charset " << charset;
        EXPECT_EQ(parsed.labels, (std::unordered_map<std::string, int> { { "start", 0 } }))
            << "the first-line label is found, charset " << charset;
    }
    expectBlocks({
        { bom + "「あ」@\n", "print(data=「あ」):1 | @:1", "the first line's text starts after the mark" },
        { bom + "Hello", "Hello:1", "a line tag on the first line stands at its start" },
        { "[r]a" + bom, "r:1 | print(data=a" + bom + "):1", "only a mark at the very start is skipped" },
    });
}

// Text that ends half-way through a construct ends the parse without reading past it; a tag it ends in
// is dropped, and said to be open.
TEST(QuorvelParserTest, UnterminatedInputEndsCleanly)
{
    // These two endings are accepted in silence: a backslash with nothing after it adds nothing to
    // the text, and a "*" without a name makes neither block nor error.
    expectBlocks({
        { "[r]x\\", "r:1 | print(data=x):1", "end after an escape" },
        { "*", "", "end after a label prefix" },
    });
    // The "(1)" is the line on which the tag opened. The cases below are one line long, so they
    // share the message.
    const std::string tag = "(1): [ に対応する ] が見つかりません。";
    // The finished [r] stays while the open tag is dropped, even though "a=1" had already been
    // read in the first case.
    expectErrors({
        { "[r][foo a=1", "r:1", { tag }, "end inside a tag" },
        { "[r][foo a=", "r:1", { tag }, "end after =" },
        { "[", "", { tag }, "end after an opening bracket" },
    });
    // The backslash is the last byte before the NUL, inside a line tag's field list. Skipping the
    // escaped character blindly would step over the NUL. The single error fits a line tag with
    // fields that was parsed without tag settings.
    EXPECT_EQ(parse("face a,\\").errors.size(), 1u);
}

// A quoted value or block comment left open still takes the rest of the file, but the author is told
// where it opened instead of finding the game ended at the next click. A tag left open ends where the
// next tag, a line of text or a label begins, rather than taking the lines up to a later closing bracket
// as its attributes.
TEST(QuorvelParserTest, UnclosedQuotesCommentsAndTagsAreReportedWhereTheyOpen)
{
    // The three messages are kept without their line prefix, since the cases open their constructs
    // on different lines and put "(1): " or "(2): " in front themselves.
    const std::string quote = "\" に対応する \" が見つかりません。";
    const std::string comment = "/* に対応する */ が見つかりません。";
    const std::string tag = "[ に対応する ] が見つかりません。";
    expectErrors({
        { "[r]\n[lyc id=bg file=bg_day\n[flip]\n\\Hi\n[p]", "r:1 | lyc(file=bg_day id=bg):2 | flip:3 | print(data=Hi):4 | p:5",
          { "(2): " + tag }, "a tag left open keeps its attributes and the line it opened on; the next lines stay" },
        { "[r]\n[lyc\n  id=bg [flip]", "r:1 | lyc(id=bg):2 | flip:3", { "(2): " + tag },
          "a bracket where a key would begin, after a value on a later line" },
        { "[r]\n[foo a=1\nb=2", "r:1", { "(2): " + tag }, "the text ends inside a tag" },
        { "[r]\n[lyc id=x file=bg_evening\n“Line two.”[rt]\n[p]",
          "r:1 | lyc(file=bg_evening id=x):2 | print(data=“Line two.”):3 | rt:3 | p:4", { "(2): " + tag },
          "a line of text after a tag left open is read as text, not as the tag's numbered attributes" },
        { "[r]\n[p a=1 ; note\n   text and more\n[q]", "r:1 | p(a=1):2 | print(data=text and more):3 | q:4",
          { "(2): " + tag }, "an indented line of text, after a comment on the open tag's line" },
        // A line of text that runs straight into a tag is text too, not a word closed by the tag's "]".
        { "[r]\n[lyc id=bg file=bg_day\n“Hello.”[rt]\n[p]",
          "r:1 | lyc(file=bg_day id=bg):2 | print(data=“Hello.”):3 | rt:3 | p:4", { "(2): " + tag },
          "a line of text that holds a tag" },
        { "[lyc id=bg\nこんにちは。[rt]", "lyc(id=bg):1 | print(data=こんにちは。):2 | rt:2", { "(1): " + tag },
          "Japanese text before a tag" },
        { "[lyc id=bg\n\\Hello.[rt]", "lyc(id=bg):1 | print(data=Hello.):2 | rt:2", { "(1): " + tag },
          "a backslash before a letter" },
        { "[lyc id=bg\n“Hi.”@[rp]", "lyc(id=bg):1 | print(data=“Hi.”):2 | @:2 | rp:2", { "(1): " + tag },
          "a click wait and a new page" },
        { "[lyc id=bg\n漢[ruby text=\"かん\"]字[/ruby]", "lyc(id=bg):1 | print(data=漢):2 | ruby(text=かん):2 | print(data=字):2 | /ruby:2",
          { "(1): " + tag }, "ruby" },
        { "[lyc id=bg\n“Hi.”[a=1]", "lyc(id=bg):1 | print(data=“Hi.”):2 | a=1:2", { "(1): " + tag },
          "a tag whose name holds =" },
        { "[r]\n[lyc id=bg\n  file=bg_day\n“Hello.”[rt]", "r:1 | lyc(file=bg_day id=bg):2 | print(data=“Hello.”):4 | rt:4",
          { "(2): " + tag }, "a tag over lines, then a line of text that holds a tag" },
        { "[lyc id=x\nHello", "lyc(id=x):1 | Hello:2", { "(1): " + tag },
          "a line tag on the last line, after a tag left open" },
        { "[foo bar\n  baz=1\n  a\n  =\n  1]", "foo(0=bar a=1 baz=1):5", {},
          "pairs go on over lines, split around = too; a word on the tag's first line is a numbered attribute" },
        { "[foo\n  a=1\n]\n[p]", "foo(a=1):3 | p:4", {}, "a tag over lines that closes says nothing" },
        { "[r]\n[lyc id=c file=\"hero]\n[p]\n@", "r:1", { "(2): " + quote }, "a quote takes its tag and the rest" },
        { "[r]\n[foo a=\"x\\\"\n", "r:1", { "(2): " + quote }, "an escaped quote closes nothing" },
        { "[r]\n/* note\n[p]\n", "r:1", { "(2): " + comment }, "a comment between blocks" },
        { "[r]\n[foo a=1 /* note\n]", "r:1", { "(2): " + comment }, "a comment inside a tag" },
        { "[r]\n[p]text /* x\ny", "r:1 | p:2 | print(data=text ):3", { "(2): " + comment },
          "a comment in running text" },
        { "[foo a=\"x\n/* y\n\"]\n/* z */[p]", "foo(a=x\n/* y\n):3 | p:4", {},
          "a comment marker inside quotes opens nothing, and a closed comment says nothing" },
    });

    // A label after a tag left open is still a label: a jump to it finds it.
    CParsed label = parse("[r]\n[lyc id=x file=bg_evening\n*evening\n[p]");
    EXPECT_EQ(label.blocks, "r:1 | lyc(file=bg_evening id=x):2 | p:4");
    EXPECT_EQ(label.errors, std::vector<std::string> { "(2): " + tag });
    // Blocks r and lyc have indices 0 and 1, so the label must map to 2, the index of p. The open
    // tag therefore has to be turned into its block before the label is stored; in the other order
    // the label would get 1 and a jump would run lyc again.
    EXPECT_EQ(label.labels, (std::unordered_map<std::string, int> { { "evening", 2 } }));
}

// Trailing bytes of multibyte characters never act as syntax, and no lead byte carries the lexer
// past the end of the text.
TEST(QuorvelParserTest, ShiftJisTrailBytes)
{
    // Characters whose second byte is "@", "[", "\" and "]".
    const std::string sjis = "\x83\x40\x81\x5B\x95\x5C\x83\x5D";
    // In "\x95\x5C@" the 0x5C belongs to the character, so "@" is still a click wait. In "\x8F@"
    // the "@" itself is the second byte and stays text. In "[lua]\x83[/lua]" the lead byte takes
    // the "[" with it, no [/lua] is found, and the block has no script.
    expectBlocks(
        {
            { "[r]" + sjis, "r:1 | print(data=" + sjis + "):1", "trail bytes are text" },
            { "[foo v=" + sjis + "]", "foo(v=" + sjis + "):1", "trail bytes in a bare value" },
            { "[foo v=\"" + sjis + "\"]", "foo(v=" + sjis + "):1", "trail bytes in a quoted value" },
            { "[r]\x95\x5C@", "r:1 | print(data=\x95\x5C):1 | @:1", "a 0x5C trail is no escape" },
            { "[r]\x8F@", "r:1 | print(data=\x8F@):1", "0x8F leads a character" },
            { "[r]a\x83", "r:1 | print(data=a\x83):1", "a lead byte before the NUL ends the text" },
            { "[lua]\x83[/lua]", "lua:1", "[/lua] must start on a character" },
            { "\x83\x40[r]", "print(data=\x83\x40):1 | r:1", "a multibyte character at line start is text" },
            { "[foo a=1\n\x83\x51\x81\x5B\x83\x80=2]", "foo(a=1 \x83\x51\x81\x5B\x83\x80=2):2",
              "a \"[\" trail in a key on a later line opens no tag" },
        },
        CHARSET_SHIFT_JIS);
    // The expected message goes through utf8ToSjis() because the parser reports in Shift_JIS for
    // such a script. The "(1): " prefix is plain ASCII and needs no conversion.
    expectErrors({ { "[lyc id=x\n\x83\x89\x81\x5B\x83\x81\x83\x93[rt]",
                     "lyc(id=x):1 | print(data=\x83\x89\x81\x5B\x83\x81\x83\x93):2 | rt:2",
                     { "(1): " + utf8ToSjis("[ に対応する ] が見つかりません。") },
                     "a line of text with a \"[\" trail before a tag, after a tag left open" } },
                 nullptr, CHARSET_SHIFT_JIS);
    // The lead byte is followed by the NUL. Taken as a two-byte character it would carry the lexer
    // past the end, so the end must be seen first and the tag reported as open.
    expectErrors({ { "[foo v=\x83", "", { "(1): " + utf8ToSjis("[ に対応する ] が見つかりません。") },
                     "a lead byte at the end inside a tag" } },
                 nullptr, CHARSET_SHIFT_JIS);
}

TEST(QuorvelParserTest, EucJpAndUtf8Characters)
{
    // The same bytes as in the Shift_JIS test can split differently: "\x8F@" is one character
    // there, but here 0x8F stands alone and "@" is a click wait.
    expectBlocks(
        {
            { "[r]\xC9\xBD@", "r:1 | print(data=\xC9\xBD):1 | @:1", "a two-byte character" },
            { "[r]\x8E\xB1@", "r:1 | print(data=\x8E\xB1):1 | @:1", "0x8E leads half-width kana" },
            { "[r]\x8F@", "r:1 | print(data=\x8F):1 | @:1", "0x8F is one byte" },
            { "[r]a\xC9", "r:1 | print(data=a\xC9):1", "a lead byte before the NUL" },
        },
        CHARSET_EUC_JP);
    // The lead byte alone decides the length, and the bytes after it are not checked: 0xE3
    // announces three bytes, so "\xE3@x" is one character and the "@" makes no click wait. The NUL
    // is the exception and ends the text even where a longer character was announced.
    expectBlocks({
        { "[r]表@", "r:1 | print(data=表):1 | @:1", "a three-byte character" },
        { "[r]\xF0\x9F\x98\x80@", "r:1 | print(data=\xF0\x9F\x98\x80):1 | @:1", "a four-byte character" },
        { "[r]\xE3@x", "r:1 | print(data=\xE3@x):1", "a lead byte swallows what follows it" },
        { "[r]\x83@", "r:1 | print(data=\x83):1 | @:1", "a lone continuation byte is one character" },
        { "[r]a\xFF", "r:1 | print(data=a\xFF):1", "an eight-byte lead before the NUL" },
    });
    expectErrors({ { "[foo v=\xF7", "", { "(1): [ に対応する ] が見つかりません。" },
                     "a lead byte at the end inside a tag" } });
}

// Jump targets are indices in the block list, and [else], [/if] and [/loop] leave no block of
// their own. For "[if e=1][p][else][q][/if]" the list is 0 if, 1 p, 2 ~goto, 3 q: a false if goes
// to 3, and the ~goto after p goes to 4, past the end. The last branch needs no ~goto because it
// runs on into what follows. In "[loop estimate=x][p][/loop]" the ~goto at 2 returns to 0, and a
// false loop goes to 3.
TEST(QuorvelParserTest, FlowCompilesToJumps)
{
    expectBlocks({
        { "[if estimate=a][elseif estimate=b][else][/if][p]",
          "if(~index=2 estimate=a):1 | ~goto(~index=4):0 | elseif(~index=4 estimate=b):1 | ~goto(~index=4):0 | p:1",
          "each branch ends with a jump past /if; a false condition goes to the next branch" },
        { "[if e=1][p][/if][q]", "if(~index=2 e=1):1 | p:1 | q:1", "if without else" },
        { "[if e=1][p][else][q][/if]", "if(~index=3 e=1):1 | p:1 | ~goto(~index=4):0 | q:1", "else branch" },
        { "[loop estimate=x][p][/loop]", "loop(~index=3 estimate=x):1 | p:1 | ~goto(~index=0):0",
          "the loop jumps back; a false loop goes past the jump" },
        { "[loop][if e=1][break][/if][/loop]", "loop(~index=4):1 | if(~index=3 e=1):1 | break:1 | ~goto(~index=0):0",
          "if inside loop" },
        { "[if a=1]\n[if b=1][p][/if]\n[/if]", "if(~index=3 a=1):1 | if(~index=3 b=1):2 | p:2", "nested ifs" },
    });
}

// A stray else, elseif or closing tag is reported with its own line and makes no block; an if or
// loop left open is reported with the line of its opening tag. A refused branch leaves the flow
// around it intact: in "[if][else][elseif][/if]" both jumps still go to 2. For constructs open at
// the end the target is the number of blocks: r, if and p give 3.
TEST(QuorvelParserTest, FlowErrors)
{
    expectErrors({
        { "[else]", "", { "(1): else に対応する if が見つかりません。" }, "else without if" },
        { "\n[elseif]", "", { "(2): elseif に対応する if が見つかりません。" }, "elseif without if" },
        { "[if][else][elseif][/if]", "if(~index=2):1 | ~goto(~index=2):0", { "(1): else の次に elseif がきています。" },
          "elseif after else" },
        { "[if][else][else][/if]", "if(~index=2):1 | ~goto(~index=2):0", { "(1): else の次に else がきています。" },
          "else after else" },
        { "[r]\n[/if]", "r:1", { "(2): /if に対応する if が見つかりません。" }, "/if without if" },
        { "[/loop]", "", { "(1): /loop に対応する loop が見つかりません。" }, "/loop without loop" },
        { "[r]\n[if a=1]\n[p]", "r:1 | if(~index=3 a=1):2 | p:3", { "(2): if に対応する /if が見つかりません。" },
          "an if open at the end jumps to the end, not to block 0" },
        { "[if a=1][p][else]\n[q]", "if(~index=3 a=1):1 | p:1 | ~goto(~index=4):0 | q:2",
          { "(1): if に対応する /if が見つかりません。" }, "the open branch's jump goes to the end too" },
        { "[loop]\n[p]", "loop(~index=2):1 | p:2", { "(1): loop に対応する /loop が見つかりません。" },
          "a loop open at the end" },
    });
}

// Only the parser makes jump blocks and block indices: written in the script, they would move the
// caret anywhere in the file, past the flow it compiled.
TEST(QuorvelParserTest, ScriptTextCannotWriteInternalNames)
{
    // The two refusals differ in effect. A tag name with the marker loses the whole block, while a
    // parameter name with it loses just that parameter, and several in one tag give one message.
    const std::string tagRefused = "内部用のタグ名はスクリプトに書けません。無視されます。";
    const std::string paramRefused = "内部用のパラメータ名はスクリプトに書けません。無視されます。";
    expectErrors({
        { "[p]\n[\x0Bgoto \x0Bindex=0]\n[q]", "p:1 | q:3", { "(2): " + tagRefused }, "a forged jump block" },
        { "[\x0Bgoto]", "", { "(1): " + tagRefused }, "a forged jump without a target" },
        { "[p a=1 \x0Bindex=0 \x0Bx=2]", "p(a=1):1", { "(1): " + paramRefused },
          "forged parameters go, the tag stays; one line for the tag" },
        { "[mymacro \x0Bindex=5]", "mymacro:1", { "(1): " + paramRefused }, "a macro call" },
        { "[if e=1 \x0Bindex=0][p][/if]", "if(~index=2 e=1):1 | p:1", { "(1): " + paramRefused },
          "the flow still compiles with the parser's own index" },
        { "[&autoinsert target=linehead command=\"[\x0Bgoto \x0Bindex=0]\"]\n1x", "print(data=1x):2",
          { "(2): " + tagRefused }, "an inserted text" },
        { "[&linetag allow=1 prefix=#]\n#\x0Bgoto\n[p]", "p:3", { "(2): " + tagRefused }, "a line tag" },
        { "[p v=\x0Bgoto \x0Bindex]", "p(0=~index v=~goto):1", {}, "values may begin with the mark" },
    });
    // The parameter name comes from the settings, not the script: field 0 of "face 5" would become
    // the internal index. The field is dropped and the block stays.
    expectErrors({ { "face 5\n[p]", "face:1 | p:2", { "(1): " + paramRefused }, "a key from tag.ini" } },
                 "[face]\n0=\x0Bindex\n");
}

// The name of an unknown directive is copied from the script into the message, so script bytes and
// message text must end up in one encoding.
TEST(QuorvelParserTest, MessagesFollowTheCharset)
{
    // Shift_JIS scripts keep Shift_JIS messages; every other charset gets UTF-8.
    EXPECT_EQ(parse("[else]", CHARSET_SHIFT_JIS).errors,
              std::vector<std::string> { "(1): " + utf8ToSjis("else に対応する if が見つかりません。") });
    // The message has no script text in it, so this shows that the fixed wording stays UTF-8
    // although the script is EUC-JP.
    EXPECT_EQ(parse("[else]", CHARSET_EUC_JP).errors,
              std::vector<std::string> { "(1): else に対応する if が見つかりません。" });
    // The second byte of this name is 0x5C, a backslash in ASCII. It must reach the message as
    // part of the character and not be dropped as an escape.
    EXPECT_EQ(parse("[&\x95\x5C]", CHARSET_SHIFT_JIS).errors,
              std::vector<std::string> { "(1): " + utf8ToSjis("未知のプリプロセッサ &表 が見つかりました。無視されます。") });
    EXPECT_EQ(parse("[&\xC9\xBD]", CHARSET_EUC_JP).errors,
              std::vector<std::string> { "(1): 未知のプリプロセッサ &表 が見つかりました。無視されます。" })
        << "an EUC-JP name is shown in UTF-8 like the rest of the message";
    EXPECT_EQ(parse("[&表]").errors, std::vector<std::string> { "(1): 未知のプリプロセッサ &表 が見つかりました。無視されます。" });
}

TEST(QuorvelParserTest, LineTagsThroughTagIni)
{
    // A section is named after its tag, and its numeric keys map field positions to parameter
    // names: with 0=name and 1=pose, "face taro,smile" becomes name=taro and pose=smile.
    const char* tagIni = "[face]\n0=name\n1=pose\n[if]\n0=exp\n";
    // Once its fields have names, a line tag is handled like a bracketed one: "if 1" gets exp=1
    // and a jump index, and "lua" takes the raw body up to [/lua]. Unlike inside brackets, the
    // rest of the line belongs to the fields, so " ;x" stays in the value instead of starting a
    // comment.
    expectBlocks(
        {
            { "face taro,smile", "face(name=taro pose=smile):1", "fields map to the section's keys" },
            { "face taro, smile ;x", "face(name=taro pose= smile ;x):1", "fields keep spaces and comments" },
            { "[r]\nface taro,smile\r\n[p]", "r:1 | face(name=taro pose=smile):2 | p:3", "the line of the line tag" },
            { "face a\\,b", "face(name=a,b):1", "escapes in fields" },
            { "wait\n[p]", "wait:1 | p:2", "no fields need no section" },
            { "[r]\nlua\nf() [/lua]", "r:1 | lua(script=f() ):3", "a line tag may be lua" },
            { "[r]\nif 1\n[p][/if]", "r:1 | if(~index=3 exp=1):2 | p:3", "a line tag may be flow" },
        },
        CHARSET_UTF_8, tagIni);

    // Covers two cases that are refused alike: the tag has no section, or it has more fields than
    // the section has keys. Three fields against two keys drop the whole tag, not just the surplus
    // field.
    const std::string notConfigured = "スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、"
                                      "不足しているため、無視されます。";
    const std::string noTagIni = "スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。";
    expectErrors(
        {
            { "[r]\nface taro,smile,x\n[p]", "r:1 | p:3", { "(2): " + notConfigured } },
            { "mask x", "", { "(1): " + notConfigured } },
        },
        tagIni);
    // Without settings a bare "wait" still works because it has nothing to map. "wait " is
    // refused, since the blank after the name already begins the fields.
    expectErrors({
        { "wait", "wait:1", {} },
        { "face taro", "", { "(1): " + noTagIni } },
        { "wait \n", "", { "(1): " + noTagIni } },
    });
}

// Directives make no block; they change how the lines after them are read until another directive
// changes that again. This is why the order within a source matters.
TEST(QuorvelParserTest, Directives)
{
    const char* tagIni = "[face]\n0=name\n";
    expectBlocks(
        {
            { "[&linetag allow=1 prefix=#]\n#face taro\nface taro\n*x\n[p]",
              "face(name=taro):2 | print(data=face taro):3 | p:5", "a prefix replaces bare line tags; labels stay" },
            { "[&linetag allow=0]\nHello", "print(data=Hello):2", "no line tags" },
            { "[&linetag allow=0]\n[&linetag allow=1]\nHello", "Hello:3", "back to bare line tags" },
            { "[&scpsupport mode=add char=。 command=@]\nこんにちは。\nやあ\n",
              "print(data=こんにちは。):2 | @:2 | print(data=やあ):3", "an entry for the last character" },
            { "[&scpsupport mode=add char=。 command=@]\nあ。\t;c\nい。 \nう\\。\n",
              "print(data=あ。):2 | @:2 | print(data=い。 ):3 | print(data=う。):4 | @:4",
              "tabs and comments after the last character do not count, a space does, an escaped one is kept" },
            { "[&scpsupport mode=add char=. command=@]\n- a line of plain text, longer than a block.\n- and then.あ\n",
              "print(data=- a line of plain text, longer than a block.):2 | @:2 | print(data=- and then.あ):3",
              "the last character of a long run of ASCII text, and a character after one" },
            { "[&scpsupport mode=add command=r][&scpsupport mode=addsp command=l]\nあ\n",
              "print(data=あ):2 | r:2 | l:2", "the entry for any other character; pieces concatenate" },
            { "[&scpsupport mode=add command=r][&scpsupport]\nあ\n", "print(data=あ):2", "no parameters clear" },
            { "[&scpsupport mode=add command=r][&scpsupport mode=init]\nあ\n", "print(data=あ):2", "init clears" },
            { "[&scpsupport mode=add]\nあ\n", "print(data=あ):2", "no command gives []: nothing" },
            { "[&autoinsert target=blankline command=\"[cm]\"]\nあ\n\n\t\n  \n//c\nい",
              "print(data=あ):2 | cm:3 | cm:4 | print(data=い):7", "blank lines; spaces and comments are not blank" },
            { "[&autoinsert target=blankline command=\"[cm]\"]\n/*\n*/\n", "", "a line ending a block comment is not blank" },
            { "[&autoinsert target=linehead command=\"[lh]\"]\nあ[r]い\n", "lh:2 | print(data=あ):2 | r:2 | print(data=い):2",
              "only a run at the start of a line" },
            { "[&autoinsert target=lineend command=\"[le]\"][&scpsupport mode=add command=@]\nあ\n",
              "print(data=あ):2 | @:2 | le:2", "lineend after the scpsupport entry" },
            { "[&autoinsert target=linehead command=\"い[lh]\"]\nあ\n", "print(data=い):2 | lh:2 | print(data=あ):2",
              "an inserted text inserts nothing again" },
            { "[&autoinsert target=lineend command=\"[&autoinsert target=lineend command=z][e]\"]\nあ\nい\n",
              "print(data=あ):2 | e:2 | print(data=い):3 | z:3", "an insertion that redefines itself is parsed whole" },
            { "[&autoinsert target=blankline command=\"face x\"]\n\n", "face(name=x):2", "inserted line tags" },
            { "&autoinsert\n[p]", "p:2", "a directive as a bare line tag" },
            { "[&autoinsert target=other command=x]", "", "an unknown target is ignored" },
        },
        CHARSET_UTF_8, tagIni);

    // Blanks after "=" are skipped before a value is read, so "char= command=rt" sets char to
    // "command=rt" and leaves no command, and the text line gets no tag. A directive shows nothing
    // at run time, so this is reported. An ordinary tag with the same spelling is read the same
    // way without a message.
    expectErrors({
        { "[&scpsupport mode=clear]", "", { "(1): &scpsupport modeパラメータが不正です。" } },
        { "\n[&scpsupport command=x]", "", { "(2): &scpsupport modeパラメータが不正です。" } },
        { "[&foo a=1]", "", { "(1): 未知のプリプロセッサ &foo が見つかりました。無視されます。" } },
        { "[&scpsupport mode=add char= command=rt]\nあ\n", "print(data=あ):2",
          { "(1): &scpsupport char の値は \"command=rt\" になります。空の値は char=\"\" と書いてください。" },
          "blanks after = give a directive the next pair as its value; the author is told" },
        { "[&scpsupport mode=add char=\"\" command=rt]\n[&autoinsert target=lineend command= le]\nあ\n",
          "print(data=あ):3 | rt:3 | le:3", {}, "an empty value in quotes, a value after blanks without =" },
        { "[foo a= b=1]", "foo(a=b=1):1", {}, "a tag's values show in its trace: no report" },
    });
}

TEST(QuorvelParserTest, TagIniFromTheGameFolder)
{
    CTempFolder folder;
    folder.enter();
    // Shared by both parsers, which are given a pointer into it, so it must outlive them and stay
    // unchanged.
    std::string source = "face taro";
    {
        auto parser = std::make_shared<CQuorvelParser>();
        parser->setSource(source.c_str());
        parser->parse();
        EXPECT_TRUE(parser->blocks.empty());
        EXPECT_EQ(parser->errors.size(), 1u) << "no tag.ini: the line tag is dropped";
    }
    // Written after the first parser has gone and before the second is made, so the differing
    // results can come just from the file. The CRLF line ends check that the key is read as "name"
    // without a carriage return.
    folder.write("tag.ini", "[face]\r\n0=name\r\n");
    auto parser = std::make_shared<CQuorvelParser>();
    parser->setSource(source.c_str());
    parser->parse();
    // An ASSERT, because the next line reads the first block.
    ASSERT_EQ(parser->blocks.size(), 1u);
    EXPECT_EQ(render(parser->blocks[0]), "face(name=taro):1");
    EXPECT_TRUE(parser->errors.empty());
}

TEST(QuorvelParserTest, AFileMakesABoundedNumberOfBlocks)
{
    // Insertions are parsed anew at every blank line, line head and line end: 16 KB of script could
    // otherwise ask for tens of millions of blocks, or parse gigabytes of inserted text.
    const std::string tooMany = "スクリプトから作られるブロックが多すぎるため、ここで解析を中止します。";
    const std::string tooMuch = "自動挿入されるテキストが多すぎるため、ここで解析を中止します。";
    // 8,004 bytes with its delimiters. It makes no blocks, so the entry limit cannot stop it and
    // the limit on inserted bytes has to.
    const std::string comment = "/*" + std::string(8000, 'x') + "*/";
    // Lines of a single digit are text; a letter would make them line tags and skip the line-end
    // entry.
    std::string textLines;
    for (int i = 0; i < 4000; ++i)
        textLines += "1\n";
    // About 16 KB that ask for 8,000 times 8,000, or 64 million, blocks.
    const std::string clickWaitsAtBlankLines =
        "[&autoinsert target=blankline command=" + std::string(8000, '@') + "]" + std::string(8000, '\n');
    // Makes 1,000 errors and no blocks, one error for each line.
    std::string strayElses;
    for (int i = 0; i < 1000; ++i)
        strayElses += "[else]\n";
    struct CBoundCase {
        std::string source;
        // A reference, not a copy: the check below compares its address with that of tooMany to
        // learn which limit the case is about. A copied string would have its own address and send
        // such a case into the wrong branch.
        const std::string& message;
        const char* why;
        // Errors the script makes before it reaches the limit, on top of the one for the limit
        // itself.
        std::size_t errorsBefore = 0;
    };
    // In the third case each blank line runs the directive again and appends one more "@" to the
    // entry. After 4,000 of them, every one of the 4,000 text lines would bring some 4,000 click
    // waits, about 16 million blocks.
    const CBoundCase cases[] = {
        { clickWaitsAtBlankLines, tooMany, "8,000 click waits at each of 8,000 blank lines" },
        { strayElses + clickWaitsAtBlankLines, tooMany, "error entries count towards the limit", 1000 },
        { "[&autoinsert target=blankline command=\"[&scpsupport mode=add command=@]\"]" + std::string(4000, '\n') + textLines,
          tooMany, "blank lines grow the line-end entry that every text line then inserts" },
        { "[&autoinsert target=blankline command=\"" + comment + "\"]" + std::string(8000, '\n'), tooMuch,
          "a comment makes no blocks, but is parsed again at every blank line" },
    };
    for (const CBoundCase& c : cases) {
        CQuorvelParser parser(nullptr);
        // Set on the parser directly, as this test does not go through parse(). The messages are
        // compared with UTF-8 text.
        parser.setCharset(CHARSET_UTF_8);
        parser.setSource(c.source.c_str());
        parser.parse();
        // An ASSERT, since the next line takes the last error. Exactly one message is added
        // because parsing stops there.
        ASSERT_EQ(parser.errors.size(), c.errorsBefore + 1) << c.why;
        const std::string& error = parser.errors.back();
        // Skips the ")", the ":" and the blank: in "(12): text" the ")" is at 3 and the message
        // starts at 6.
        EXPECT_EQ(error.substr(error.find(')') + 3), c.message) << c.why;
        // Starts behind the "(" and relies on stoi() stopping at the ")".
        const int errorLine = std::stoi(error.substr(1));
        EXPECT_LE(parser.blocks.size(), CQuorvelParser::MAX_ENTRIES) << c.why;
        for (const CScriptBlock& block : parser.blocks)
            ASSERT_LE(block.line, errorLine) << c.why << ": nothing is parsed past the line that stopped it";
        if (&c.message == &tooMany)
            EXPECT_EQ(parser.blocks.size() + c.errorsBefore, CQuorvelParser::MAX_ENTRIES) << c.why;
        else
            EXPECT_EQ(errorLine, static_cast<int>(CQuorvelParser::MAX_INSERTED_BYTES / comment.size()) + 2)
                << c.why << ": the blank line whose insertion passes the limit";

        // Parsed in parts, its errors taken out after each as the engine logs them: the same limit.
        if (c.errorsBefore == 0)
            continue;
        // The stray elses take 7,000 bytes, more than one part of 4,096, so some errors are taken
        // out before the limit is reached. A parser that counted what is left in its error list
        // would then stop too late.
        CQuorvelParser inParts(nullptr);
        inParts.setCharset(CHARSET_UTF_8);
        inParts.setSource(c.source.c_str());
        std::vector<std::string> errors;
        for (bool done = false; !done;) {
            done = inParts.parseSome(4096);
            errors.insert(errors.end(), inParts.errors.begin(), inParts.errors.end());
            inParts.errors.clear();
        }
        EXPECT_EQ(errors, parser.errors) << c.why << ": in parts";
        EXPECT_EQ(inParts.blocks.size(), parser.blocks.size()) << c.why << ": in parts";
    }
}

// A long file is parsed in parts, its blocks and labels taken out and put back between them (as the
// engine keeps them meanwhile). Every way of cutting it gives what one parse gives, and no part
// ends inside an if or a loop, whose jumps are filled in only when it closes.
TEST(QuorvelParserTest, AFileParsedInPartsMakesWhatOneParseMakes)
{
    const char* tagIni = "[face]\n0=name\n";
    // Both directives stand at the top, so their state has to survive each cut after them.
    std::string text = "[&scpsupport mode=add char=。 command=@]\n[&autoinsert target=blankline command=\"[cm]\"]\n";
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        text += "*scene" + n + "\nこれは" + n + "行目です。\n“Line " + n + "” with \\[escaped\\] text[r]\n";
        text += "[if exp=\"f.a==" + n + "\"]\n  [p]\n[elseif exp=f.b]\nface taro\n[else]\n[loop exp=f.c]\n[break]\n[/loop]\n[/if]\n\n";
        text += "[ruby text=\"てすと\"]文章[/ruby] /* a comment\nover two lines */ ; c\n";
        // True for rounds 3, 10, 17, 24, 31 and 38. The repeated label checks that a later part
        // overrides an index stored by an earlier one.
        if (i % 7 == 3)
            text += "[unclosed a=1\n*scene" + n + "\n"; // an error, and a later label of an earlier name
    }
    text += "[if exp=1]\n[p]\n"; // open at the end: closed as one parse closes it

    // The caller owns the buffer and must declare it before the parser, so that the text is
    // released after the parser that points to it.
    auto makeParser = [&](std::unique_ptr<char[]>& source) {
        auto parser = std::make_unique<CQuorvelParser>(tagIni);
        source.reset(new char[text.size() + 1]);
        std::memcpy(source.get(), text.c_str(), text.size() + 1);
        parser->setSource(source.get());
        return parser;
    };
    auto listed = [](const CScriptBlockList& blocks) {
        std::string out;
        for (const CScriptBlock& block : blocks)
            out += render(block) + " | ";
        return out;
    };
    std::unique_ptr<char[]> wholeSource;
    auto whole = makeParser(wholeSource);
    whole->parse();
    // Makes sure the script does produce errors; otherwise comparing the error lists below would
    // prove little.
    ASSERT_GT(whole->errors.size(), 3u);

    // From a part of one byte, which asks for a stop at the first place where one is allowed, up
    // to a part that holds many rounds of the script.
    for (const std::size_t part : { std::size_t(1), std::size_t(7), std::size_t(300), std::size_t(4096) }) {
        SCOPED_TRACE(part);
        std::unique_ptr<char[]> source;
        auto parser = makeParser(source);
        CScriptBlockList blocks;
        std::unordered_map<std::string, int> labels;
        std::vector<std::string> errors;
        int parts = 0;
        for (bool done = false; !done; ++parts) {
            // Blocks and labels go back in before a part and come out after it. Label values and
            // jump targets are indices in the whole list, so a part that started with an empty
            // list would count from 0 again.
            parser->blocks.swap(blocks);
            parser->labels.swap(labels);
            done = parser->parseSome(part);
            parser->blocks.swap(blocks);
            parser->labels.swap(labels);
            errors.insert(errors.end(), parser->errors.begin(), parser->errors.end());
            parser->errors.clear();
            // Leaves before the counter is raised, so parts counts the calls that did not finish
            // the file.
            if (done)
                break;
            // An if, loop or ~goto whose index is still empty has not been given its target.
            // Finding one between parts means the cut fell inside an open construct, and the
            // blocks taken out could not be run yet.
            for (std::size_t i = 0; i < blocks.size(); ++i)
                ASSERT_FALSE(blocks[i].params.get(CQuorvelParser::INDEX_KEY).empty()
                             && (blocks[i].name == CQuorvelParser::GOTO_NAME || blocks[i].name == "if"
                                 || blocks[i].name == "loop"))
                    << "block " << i << " waits for its target after part " << parts;
        }
        // Proves that the text really was cut: small parts must leave more than 20 unfinished
        // calls, the largest more than one.
        EXPECT_GT(parts, part < 4096 ? 20 : 1);
        EXPECT_EQ(listed(blocks), listed(whole->blocks));
        EXPECT_EQ(labels, whole->labels);
        EXPECT_EQ(errors, whole->errors);
    }
}

TEST(QuorvelParserTest, TheRestOfAFileMayHoldLuaWhereTheNameCanBeMade)
{
    const std::string head = "[p]\n";
    const struct {
        std::string rest;
        bool mayHold;
    } cases[] = {
        { "[lua]\nx = 1\n[/lua]\n", true },
        { "[l\\ua]\n[/lua]", true },
        { "[lu\\a]", true },
        { "[\\lua]", true },
        { "ordinary text that says evaluate", true }, // the letters alone are enough to parse it whole
        { "[p]\n“Plain story” with \\[brackets\\]\n*label\n", false },
        { "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        const std::string text = head + c.rest;
        CQuorvelParser parser(nullptr);
        parser.setSource(text.c_str());
        // Parses the harmless "[p]" line, so that the question is put about the rest alone.
        parser.parseSome(head.size());
        EXPECT_EQ(parser.restMayHoldLua(), c.mayHold);
    }
    // An insertion set up in the part already parsed is made again in the rest.
    const std::string inserting = "[&autoinsert target=blankline command=\"[lua][/lua]\"]\n[p]\n\n[q]\n";
    // The part parsed first ends before "[p]". What remains has no letters of lua in it, but its
    // blank line would insert "[lua][/lua]", so the answer has to take the stored insertions into
    // account as well as the text.
    CQuorvelParser parser(nullptr);
    parser.setSource(inserting.c_str());
    parser.parseSome(inserting.find("[p]"));
    EXPECT_TRUE(parser.restMayHoldLua());
}
