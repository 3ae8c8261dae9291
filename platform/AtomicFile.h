// Replacing a file so that a crash or a full disk never leaves it half written: the bytes go to a
// temporary file beside it, reach the disk, and only then take the old file's name.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

// Writes size bytes to utf8Path (UTF-8, "/" separators) through "<path>.tmp": missing folders are
// made, the data is flushed to the disk, then renamed over the old file. True on failure, and then
// the old file is unchanged and no temporary file is left.
bool writeNativeFileAtomically(const std::string& utf8Path, const void* data, std::size_t size);

} // namespace quorvel
