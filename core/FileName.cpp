/*
 * Splits a path in two passes over whole characters: the first finds where the file name starts,
 * the second the last dot from there on, so dots in folder names do not count.
 */
#include "core/FileName.h"

#include "core/Charset.h"

namespace quorvel {

CFileName::CFileName(const std::string& path)
    : path(path)
    , charset(currentCharset)
{
    // Runs before a derived constructor's body, so a class that clears backslashIsSeparator there
    // must parse again.
    parse();
}

void CFileName::parse()
{
    nameStart = 0;
    extensionStart = noExtension;
    // Trail bytes of multibyte characters (a Shift_JIS 0x5C) are never separators or dots.
    const size_t size = path.size();
    for (size_t i = 0; i < size;) {
        size_t length = charLengthAt(path.data() + i, size - i, charset);
        if (length == 1 && (path[i] == '/' || (backslashIsSeparator && path[i] == '\\')))
            nameStart = i + 1;
        i += length;
    }
    for (size_t i = nameStart; i < size;) {
        size_t length = charLengthAt(path.data() + i, size - i, charset);
        if (length == 1 && path[i] == '.')
            extensionStart = i + 1;
        i += length;
    }
}

std::string CFileName::getExtension() const
{
    return extensionStart == noExtension ? std::string() : path.substr(extensionStart);
}

std::string CFileName::getWithoutExtension() const
{
    // For "a.b/c.gz" extensionStart is 6, so the cut at 5 drops the dot too and leaves "a.b/c".
    return extensionStart == noExtension ? path : path.substr(0, extensionStart - 1);
}

} // namespace quorvel
