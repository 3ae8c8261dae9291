// The desktop's clipboard.
#pragma once

#include <string>

namespace quorvel {

// The clipboard's text becomes utf8Text, up to its first NUL. A desktop without a clipboard
// ignores it; true on failure.
bool setClipboardText(const std::string& utf8Text);

} // namespace quorvel
