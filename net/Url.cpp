/*
 * The constructor cuts the URL from left to right: scheme, authority (user info, host, port), then
 * path, query and fragment. A bad part clears valid but does not stop the parse, so callers check
 * isValid before they use the pieces. The raw path goes through normalizePath once, and
 * getRequestPath only joins the stored result and the query.
 */
#include "net/Url.h"

#include "core/Charset.h"

#include <algorithm>
#include <vector>

namespace quorvel {

CUrl::CUrl(const std::string& url) : CFileName(url)
{
    // The explicit length 3 puts the NUL into the set; without it the literal would end before
    // that byte.
    valid = url.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;

    size_t start = 0;
    const size_t schemeEnd = url.find("://");
    if (schemeEnd != std::string::npos) {
        scheme = url.substr(0, schemeEnd + 3);
        start = schemeEnd + 3;
    }
    // The authority ends where the path, the query or the fragment begins.
    const size_t authorityEnd = std::min(url.find_first_of("/?#", start), url.size());
    std::string authority = url.substr(start, authorityEnd - start);
    // The last "@" divides, so "u:p@q@host" gives the user info "u:p@q" and the host "host".
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        userInfo = authority.substr(0, at);
        authority.erase(0, at + 1);
    }
    // Brackets hold an address that has colons of its own: "[::1]:8080" gives the host "::1" and
    // the port text "8080". After the bracket only a colon may follow.
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']', 1);
        if (close == std::string::npos) {
            host = authority;
        } else {
            host = authority.substr(1, close - 1);
            if (close + 1 < authority.size()) {
                if (authority[close + 1] == ':')
                    portText = authority.substr(close + 2);
                else
                    valid = false;
            }
        }
    } else {
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos)
            portText = authority.substr(colon + 1);
    }
    // Five digits at most keep the sum below within 99999, far from overflow. An empty text, as in
    // "host:", passes and leaves port at 0.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) {
        valid = false;
    } else {
        for (char digit : portText)
            port = port * 10 + (digit - '0');
        if (port > 65535) {
            valid = false;
            port = 0;
        }
    }

    std::string rawPath;
    if (authorityEnd < url.size()) {
        const size_t question = url.find('?', authorityEnd);
        if (question != std::string::npos) {
            rawPath = url.substr(authorityEnd, question - authorityEnd);
            const size_t hash = url.rfind('#');
            if (hash != std::string::npos && hash > question) {
                query = url.substr(question, hash - question);
                fragment = url.substr(hash);
            } else {
                query = url.substr(question);
            }
        } else {
            const size_t hash = url.find('#', authorityEnd);
            rawPath = url.substr(authorityEnd, hash == std::string::npos ? std::string::npos : hash - authorityEnd);
            if (hash != std::string::npos)
                fragment = url.substr(hash);
        }
    }
    path = normalizePath(rawPath, charset);
    parse();
}

std::string CUrl::getRequestPath() const
{
    return path + query;
}

std::string CUrl::normalizePath(const std::string& path, int charset)
{
    std::string kept;
    // Where each kept segment starts in kept, so ".." can take the last one back.
    std::vector<size_t> starts;
    // Each segment is stored with the separator that ended it, so ".." removes both: "/a/../b"
    // grows to "/a/", shrinks to "/" and ends as "/b".
    auto finish = [&](const std::string& segment, const char* separator) {
        const std::string sep = separator ? std::string(1, *separator) : std::string();
        if (segment == ".")
            return;
        if (segment == "..") {
            // With nothing left to take back, ".." is simply dropped, so it cannot climb above the
            // start.
            if (!starts.empty()) {
                kept.resize(starts.back());
                starts.pop_back();
            }
            return;
        }
        starts.push_back(kept.size());
        kept += segment;
        kept += sep;
    };
    std::string segment;
    const size_t size = path.size();
    for (size_t i = 0; i < size;) {
        const size_t length = charLengthAt(path.data() + i, size - i, charset);
        // Stepping by whole characters matters in code page 932, where a trail byte can be 0x5C,
        // the backslash: 0x83 0x5C is one character and stays in its segment.
        if (length == 1 && (path[i] == '/' || path[i] == '\\')) {
            finish(segment, &path[i]);
            segment.clear();
        } else {
            segment.append(path, i, length);
        }
        i += length;
    }
    // The last segment has no separator after it; when the path ends in one, nothing is left over
    // to add.
    if (!segment.empty())
        finish(segment, nullptr);
    return kept;
}

} // namespace quorvel
