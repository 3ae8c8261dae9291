// Ogg Vorbis files come with games and patches: open any bytes as one and decode it through, from
// the file and from the in-memory copy.
#include "fuzz/shell/SoundFileFuzzer.h"
#include "shell/sound/Vorbis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const quorvel::CFuzzScratchFile scratch(".ogg");
    std::shared_ptr<quorvel::CFile> file = scratch.open(data, size);
    if (!file)
        return 0;
    quorvel::CVorbis vorbis;
    if (vorbis.open(file))
        return 0;
    quorvel::CFuzzScratchFile::drain(vorbis);
    vorbis.loadIntoMemory();
    quorvel::CFuzzScratchFile::drain(vorbis);
    return 0;
}
