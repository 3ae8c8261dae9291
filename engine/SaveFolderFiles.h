// Files that scripts name for writing: in the save folder, names joined to "SaveDataPath" (never
// through the current folder, which the loading worker resolves its own names against), kept inside
// that folder, and pictures written whole or not at all; in the game folder, names held beneath it.
#pragma once

#include <memory>
#include <string>

namespace quorvel {

class CFolderWall;
class ISurface;

// The game-side name of a file in the save folder; name itself when no save folder is set.
std::string saveFolderName(const std::string& name);
// The save folder ("SaveDataPath", else the current folder), its missing folders made for writing;
// the names of files in it are native names beneath it.
std::shared_ptr<CFolderWall> openSaveFolder(int charset, bool makeMissing);
// A name (process charset) that stays inside the save folder, links followed, as the kernel walks it.
bool isInsideSaveFolder(const std::string& name);
// The file commands and downloads take only names inside the game folder, or inside the folder a
// ":alias" stands for (the save folder). That folder is returned held (its missing folders made with
// makeMissing), with the name's native form beneath it in beneath; null when the alias is not
// registered.
std::unique_ptr<CFolderWall> gameFolderOf(const std::string& name, int charset, std::string& beneath,
                                          bool makeMissing = false);
// Encodes picture as PNG and writes it as name in the save folder (".png" added when name has no
// extension) through a temporary file that is renamed once the bytes are on the disk. True on
// failure; the old file is then unchanged.
bool writePngToSaveFolder(const std::shared_ptr<ISurface>& picture, const std::string& name, int charset);

} // namespace quorvel
