// WAVE files come with games and patches: open any bytes as one and read it through.
#include "fuzz/shell/SoundFileFuzzer.h"
#include "shell/sound/Wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const quorvel::CFuzzScratchFile scratch(".wav");
    std::shared_ptr<quorvel::CFile> file = scratch.open(data, size);
    if (!file)
        return 0;
    quorvel::CWave wave;
    if (!wave.open(file))
        quorvel::CFuzzScratchFile::drain(wave);
    return 0;
}
