// Any bytes as an MJA movie: the index, then every frame shown once through the clock.
#include "fuzz/render/SmallSurface.h"
#include "movie/Mja.h"
#include "platform/Clock.h"
#include "tests/support/MemoryFile.h"

#include <cstddef>
#include <cstdint>

namespace {

// Each reading moves 40 ms on, so a few updates walk through the frames.
class CSteppingClock : public quorvel::IClock {
public:
    uint32_t milliseconds() override { return now += 40; }
    void sleep(uint32_t) override { }
    uint32_t now = 1000;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CSteppingClock clock;
    quorvel::setClock(&clock);
    quorvel::CMja mja;
    auto surface = std::make_shared<quorvel::CSmallSurface>();
    if (mja.open(surface, quorvel::memoryFile(std::string(reinterpret_cast<const char*>(data), size)), true))
        return 0;
    for (int i = 0; i < 8; ++i)
        mja.update();
    return 0;
}
