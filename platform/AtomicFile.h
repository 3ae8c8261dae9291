// Replacing a file so that a crash or a full disk never leaves it half written: the bytes go to a
// temporary file beside it, reach the disk, and only then take the old file's name.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

class CFolderWall;

// Writes size bytes to name (UTF-8, "/" separators) beneath folder through "<name>.tmp": missing
// folders are made, the data is flushed to the disk, then renamed over the old file inside the folder
// that holds both. True on failure (also for a name that leads out of folder), and then the old file
// is unchanged and no temporary file is left.
bool writeNativeFileAtomically(const CFolderWall& folder, const std::string& name, const void* data, std::size_t size);

} // namespace quorvel
