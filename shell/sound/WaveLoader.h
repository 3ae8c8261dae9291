// Makes a CWave of a RIFF WAVE file ("wav", "WAV").
#pragma once

#include "shell/sound/SoundInterfaces.h"

namespace quorvel {

class CWaveLoader : public ISoundLoader {
public:
    void getExtensions(std::vector<std::string>& out) const override;
    bool load(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> stream) override;
};

} // namespace quorvel
