/*
 * Opens the stream as a CVorbis and hands it out through the ISound interface.
 */
#include "shell/sound/VorbisLoader.h"

#include "shell/sound/Vorbis.h"

namespace quorvel {

void CVorbisLoader::getExtensions(std::vector<std::string>& out) const
{
    out.clear();
    out.push_back("ogg");
    out.push_back("OGG");
}

bool CVorbisLoader::load(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> stream)
{
    auto sound = std::make_shared<CVorbis>();
    // True means failure, here as in open: out is then null.
    if (sound->open(std::move(stream))) {
        out.reset();
        return true;
    }
    out = std::move(sound);
    return false;
}

} // namespace quorvel
