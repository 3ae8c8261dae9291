// Makes a CVorbis of an Ogg Vorbis file ("ogg", "OGG").
#pragma once

#include "shell/sound/SoundInterfaces.h"

namespace quorvel {

class CVorbisLoader : public ISoundLoader {
public:
    void getExtensions(std::vector<std::string>& out) const override;
    bool load(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> stream) override;
};

} // namespace quorvel
