#include "text/Font.h"

#include "core/Charset.h"

namespace quorvel {

CFont::CFont()
    : charset(currentCharset)
{
}

} // namespace quorvel
