/*
 * Opens the stream as a CWave and hands it out through the ISound interface.
 */
#include "shell/sound/WaveLoader.h"

#include "shell/sound/Wave.h"

namespace quorvel {

void CWaveLoader::getExtensions(std::vector<std::string>& out) const
{
    out.clear();
    out.push_back("wav");
    out.push_back("WAV");
}

bool CWaveLoader::load(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> stream)
{
    auto sound = std::make_shared<CWave>();
    // True means failure, such as a file that is not integer PCM.
    if (sound->open(std::move(stream))) {
        out.reset();
        return true;
    }
    out = std::move(sound);
    return false;
}

} // namespace quorvel
