// URLs as scripts and redirects give them, split into host, port and request target.
#include "net/Url.h"

#include "core/Charset.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Checks how CUrl takes a URL apart and how it normalises a path under a given charset. Each test
// runs a table of inputs through the same checks, with a trace naming the failing row. Parts are
// compared even for refused URLs, because the split still yields a host and target when isValid()
// is false.
TEST(Url, SplitsHostPortAndTarget)
{
    struct Case {
        const char* why;
        std::string url;
        std::string host;
        // 0 stands both for no port given and for one that was refused; only valid tells them
        // apart.
        int port;
        // Path and query together, without the fragment, which keeps its own # in the next field.
        std::string target;
        std::string fragment;
        bool valid;
    };
    const Case cases[] = {
        { "bracketed IPv6 with a port, dot segments, query and fragment",
          "http://[::1]:8080/a/./b/../c?x=1&y=#frag", "::1", 8080, "/a/c?x=1&y=", "#frag", true },
        { "a host alone requests the root", "http://example.test", "example.test", 0, "", "", true },
        { "a one-segment path keeps its slash", "http://h/page", "h", 0, "/page", "", true },
        { "a leading .. loses that segment", "http://h/../x/y", "h", 0, "x/y", "", true },
        { "a # inside the query is the fragment only when it is the last #", "http://h/p?q=#a#b", "h", 0, "/p?q=#a",
          "#b", true },
        { "a fragment without a query", "http://h/p#top", "h", 0, "/p", "#top", true },
        { "a query right behind the host", "http://h:81?x=1", "h", 81, "?x=1", "", true },
        { "user and password are not the host", "http://user:pw@h:8000/p", "h", 8000, "/p", "", true },
        { "no scheme", "h:1/p", "h", 1, "/p", "", true },
        { "a path without a host (a relative redirect)", "/other/./p", "", 0, "/other/p", "", true },
        { "empty segments stay as a lone separator", "http://h//a", "h", 0, "//a", "", true },
        { "the largest port", "http://h:65535/", "h", 65535, "/", "", true },
        { "a port past 65535 is refused", "http://h:65536/", "h", 0, "/", "", false },
        { "a port that is not a number is refused", "http://h:8o/", "h", 0, "/", "", false },
        { "a line break is refused", "http://h/a\r\nX: y", "h", 0, "/a\r\nX: y", "", false },
        { "text after the IPv6 bracket that is no port is refused", "http://[::1]x/", "::1", 0, "/", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CUrl url(c.url);
        EXPECT_EQ(url.getHost(), c.host);
        EXPECT_EQ(url.getPort(), c.port);
        EXPECT_EQ(url.getRequestPath(), c.target);
        EXPECT_EQ(url.getFragment(), c.fragment);
        EXPECT_EQ(url.isValid(), c.valid);
    }
}

TEST(Url, AMultibyteTrailByteIsNeverASeparator)
{
    // Shift_JIS 0x95 0x5C: a trail byte equal to the backslash, which separates segments elsewhere.
    const std::string sjisName = "\x95\x5C";
    struct Case {
        int charset;
        std::string path;
        std::string normalised;
    };
    // In the first row the two bytes are one segment, which .. removes whole. In the UTF-8 row the
    // backslash does separate: .. removes only y, and the backslash before it stays in the result.
    const Case cases[] = {
        { CHARSET_SHIFT_JIS, "/a/" + sjisName + "/../b", "/a/b" },
        { CHARSET_SHIFT_JIS, "/" + sjisName + "/./c", "/" + sjisName + "/c" },
        { CHARSET_UTF_8, "/x\\y/../z", "/x\\z" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CUrl::normalizePath(c.path, c.charset), c.normalised);
    }
    // The constructor is given no charset and goes by this global, so it is set before the URL is
    // built and put back for the tests that follow.
    const int saved = currentCharset;
    currentCharset = CHARSET_SHIFT_JIS;
    // The name and .. cancel out to the root; splitting at the trail byte would leave part of the
    // name behind.
    EXPECT_EQ(CUrl("http://h/" + sjisName + "/..").getRequestPath(), "/");
    currentCharset = saved;
}

} // namespace
} // namespace quorvel
