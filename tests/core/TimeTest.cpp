/*
 * Checks how calendar fields become text, how a Unix time becomes local calendar fields, and how a
 * file's modification time ends up in a named variable. The formatter test passes its fields
 * directly and needs no time zone. The other two run in the TimeTest fixture, because their
 * expected hours hold only in UTC+9. The last test joins the steps: a file stamped with
 * kMarchFifth must give the same text that the formatter test expects for those fields.
 */
#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/QuorvelVariables.h"
#include "core/Time.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace quorvel {
namespace {

// 2024-03-05 07:08:09 in Japan (UTC+9, no daylight saving).
constexpr int64_t kMarchFifth = 1709590089;

// Runs a test in a fixed time zone so that local times are the same on every machine.
class TimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied into a string before setenv runs, since setenv may invalidate the pointer that
        // getenv returned.
        if (const char* tz = std::getenv("TZ"))
            savedZone = tz;
        // A POSIX zone string gives the offset to add to local time to reach UTC, so UTC+9 is
        // written with -9.
        setenv("TZ", "JST-9", 1);
        tzset();
    }
    void TearDown() override
    {
        if (savedZone.empty())
            unsetenv("TZ");
        else
            setenv("TZ", savedZone.c_str(), 1);
        tzset();
    }
    std::string savedZone;
};

TEST(FormatCalendarTimeTest, ReplacesEachTokenOnce)
{
    struct Case {
        const char* why;
        const char* format;
        int charset;
        const char* expected;
    };
    // The last expected string is split in two because a hex escape swallows every hex digit after
    // it: \xB4 followed directly by 3 would read as one escape.
    const Case cases[] = {
        { "short tokens drop the leading zeros", "yy-M-d h:m:s", CHARSET_SHIFT_JIS, "24-3-5 7:8:9" },
        { "an empty format is the full date and time", "", CHARSET_SHIFT_JIS, "2024/03/05 07:08:09" },
        { "with MM present a lone M stays", "MM/M", CHARSET_SHIFT_JIS, "03/M" },
        { "with yyyy present a lone yy stays", "yyyy.yy", CHARSET_SHIFT_JIS, "2024.yy" },
        { "tokens are case-sensitive: HH and SS are not tokens", "HH SS", CHARSET_SHIFT_JIS, "HH SS" },
        { "a Shift_JIS trail byte that reads as 's' is not a token", "ss\x83\x73", CHARSET_SHIFT_JIS,
          "09\x83\x73" },
        { "UTF-8 text around tokens is kept", "yyyy\xE5\xB9\xB4M\xE6\x9C\x88", CHARSET_UTF_8,
          "2024\xE5\xB9\xB4" "3\xE6\x9C\x88" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(formatCalendarTime(c.format, { 2024, 3, 5, 7, 8, 9 }, c.charset), c.expected);
    }
}

TEST_F(TimeTest, LocalTimeTakesTheSecondsAsUnsigned)
{
    int year, month, day, hour, minute, second;
    getLocalTime(year, month, day, hour, minute, second, static_cast<uint32_t>(kMarchFifth));
    EXPECT_EQ((std::array { year, month, day, hour, minute, second }), (std::array { 2024, 3, 5, 7, 8, 9 }));
    // The last second a u32 holds lies in 2106, not before 1970.
    getLocalTime(year, month, day, hour, minute, second, 0xFFFFFFFFu);
    // 0xFFFFFFFF seconds is 06:28:15 UTC on 2106-02-07, and nine more hours give 15:28:15. Read as
    // signed it would be -1, one second before 1970.
    EXPECT_EQ((std::array { year, month, day, hour, minute, second }), (std::array { 2106, 2, 7, 15, 28, 15 }));
}

TEST_F(TimeTest, FileUpdateTimeReadsASaveFileIntoAVariable)
{
    CTempFolder save;
    const std::filesystem::path file = save.write("save01.dat", "x");
    const auto written = std::chrono::sys_seconds(std::chrono::seconds(kMarchFifth));
    // The epoch of file_clock is left to the implementation, so the Unix time has to be converted,
    // not just cast.
    std::filesystem::last_write_time(file, std::chrono::file_clock::from_sys(written));
    CDynamicVariables::getInstance()->set("SaveDataPath", save.path().string());

    CQuorvelVariables variables;
    variables.charset = CHARSET_SHIFT_JIS;
    // The result is an error flag: false means the file was found and the variable written, true
    // that it was not.
    EXPECT_FALSE(variables.setFileUpdateTime("g.time", "SAVE01.DAT", "yy-M-d h:m:s"))
        << "save names are found ignoring case";
    EXPECT_EQ(variables.getString("g.time"), "24-3-5 7:8:9");
    EXPECT_FALSE(variables.globalsDirty) << "set directly, without marking the globals";
    EXPECT_FALSE(variables.setFileUpdateTime("t.time", "save01.dat", ""));
    EXPECT_EQ(variables.getString("t.time"), "2024/03/05 07:08:09");

    // Seeded first, so that a failed lookup which cleared the variable would show.
    variables.setString("t.missing", "untouched");
    EXPECT_TRUE(variables.setFileUpdateTime("t.missing", "missing.dat", ""));
    EXPECT_EQ(variables.getString("t.missing"), "untouched");
    // The instance is shared by the whole process, so SaveDataPath must not outlive the temporary
    // folder it names.
    CDynamicVariables::releaseInstance();
}

} // namespace
} // namespace quorvel
