// How a native file name comes apart into the names of its folders and its last name.
#pragma once

#include <string_view>
#include <vector>

namespace quorvel {

// The components of name between its slashes. Empty ones (of "//", a leading or a trailing slash)
// are left out, so that "a//b/" is a and b, and "" and "/" have none; "." and ".." are components
// like any other. The views point into name. The loose-file lookup and the folder wall walk names
// by these, so that both take a name apart the same way.
std::vector<std::string_view> pathComponents(std::string_view name);

} // namespace quorvel
