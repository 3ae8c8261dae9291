// A URL split into what the HTTP client needs: host, port and the request target (the normalised
// path and the query). Every URL is fetched with plain HTTP; the scheme is kept so that callers can
// refuse others.
#pragma once

#include "core/FileName.h"

#include <string>

namespace quorvel {

class CUrl : public CFileName {
public:
    explicit CUrl(const std::string& url);
    ~CUrl() override = default;

    // The normalised path and the query, as they go into the request line. The fragment stays
    // with the client: it is no part of a request target.
    std::string getRequestPath() const;
    const std::string& getScheme() const { return scheme; }
    const std::string& getHost() const { return host; }
    const std::string& getPortText() const { return portText; }
    const std::string& getQuery() const { return query; }
    const std::string& getFragment() const { return fragment; }
    // The port as a number; 0 when the URL names none.
    int getPort() const { return port; }
    // False for a URL that no request may be made from: a port that is not a number up to 65535, or a
    // CR, LF or NUL byte anywhere (a line break would end the request line early).
    bool isValid() const { return valid; }

    // Drops "." segments and lets ".." drop the segment before it; the slash and the backslash
    // both separate, and a trail byte of a multibyte character never does.
    static std::string normalizePath(const std::string& path, int charset);

private:
    // With its "://".
    std::string scheme;
    // Any "user:password@" before the host; kept apart so that it is never taken as the host.
    std::string userInfo;
    std::string host;
    std::string portText;
    // From "?" up to the fragment, the "?" included.
    std::string query;
    // From "#", included.
    std::string fragment;
    int port = 0;
    bool valid = true;
};

} // namespace quorvel
