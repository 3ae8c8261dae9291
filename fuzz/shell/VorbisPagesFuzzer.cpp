// The Vorbis target with every page's checksum put right, so mutated headers and audio packets
// reach the decoder instead of stopping at the container.
#include "fuzz/ContainerChecksums.h"
#include "fuzz/shell/SoundFileFuzzer.h"
#include "shell/sound/Vorbis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const quorvel::CFuzzScratchFile scratch(".ogg");
    std::string bytes(reinterpret_cast<const char*>(data), size);
    quorvel::fixOggPageChecksums(bytes);
    std::shared_ptr<quorvel::CFile> file = scratch.open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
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
