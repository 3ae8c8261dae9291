// The var tag: assignment, where results go, and each family of its modes, run as scripts run them.
#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/QuorvelVariables.h"
#include "platform/CharsetConverter.h"
#include "tests/engine/TextStageFixture.h"
#include "tests/support/EngineFixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// A booted engine that has run its first frame of script, untraced; tests then run var tags one
// by one.
class CVarFixture : public CEngineFixture {
public:
    // The script and its sub file are fixed at construction because the constructor also boots and
    // runs them. A test that needs a call scope passes both texts here. The others take the
    // default, which stops at once and leaves the engine idle for var().
    explicit CVarFixture(int charset = CHARSET_UTF_8, const std::string& script = "[stop]\n", const char* sub = "")
        : CEngineFixture(charset)
    {
        // Errors are logged, the traces of level 3 are not.
        CDynamicVariables::getInstance()->set("ini.DebugLevel", 1);
        write("main.vsc", script);
        write("sub.vsc", sub);
        // boot() gives a true value on failure, so false is the good outcome here and in the tests
        // below.
        EXPECT_FALSE(boot());
        // This one frame runs main.vsc up to its [stop], including any [call] in it, so the
        // variables that script stores are ready when the constructor returns.
        engine->update(16);
        // Whatever boot and the first frame logged is taken away here, so a test's first takeLog()
        // holds only what its own tags wrote.
        takeLog();
    }
    // The block is built from the parameters directly instead of from script text. Raw bytes,
    // backslashes and empty values therefore reach the mode just as the test spells them, with no
    // script quoting in between.
    void var(CParamMap params) { engine->executeTag(CScriptBlock(CInternedText("var"), std::move(params), 1), false); }
    // The result variable of a mode run with name "r", or "(none)" when the mode stored nothing.
    std::string result(const char* name = "r")
    {
        // A null from find() means no such variable, which keeps "stored nothing" apart from
        // "stored empty text". The substr case at the exact end needs this: it expects "" and must
        // not pass when the mode gave up.
        CVariant* found = vars().find(name);
        return found ? found->getString() : "(none)";
    }
};

// One run of a mode with name "r": what it stores and what it reports.
struct CModeCase {
    const char* why;
    CParamMap params;
    const char* expected; // "(none)": nothing stored; null: anything stored
    const char* message = nullptr; // a fragment of the error line, when one is due
};

// Cases leave out name because it is set here, and they share one engine. Each run starts with r
// erased and ends with the log taken, so neither a value nor an error line can pass from one case
// to the next.
void runModeCases(CVarFixture& f, const std::vector<CModeCase>& cases)
{
    for (const CModeCase& c : cases) {
        SCOPED_TRACE(c.why);
        f.vars().erase("r");
        // The cases are const, so the name goes into a copy.
        CParamMap params = c.params;
        params.set("name", "r");
        f.var(params);
        if (c.expected) {
            EXPECT_EQ(f.result(), c.expected);
        } else {
            // For values that change from run to run only presence is checked. The last case's r
            // is still stored after the loop, so a caller can look at it more closely, as the file
            // test does with an update time.
            EXPECT_NE(f.vars().find("r"), nullptr);
        }
        const std::string log = f.takeLog();
        if (c.message) {
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
        } else {
            // A case without a message must run silently, so an unexpected error line fails it
            // even when the stored value is right.
            EXPECT_EQ(log, "");
        }
    }
}

// These are fragments of the two error lines of substr: the first for a range that passes the end
// of the source, the second for a negative position or length. They are matched with find(), so
// the text around them may vary.
const char SUM_ERROR[] = "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。";
const char NEGATIVE_ERROR[] = "positionパラメータまたはlengthパラメータに負の値が設定されています。";

TEST(VarTag, DataIsAssignedAndWritelocalReachesOnlyACallsScope)
{
    // The constructor runs this whole exchange. In sub.vsc, x goes to the call's scope and inside
    // records that it is there. After [return] main.vsc asks for x again, now without local, and
    // stores the answer in after.
    CVarFixture f(CHARSET_UTF_8, "[call file=sub.vsc]\n[var name=after system=var_exist target=x]\n[stop]\n",
                  "[var name=x data=1 writelocal=1]\n[var name=inside system=var_exist target=x local=1]\n"
                  "[var name=y data=2 writelocal=0]\n[return]\n");
    // Both data and system are given, and data wins. Had the array mode run, a.size would hold 0,
    // as the StoreModes test shows for arr.
    f.var({ { "name", "a" }, { "data", "text" }, { "system", "array" } });
    EXPECT_EQ(f.result("a"), "text");
    EXPECT_EQ(f.result("a.size"), "(none)") << "with data the mode does not run";

    // The script has stopped outside any call, so there is no local scope to write to and
    // writelocal=1 falls back to the store.
    f.var({ { "name", "top" }, { "data", "1" }, { "writelocal", "1" } });
    EXPECT_EQ(f.result("top"), "1") << "without a call the store itself receives it";

    EXPECT_EQ(f.result("inside"), "1") << "x lives in the call's scope";
    EXPECT_EQ(f.result("after"), "0") << "and is gone with the return";
    EXPECT_EQ(f.result("y"), "2") << "writelocal 0 writes to the store";
    EXPECT_EQ(f.takeLog().find("エラー"), std::string::npos);
}

TEST(VarTag, StoreModes)
{
    CVarFixture f;
    // Two items under list and one unrelated variable: the delete below has to take the first
    // group and leave the other.
    f.vars().setString("list.0", "a");
    f.vars().setString("list.1", "b");
    f.vars().setString("s.keep", "k");
    // var_exist reads the variable named by target and writes its answer under name. A missing
    // target is answered with a stored 0, not with silence.
    f.var({ { "name", "e1" }, { "system", "var_exist" }, { "target", "list.0" } });
    f.var({ { "name", "e2" }, { "system", "var_exist" }, { "target", "list.9" } });
    // With local=1 only the scope of a call is searched. None is open here, so the answer is 0
    // although list.0 is in the store, as e1 has just shown.
    f.var({ { "name", "e3" }, { "system", "var_exist" }, { "target", "list.0" }, { "local", "1" } });
    EXPECT_EQ(f.result("e1"), "1");
    EXPECT_EQ(f.result("e2"), "0");
    EXPECT_EQ(f.result("e3"), "0") << "no scope: nothing is local";
    // For delete, name is the thing to remove and not the place for a result. There is no variable
    // called list itself, only members under it, so the whole record goes.
    f.var({ { "name", "list" }, { "system", "delete" } });
    EXPECT_EQ(f.result("list.0"), "(none)") << "a missing name removes its record";
    EXPECT_EQ(f.result("s.keep"), "k");
    f.var({ { "name", "arr" }, { "system", "array" } });
    EXPECT_EQ(f.result("arr.size"), "0");
    f.var({ { "name", "r" }, { "system", "no_such_mode" } });
    f.var({ { "name", "r" } });
    EXPECT_EQ(f.result(), "(none)");
    EXPECT_EQ(f.takeLog(), "") << "unknown and absent modes say nothing";
}

TEST(VarTag, RandomStaysInItsRangeWithoutOverflow)
{
    struct Case {
        const char* why;
        CParamMap params;
        // The bounds are 64-bit so that a case can write them as sums, such as INT32_MIN +
        // 65535LL, and compare them with the 32-bit result without narrowing.
        int64_t low, high; // low > high: nothing may be stored
    };
    // The raw number lies in 0 to 65535, so a result can be at most min + 65535 however far away
    // max is. With min 0 and max 100000, nothing above 65535 comes up. The cases at both ends of
    // the 32-bit range have spans or sums that would overflow in int.
    const Case cases[] = {
        { "no bounds: the raw number", {}, 0, 65535 },
        { "a die", { { "min", "1" }, { "max", "6" } }, 1, 6 },
        { "a wide range never passes min + 65535", { { "min", "0" }, { "max", "100000" } }, 0, 65535 },
        { "the whole 32-bit range, whose span does not fit 32 bits", { { "min", "-2147483648" }, { "max", "2147483647" } },
          INT32_MIN, INT32_MIN + 65535LL },
        { "max at the top: min + r stays below it", { { "min", "2147483640" }, { "max", "2147483647" } }, 2147483640,
          2147483647 },
        { "one value", { { "min", "-5" }, { "max", "-5" } }, -5, -5 },
        { "an empty range gives nothing", { { "min", "5" }, { "max", "4" } }, 1, 0 },
        { "one bound only gives nothing", { { "min", "5" } }, 1, 0 },
    };
    CVarFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::set<int> seen;
        // With fair draws, the chance that 300 throws miss one given face is (5/6)^300, about 2 in
        // 10^24, so the check on all six faces does not fail by bad luck.
        for (int i = 0; i < 300; ++i) {
            f.vars().erase("r");
            CParamMap params = c.params;
            params.set("name", "r");
            params.set("system", "random");
            f.var(params);
            // Low above high marks a case that must store nothing, and that has to hold on each of
            // the 300 tries.
            if (c.low > c.high) {
                ASSERT_EQ(f.result(), "(none)");
                continue;
            }
            // Presence is asserted before the number is read, so a mode that stored nothing fails
            // as such and not through whatever getInt() gives for a missing name.
            ASSERT_NE(f.vars().find("r"), nullptr);
            const int value = f.vars().getInt("r");
            ASSERT_TRUE(value >= c.low && value <= c.high) << value;
            seen.insert(value);
        }
        // Only the die has a span of exactly 5 among these cases. A new case with the same span
        // would also have to show all six of its values.
        if (c.high - c.low == 5) {
            EXPECT_EQ(seen.size(), 6u) << "every face of the die comes up";
        }
    }
}

TEST(VarTag, StringModes)
{
    // The engine reads Shift_JIS here: "\x82\xA0" is one character of two bytes.
    CVarFixture f(CHARSET_SHIFT_JIS);
    // Positions and lengths count bytes unless mode is 1, which counts characters: in "a\x82\xA0"
    // "b", position 1 and length 1 then give the whole two-byte character. The literal is split
    // before b because a hex escape takes every hex digit that follows. The wrapping case adds
    // 2147483647 and 10: in 32 bits that is -2147483639, which would pass a check against the
    // length 6, while 64 bits give 2147483657 and the sum error. Unknown mode numbers store
    // nothing and log nothing.
    runModeCases(f, {
        { "byte length", { { "system", "length" }, { "source", "a\x82\xA0" } }, "3" },
        { "character length", { { "system", "length" }, { "source", "a\x82\xA0" }, { "mode", "1" } }, "2" },
        { "another length mode stores nothing", { { "system", "length" }, { "source", "a" }, { "mode", "2" } }, "(none)" },
        { "find gives the byte offset", { { "system", "find" }, { "source", "abcabc" }, { "string", "ca" } }, "2" },
        { "find of a missing text", { { "system", "find" }, { "source", "abc" }, { "string", "x" } }, "-1" },
        { "find of the empty text", { { "system", "find" }, { "source", "abc" }, { "string", "" } }, "0" },
        { "substr in bytes", { { "system", "substr" }, { "source", "abcdef" }, { "position", "2" }, { "length", "4" } },
          "cdef" },
        { "substr to the end exactly", { { "system", "substr" }, { "source", "abc" }, { "position", "3" }, { "length", "0" } },
          "" },
        { "substr one byte too long",
          { { "system", "substr" }, { "source", "abcdef" }, { "position", "2" }, { "length", "5" } }, "(none)", SUM_ERROR },
        { "position + length wraps in 32 bits but not in 64",
          { { "system", "substr" }, { "source", "abcdef" }, { "position", "2147483647" }, { "length", "10" } }, "(none)",
          SUM_ERROR },
        { "a huge length",
          { { "system", "substr" }, { "source", "abcdef" }, { "position", "1" }, { "length", "2147483647" } }, "(none)",
          SUM_ERROR },
        { "a negative position",
          { { "system", "substr" }, { "source", "abcdef" }, { "position", "-1" }, { "length", "2" } }, "(none)",
          NEGATIVE_ERROR },
        { "substr in characters",
          { { "system", "substr" }, { "source", "a\x82\xA0" "b" }, { "position", "1" }, { "length", "1" }, { "mode", "1" } },
          "\x82\xA0" },
        { "another substr mode stores nothing",
          { { "system", "substr" }, { "source", "abc" }, { "position", "0" }, { "length", "1" }, { "mode", "3" } }, "(none)" },
    });
}

TEST(VarTag, ExplodeAndImplodeRoundTrip)
{
    CVarFixture f;
    // The C++ literal holds a single backslash, so the source is a,b\,c. The default delimiter is
    // the comma; the escaped one does not split, and its backslash is removed from the piece.
    f.var({ { "name", "parts" }, { "system", "explode" }, { "source", "a,b\\,c" } });
    EXPECT_EQ(f.result("parts.size"), "2");
    EXPECT_EQ(f.result("parts.0"), "a");
    EXPECT_EQ(f.result("parts.1"), "b,c") << "the escaped comma stays in the piece";
    // The source of implode is the name of a list, not a text. The comma inside the second item is
    // copied as it is, without being escaped again.
    f.var({ { "name", "joined" }, { "system", "implode" }, { "source", "parts" }, { "delimiter", "-" } });
    EXPECT_EQ(f.result("joined"), "a-b,c");
    // A size far past the items: the walk ends at the highest item, and a gap joins as empty text.
    f.vars().setInt("sparse.size", 10000000);
    // Only 0 and 2 count as items here. "02" is not the plain spelling of an index, and 10000000
    // equals the size, whose last valid index is 9999999. The walk thus covers 0, 1 and 2, and the
    // missing 1 becomes the empty text between two commas.
    f.vars().setString("sparse.0", "x");
    f.vars().setString("sparse.2", "z");
    f.vars().setString("sparse.02", "not an index");
    f.vars().setString("sparse.10000000", "past the size");
    f.var({ { "name", "joined" }, { "system", "implode" }, { "source", "sparse" } });
    EXPECT_EQ(f.result("joined"), "x,,z");
    // Size 2 admits the indexes 0 and 1. Item 2 is cut off and item 1 does not exist, so the
    // highest item is 0 and no comma follows the x.
    f.vars().setInt("sparse.size", 2);
    f.var({ { "name", "joined" }, { "system", "implode" }, { "source", "sparse" } });
    EXPECT_EQ(f.result("joined"), "x") << "the size still cuts the list; no missing item is walked to at its end";
    f.var({ { "name", "none" }, { "system", "implode" } });
    f.var({ { "name", "none" }, { "system", "explode" } });
    EXPECT_EQ(f.result("none"), "(none)") << "without source neither mode stores anything";
    EXPECT_EQ(f.result("none.size"), "(none)");
}

TEST(VarTag, EncodingModes)
{
    CVarFixture f;
    const std::string replacement = "\xEF\xBF\xBD";
    // RFC 2202, HMAC-SHA1 test case 1.
    const std::string hmacKey(20, '\x0B');
    // A reference is cut to 16 bits: 65601 is 0x10041, which leaves 0x41, the letter A. Zero, a
    // lone surrogate and a reference without digits each become U+FFFD, bytes EF BF BD. In "&#66x"
    // the x ends the number and is consumed like a semicolon. In "%4" the percent sign is dropped
    // and the 4 stays. Too short an HMAC key stores empty text without an error, whereas a missing
    // or unknown parameter of convert_encoding stores nothing and logs its reason.
    runModeCases(f, {
        { "references in both bases", { { "system", "character_reference_to_utf8" }, { "source", "A&#x41;B&#66;" } }, "AABB" },
        { "the byte after a number is dropped", { { "system", "character_reference_to_utf8" }, { "source", "&#66x" } }, "B" },
        { "a reference at the very end", { { "system", "character_reference_to_utf8" }, { "source", "a&#66" } }, "aB" },
        { "an unfinished reference at the end", { { "system", "character_reference_to_utf8" }, { "source", "a&#" } },
          "a\xEF\xBF\xBD" },
        { "code unit 0", { { "system", "character_reference_to_utf8" }, { "source", "&#0;z" } }, "\xEF\xBF\xBDz" },
        { "a lone surrogate", { { "system", "character_reference_to_utf8" }, { "source", "&#xD83D;" } }, "\xEF\xBF\xBD" },
        { "a kana", { { "system", "character_reference_to_utf8" }, { "source", "&#x3042;" } }, "\xE3\x81\x82" },
        { "only the low 16 bits count", { { "system", "character_reference_to_utf8" }, { "source", "&#65601;" } }, "A" },
        { "an ampersand alone", { { "system", "character_reference_to_utf8" }, { "source", "a&b&" } }, "a&b&" },
        { "url_encode", { { "system", "url_encode" }, { "source", "a b&~" } }, "a%20b%26~" },
        { "url_decode", { { "system", "url_decode" }, { "source", "a+b%41%4" } }, "a bA4" },
        { "base64", { { "system", "base64_encode" }, { "source", "abc" } }, "YWJj" },
        { "hmac", { { "system", "hmac_sha1_base64" }, { "key", hmacKey }, { "message", "Hi There" } },
          "thcxhlUFcmTii8C2+zeMjvFGvgA=" },
        { "hmac with a short key", { { "system", "hmac_sha1_base64" }, { "key", "short" }, { "message", "m" } }, "" },
        { "to_utf8 reads Shift_JIS", { { "system", "to_utf8" }, { "source", "\x82\xA0" } }, "\xE3\x81\x82" },
        { "to_sjis", { { "system", "to_sjis" }, { "source", "\xE3\x81\x82" } }, "\x82\xA0" },
        { "convert to Shift_JIS", { { "system", "convert_encoding" }, { "source", "\xE3\x81\x82" }, { "from", "utf8" },
                                    { "to", "sjis" } }, "\x82\xA0" },
        { "convert to JIS", { { "system", "convert_encoding" }, { "source", "\x82\xA0" }, { "from", "sjis" }, { "to", "jis" } },
          "\x1B$B$\"\x1B(B" },
        { "bytes that are not UTF-8 become ?",
          { { "system", "convert_encoding" }, { "source", "a\xFF" "b" }, { "from", "utf8" }, { "to", "euc" } }, "a?b" },
        { "no to", { { "system", "convert_encoding" }, { "source", "a" } }, "(none)", "変換先文字コード(to)の指定がありません。" },
        { "no source", { { "system", "convert_encoding" }, { "to", "utf8" } }, "(none)", "変換元(source)の指定がありません。" },
        { "an unknown to", { { "system", "convert_encoding" }, { "source", "a" }, { "to", "sjis2" } }, "(none)",
          "変換先文字コード(to)の指定が不正です。" },
    });
}

// Texts in each encoding, made by the converter from one sentence, come back as that sentence when
// their encoding is left to the detector.
TEST(VarTag, ConvertEncodingDetectsTheSourceEncoding)
{
    // The literal is UTF-8. It serves both as the input that is converted into each encoding and
    // as the text that must come back.
    const std::string sentence = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。";
    struct Case {
        const char* why;
        TextEncoding encoding;
        // Kept in UTF-8 whatever the encoding above says; only the copy in encoded is in that
        // encoding.
        std::string text;
    };
    const Case cases[] = {
        { "Shift_JIS", TextEncoding::CP932, sentence },
        { "EUC-JP", TextEncoding::EUC_JP, sentence },
        { "JIS", TextEncoding::ISO_2022_JP, sentence },
        { "UTF-8", TextEncoding::UTF_8, sentence },
        { "ASCII reads as UTF-8", TextEncoding::UTF_8, "plain words" },
        { "a short UTF-8 text the detector takes for another language", TextEncoding::UTF_8, "テスト" },
        { "a short Shift_JIS text", TextEncoding::CP932, "テスト" },
    };
    CVarFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string encoded;
        // A true result means the conversion failed. The assertion ends the test there, since a
        // bad sample would say nothing about the detector.
        ASSERT_FALSE(convertEncoding(TextEncoding::UTF_8, c.encoding, c.text.data(), c.text.size(), encoded));
        // No from is given, so the mode has to work out the encoding from the bytes alone.
        f.var({ { "name", "r" }, { "system", "convert_encoding" }, { "source", encoded }, { "to", "utf8" } });
        EXPECT_EQ(f.result(), c.text);
        f.var({ { "name", "r" }, { "system", "convert_encoding" }, { "source", encoded }, { "from", "auto" }, { "to", "utf8" } });
        EXPECT_EQ(f.result(), c.text) << "a from that names no encoding is detected too";
    }
}

// Local time in a pinned zone, so the broken-down values are the same on every machine.
class CPinnedZone {
public:
    CPinnedZone()
    {
        // The value is copied before setenv() runs, because the pointer from getenv() may no
        // longer be valid once the environment changes.
        if (const char* zone = std::getenv("TZ"))
            saved = zone;
        // An unset TZ and an empty one both leave saved empty, yet they mean different things to
        // the C library. This flag lets the destructor tell them apart.
        had = std::getenv("TZ") != nullptr;
        // POSIX writes the offset with the sign reversed: JST-9 is nine hours ahead of UTC.
        setenv("TZ", "JST-9", 1);
        // tzset() makes the C library read TZ again; changing the variable alone need not affect
        // later local time conversions.
        tzset();
    }
    ~CPinnedZone()
    {
        // The zone belongs to the whole process, so it is put back for the tests that run after
        // this one.
        if (had)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string saved;
    bool had = false;
};

TEST(VarTag, DateBreaksUnsignedSecondsDownInLocalTime)
{
    // Declared before the fixture so that it is destroyed after it: the engine lives entirely
    // inside the pinned zone.
    CPinnedZone zone;
    CVarFixture f;
    struct Case {
        const char* unixtime;
        int year, month, day, hour, minute, second;
    };
    // Second 0 is midnight UTC, which is 09:00 here. For -1, the same nine hours turn 06:28:15
    // into 15:28:15. A signed reading would give 1970-01-01 08:59:59 instead.
    const Case cases[] = {
        { "0", 1970, 1, 1, 9, 0, 0 },
        // -1 is 4294967295 seconds after 1970: 2106-02-07 06:28:15 UTC.
        { "-1", 2106, 2, 7, 15, 28, 15 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unixtime);
        f.var({ { "name", "d" }, { "system", "date" }, { "unixtime", c.unixtime } });
        EXPECT_EQ(f.vars().getInt("d.year"), c.year);
        EXPECT_EQ(f.vars().getInt("d.month"), c.month);
        EXPECT_EQ(f.vars().getInt("d.day"), c.day);
        EXPECT_EQ(f.vars().getInt("d.hour"), c.hour);
        EXPECT_EQ(f.vars().getInt("d.minute"), c.minute);
        EXPECT_EQ(f.vars().getInt("d.second"), c.second);
    }
    // The answer is windows even here, where the test itself relies on the POSIX calls setenv()
    // and tzset().
    f.var({ { "name", "os" }, { "system", "os" } });
    EXPECT_EQ(f.result("os"), "windows");
}

TEST(VarTag, FileModesReadGameAndSaveFilesWithoutChangingFolders)
{
    CVarFixture f;
    f.write("data/abc.txt", "abc");
    f.write("save/only_saved.dat", "x");
    // Past one read chunk, so the checksum must carry across chunks.
    std::string big(1048576 + 3, '\0');
    // The bytes vary instead of repeating one value, running through all 256 since 7 is odd. The
    // three bytes past the first megabyte are 0, 7 and 14.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    f.write("big.bin", big);
    // The expected checksum comes from one zlib call over the whole buffer, so it does not depend
    // on how the mode divides its reading. The inner call with a null buffer gives zlib's starting
    // value.
    const unsigned bigCrc = static_cast<unsigned>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(big.data()), static_cast<uInt>(big.size())));
    // The save folder lies inside the game folder, but only_saved.dat is found by its bare name
    // only with save=1. The same separation works the other way for big.bin.
    CDynamicVariables::getInstance()->set("SaveDataPath", (f.game.path() / "save").string());
    // Taken before any mode runs, to be compared at the end.
    const auto folder = std::filesystem::current_path();

    // Paths are accepted with either slash. A missing file is an ordinary answer and is not
    // logged: 0 for existence, empty text for the checksum and the noexist text for the update
    // time. The last case expects null because a file's time differs on each run, and the two
    // checks after the table examine its shape.
    runModeCases(f, {
        { "a game file", { { "system", "file_exists" }, { "file", "data\\abc.txt" } }, "1" },
        { "the other spelling", { { "system", "file_exist" }, { "file", "data/abc.txt" } }, "1" },
        { "a missing file", { { "system", "file_exists" }, { "file", "nothing.txt" } }, "0" },
        { "a save file is not a game file", { { "system", "file_exists" }, { "file", "only_saved.dat" } }, "0" },
        { "a save file", { { "system", "file_exists" }, { "file", "only_saved.dat" }, { "save", "1" } }, "1" },
        { "a game file is not a save file", { { "system", "file_exists" }, { "file", "big.bin" }, { "save", "1" } }, "0" },
        { "crc of abc", { { "system", "file_crc" }, { "file", "data/abc.txt" } }, "352441c2" },
        { "crc with prefix and capitals",
          { { "system", "file_crc" }, { "file", "data/abc.txt" }, { "zerox", "1" }, { "caps", "1" } }, "0x352441C2" },
        { "crc of a missing file", { { "system", "file_crc" }, { "file", "nothing" } }, "" },
        { "update time of a missing file",
          { { "system", "file_update_time" }, { "file", "nothing" }, { "noexist", "never" } }, "never" },
        { "update time of a save file",
          { { "system", "file_update_time" }, { "file", "only_saved.dat" }, { "format", "[yyyy]" }, { "noexist", "never" } },
          nullptr },
    });
    // r still holds the last case's result. The format [yyyy] makes four digits between two
    // brackets, six characters in all, which also shows that "never" was not stored.
    EXPECT_EQ(f.result().size(), 6u) << f.result();
    EXPECT_EQ(f.result().front(), '[');

    f.var({ { "name", "r" }, { "system", "file_crc" }, { "file", "big.bin" } });
    EXPECT_EQ(f.result(), formatHex(bigCrc, false, false)) << "the checksum carries across read chunks";
    // The current folder is shared by the whole process, so a mode that moved it would upset
    // relative paths elsewhere.
    EXPECT_EQ(std::filesystem::current_path(), folder) << "the current folder is never changed";
}

TEST(VarTag, WindowSoundArgumentAndFontModes)
{
    CVarFixture f;
    f.fakes.platform->fullscreen = true;
    f.var({ { "name", "full" }, { "system", "fullscreen" } });
    f.var({ { "name", "mini" }, { "system", "minimize" } });
    EXPECT_EQ(f.result("full"), "1");
    EXPECT_EQ(f.result("mini"), "0");

    // The engine holds its sound managers through a general type. The cast reaches the fakes,
    // whose channels a test can fill in directly.
    auto se = std::dynamic_pointer_cast<CFakeSoundManager>(f.engine->se);
    auto bgm = std::dynamic_pointer_cast<CFakeSoundManager>(f.engine->bgm);
    ASSERT_TRUE(se && bgm);
    // Sets up a channel as if something had been played on it. The first entry of volumes is the
    // one the mode reports as gain.
    auto channel = [](CFakeSoundManager& manager, uint32_t number, int playState, int gain, int pan) {
        CFakeSoundManager::CChannel& made = manager.channels[number];
        made.playState = playState;
        made.volumes[0] = gain;
        made.pan = pan;
    };
    channel(*se, 5, 2, 700, -300);
    // This channel has a play state of 0, so it has ended; it is registered as amb below and must
    // be missing from the full list.
    channel(*se, 6, 0, 1000, 0);
    channel(*bgm, f.engine->bgmChannel, 1, 500, 200);
    // Scripts name effects by id, and this table leads from the id to the channel number. An id
    // that is not in it, such as never, counts as not played.
    f.engine->seChannels = { { "voice", 5 }, { "amb", 6 } };
    f.var({ { "name", "v" }, { "system", "get_sound_info" }, { "id", "voice" } });
    EXPECT_EQ(f.result("v.playing"), "2");
    EXPECT_EQ(f.result("v.gain"), "700");
    EXPECT_EQ(f.result("v.pan"), "-300");
    f.var({ { "name", "n" }, { "system", "get_sound_info" }, { "id", "never" } });
    EXPECT_EQ(f.result("n.playing"), "0");
    EXPECT_EQ(f.result("n.gain"), "(none)") << "a channel never played has only its playing state";
    // Without an id the music's values go directly under the name, and the effects follow as
    // numbered entries with a size. Of the two registered effects only voice is still playing, so
    // it becomes entry 0.
    f.var({ { "name", "all" }, { "system", "get_sound_info" } });
    EXPECT_EQ(f.result("all.playing"), "1") << "the music first";
    EXPECT_EQ(f.result("all.gain"), "500");
    EXPECT_EQ(f.result("all.pan"), "200");
    EXPECT_EQ(f.result("all.size"), "1") << "an effect that ended is not listed, whether a frame passed since or not";
    EXPECT_EQ(f.result("all.0.id"), "voice");
    EXPECT_EQ(f.result("all.0.pan"), "-300");

    // Each argument becomes a member named after its key. A switch without a value, like fsr, is
    // still stored as empty text, so a script can see that it was given.
    CDynamicVariables::getInstance()->set("ApplicationArguments", CDynamicVariables::Arguments { { "0", "game" }, { "fsr", "" } });
    f.var({ { "name", "arg" }, { "system", "get_exe_parameter" } });
    EXPECT_EQ(f.result("arg.0"), "game");
    EXPECT_EQ(f.result("arg.fsr"), "");

    // The installed Japanese faces: each has a vertical form of the same name with an "@".
    f.var({ { "name", "h" }, { "system", "get_font" } });
    // The name v held sound values above, but the font list writes to other members, size and the
    // numbers, so the two do not mix.
    f.var({ { "name", "v" }, { "system", "get_font" }, { "vertical", "1" } });
    const int count = f.vars().getInt("h.size");
    // An assertion, because with no fonts at all the loop below would compare nothing and pass.
    ASSERT_GT(count, 0) << "the Japanese fonts the engine depends on are installed";
    EXPECT_EQ(f.vars().getInt("v.size"), count);
    // Entries are compared at the same index, so both lists must have the same order as well as
    // the same faces.
    for (int i = 0; i < count; ++i) {
        const std::string horizontal = f.result(("h." + std::to_string(i)).c_str());
        EXPECT_NE(horizontal.front(), '@') << horizontal;
        EXPECT_EQ(f.result(("v." + std::to_string(i)).c_str()), "@" + horizontal);
    }
}

// The key of an HMAC is a secret: neither the trace of the tag nor an error line shows it, given
// literally or through a variable.
TEST(VarTag, TheHmacKeyNeverReachesTheLog)
{
    // Long enough for the mode to produce a digest. A short key gives empty text, as the
    // EncodingModes test shows, and the check on h would then fail.
    const std::string key = "SECRETKEY0123456789abcdef";
    // The plain engine fixture is used because CVarFixture sets the debug level to 1, which leaves
    // out the tag traces this test has to search.
    CEngineFixture f;
    // Three ways for the key to reach the log: written in the tag, through the variable t.k, and
    // as a parameter of a substr tag that fails. The last makes an error line appear for a tag
    // that carries the key, though substr has no use for it.
    f.write("main.vsc", "[var name=h system=hmac_sha1_base64 key=" + key + " message=m]\n"
                        "[var name=h2 system=hmac_sha1_base64 key=$t.k message=m]\n"
                        "[var name=e system=substr source=ab key=" + key + " position=-1]\n[stop]\n");
    ASSERT_FALSE(f.boot(true));
    ASSERT_FALSE(f.engine->reset(false));
    // Set before the frame that runs the script, so that $t.k has a value when the second tag is
    // executed.
    f.vars().setString("t.k", key);
    f.engine->update(16);
    EXPECT_FALSE(f.vars().getString("h").empty());
    // Equal digests show that the variable delivered the real key and not its masked form.
    EXPECT_EQ(f.vars().getString("h"), f.vars().getString("h2"));
    const std::string log = f.takeLog();
    // The masked key and the error line must both be present. Otherwise the last check would also
    // pass on a log with no trace in it.
    EXPECT_NE(log.find("key=\"***\""), std::string::npos) << log;
    EXPECT_NE(log.find(NEGATIVE_ERROR), std::string::npos) << log;
    // Only the beginning of the key is searched for, so a key that was cut short in the log is
    // caught too.
    EXPECT_EQ(log.find("SECRETKEY"), std::string::npos) << log;
}

// The modes that read the display: on the real stage with real text layers and save data.
TEST(VarTag, StageModesReadLayersTextAndHistory)
{
    CTextStageFixture f;
    // The layers are created out of order, b, a, 2, 10, so the sorted list further down cannot be
    // just the order of creation.
    f.write("main.vsc", std::string(PAGE_STYLE) + "[lyc id=b width=4 height=3 color=ff0000]\n"
                                                  "[lyc id=a width=5 height=2 color=ff0000]\n"
                                                  "[lyc id=2 width=1 height=1 color=ff0000]\n"
                                                  "[lyc id=10 width=1 height=1 color=ff0000]\n"
                                                  "[print data=abc]\n[stop]\n");
    f.engine = std::make_unique<CQuorvel>(f.realSaveServices());
    ASSERT_FALSE(f.engine->reset(false));
    f.stage->selectMessageLayer("", 1);
    f.frame(16);
    f.takeLog();

    auto var = [&](CParamMap params) { f.run("var", std::move(params)); };
    // The same lookup as CVarFixture::result(), needed again because this test stands on the
    // fixture with the real stage.
    auto result = [&](const std::string& name) {
        CVariant* found = f.vars().find(name);
        return found ? found->getString() : std::string("(none)");
    };
    var({ { "name", "w" }, { "system", "screen_width" } });
    var({ { "name", "h" }, { "system", "screen_height" } });
    EXPECT_EQ(result("w"), "640");
    EXPECT_EQ(result("h"), "480");

    var({ { "name", "mw" }, { "system", "get_message_layer_width" } });
    var({ { "name", "lw" }, { "system", "get_message_layer_line_width" } });
    var({ { "name", "mh" }, { "system", "get_message_layer_height" } });
    // A half-width box is half the font size: 3 x 10 = 30. With a single line on the page, the
    // layer and the line are equally wide.
    EXPECT_EQ(result("mw"), "30") << "three half-width boxes of a 20-pixel font";
    EXPECT_EQ(result("lw"), "30");
    EXPECT_NE(result("mh"), "0");

    var({ { "name", "one" }, { "system", "get_layer_info" }, { "id", "a" } });
    EXPECT_EQ(result("one.width"), "5");
    EXPECT_EQ(result("one.height"), "2");
    // An unknown id stores no members at all, not even zeros.
    var({ { "name", "gone" }, { "system", "get_layer_info" }, { "id", "nothing" } });
    EXPECT_EQ(result("gone.width"), "(none)");

    var({ { "name", "all" }, { "system", "get_layer_info" } });
    const int count = f.vars().getInt("all.size");
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(result("all." + std::to_string(i) + ".id"));
    // Each expected layer is looked up by itself instead of comparing whole lists, which leaves
    // room for other layers on the stage, such as the message layer.
    for (const char* id : { "10", "2", "a", "b" })
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    // The order is that of text, not of numbers, so 10 comes before 2.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << "numbered in path order";
    // The ids were collected by entry number, so the place of b in the vector is also its number
    // in the variables.
    const auto at = std::find(ids.begin(), ids.end(), "b") - ids.begin();
    EXPECT_EQ(result("all." + std::to_string(at) + ".width"), "4") << "each entry carries its layer's properties";
    // With style=map the entries are keyed by layer id instead of by number, so a script can reach
    // a layer without searching.
    var({ { "name", "map" }, { "system", "get_layer_info" }, { "style", "map" } });
    EXPECT_EQ(result("map.a.id"), "a");
    EXPECT_EQ(result("map.a.width"), "5");

    // The empty id is the message layer selected above, the one the script's print wrote to.
    var({ { "name", "tags" }, { "system", "get_message_tags" }, { "id", "" } });
    const int tagCount = f.vars().getInt("tags.size");
    ASSERT_GT(tagCount, 0);
    EXPECT_NE(result("tags." + std::to_string(tagCount - 1)).find("abc"), std::string::npos) << "the page's print";
    var({ { "name", "none" }, { "system", "get_message_tags" }, { "id", "no_layer" } });
    EXPECT_EQ(result("none.size"), "(none)") << "a layer without history stores nothing";
    // Selecting quiet brings the layer into being. The selection then returns to the unnamed layer
    // at once, so that nothing gets recorded on quiet.
    f.stage->selectMessageLayer("quiet", 0);
    f.stage->selectMessageLayer("", 0);
    var({ { "name", "quiet" }, { "system", "get_message_tags" }, { "id", "quiet" } });
    EXPECT_EQ(result("quiet.size"), "(none)") << "nor does a layer that exists but has recorded nothing";

    var({ { "name", "pages" }, { "system", "get_backlog_size" } });
    EXPECT_EQ(result("pages"), "0");
    // The backlog is still empty while the page is being shown. After rp and a frame the finished
    // page counts as one.
    f.run("rp");
    f.frame(32, true);
    var({ { "name", "pages" }, { "system", "get_backlog_size" } });
    EXPECT_EQ(result("pages"), "1");
    var({ { "name", "page" }, { "system", "get_backlog_tags" }, { "page", "0" } });
    EXPECT_GT(f.vars().getInt("page.size"), 0);
    // With one page stored, 0 is the only valid number. One past the end and one below the start
    // must both store nothing.
    var({ { "name", "far" }, { "system", "get_backlog_tags" }, { "page", "1" } });
    var({ { "name", "neg" }, { "system", "get_backlog_tags" }, { "page", "-1" } });
    EXPECT_EQ(result("far.size"), "(none)");
    EXPECT_EQ(result("neg.size"), "(none)");
}

} // namespace
} // namespace quorvel
