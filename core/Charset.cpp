#include "core/Charset.h"

namespace quorvel {

int currentCharset = CHARSET_SHIFT_JIS;

} // namespace quorvel
