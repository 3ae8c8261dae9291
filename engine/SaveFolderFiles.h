// Files that scripts name for writing: in the save folder, held as start-up walked it beneath the game
// folder (or the user folder) and never reached again through its path ("SaveDataPath" only shows it),
// kept inside that folder, and pictures written whole or not at all; in the game folder, names held
// beneath it.
#pragma once

#include <memory>
#include <string>

namespace quorvel {

class CFolderWall;
class ISurface;

// The game-side name of a file in the save folder; name itself when no save folder is set.
std::string saveFolderName(const std::string& name);
// Start-up: the save folder is the native name beneath base ("." for base itself), and "SaveDataPath"
// shows it as folderName. The folder is opened now, its missing folders made with makeMissing, and
// held when it exists (see openSaveFolder). With makeMissing: 0, or the system's reason the folder
// could not be made or opened (a file in its place or on its way, no right to make it).
int holdSaveFolder(std::shared_ptr<const CFolderWall> base, const std::string& name, const std::string& folderName,
                    bool makeMissing);
// The save folder, one handle for every file of one save; the names of files in it are native names
// beneath it. The folder start-up held, else walked beneath its base (its missing folders made with
// makeMissing) and held from then on; a folder that cannot be opened holds plain names only, whose
// writing then fails. An engine the program's start-up did not prepare (tests, benchmarks) opens
// "SaveDataPath" (else the current folder) by its name.
std::shared_ptr<const CFolderWall> openSaveFolder(bool makeMissing);
// The file commands and downloads take only names inside the game folder, or inside the folder a
// ":alias" stands for (the save folder). That folder is returned held (its missing folders made with
// makeMissing), with the name's native form beneath it in beneath; null when the alias is not
// registered.
std::unique_ptr<CFolderWall> gameFolderOf(const std::string& name, int charset, std::string& beneath,
                                          bool makeMissing = false);

enum class EPictureWrite { WRITTEN, OUTSIDE, TEMPORARY_NAME, FAILED };
// Encodes picture as PNG and writes it as name (charset) in the save folder (".png" added when name
// has no extension) through a temporary file that is renamed once the bytes are on the disk. OUTSIDE,
// with nothing written, when the folders of that name lead out of the save folder (whatever stands at
// the name is replaced, as by a save); TEMPORARY_NAME, with nothing written, for a name of the shape
// the write door keeps for its temporary files; FAILED when no save folder is set or the write
// failed, and the old file is then unchanged.
EPictureWrite writePngToSaveFolder(const std::shared_ptr<ISurface>& picture, const std::string& name, int charset);

} // namespace quorvel
