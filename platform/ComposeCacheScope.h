// libX11 reads the locale's whole compose table (half a megabyte of text for a UTF-8 locale) each
// time an X input method opens, which SDL does as its video starts: about a third of the program's
// start-up. Given a folder the user owns in XCOMPOSECACHE, libX11 keeps the parsed table there and
// maps it on later starts instead.
#pragma once

#include "platform/ScopedVariable.h"

#include <optional>
#include <string>

namespace quorvel {

// While it lives, XCOMPOSECACHE names the program's own cache folder for that table, unless the
// user has set the variable; afterwards it is unset again, so programs started later never see it.
// libX11 itself ignores the variable in programs run as root or set-id, and a folder that another
// user owns or could write.
class CComposeCacheScope {
public:
    CComposeCacheScope();
    CComposeCacheScope(const CComposeCacheScope&) = delete;
    CComposeCacheScope& operator=(const CComposeCacheScope&) = delete;

    // The user's cache folder (XDG) followed by quorvel/compose, made with mode 0700 where any
    // part of it is missing; "" when it cannot be made.
    static std::string folder();

private:
    std::optional<CScopedVariable> variable;
};

} // namespace quorvel
