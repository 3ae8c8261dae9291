// The software mixer's cost: 32 looping 44.1 kHz stereo buffers resampled into 48 kHz output,
// 10 ms (480 frames) per iteration, as the device thread pulls it.
#include "platform/SoundBuffer.h"
#include "platform/SoundDevice.h"
#include "platform/SoundMixer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace quorvel;

// Setup and teardown stay outside the timed loop, so just mix() is measured. The loop calls it
// directly, which puts the cost on the benchmark's own thread.
void mixChannels(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    auto mixer = CSoundMixer::openManual();
    SoundFormat format;
    format.channels = 2;
    format.samplesPerSecond = 44100;
    format.bitsPerSample = 16;
    // 2 channels of 16 bits make 4 bytes a frame, and 44100 frames of 4 bytes make 176400 bytes a
    // second.
    format.blockAlign = 4;
    format.averageBytesPerSecond = 176400;
    std::vector<std::shared_ptr<CSoundBuffer>> buffers;
    std::shared_ptr<CSoundDevice> device;
    createSoundDevice(device);
    for (int i = 0; i < channels; ++i) {
        SoundBufferDescription description;
        description.flags = 0x181E8;
        description.bufferBytes = 2 * 176400; // the players' default stream of two 2-second halves
        description.format = &format;
        std::shared_ptr<CSoundBuffer> buffer;
        device->createSoundBuffer(description, buffer);
        void* region = nullptr;
        uint32_t bytes = 0;
        buffer->lock(0, description.bufferBytes, &region, &bytes, nullptr, nullptr);
        // The seed depends on the index, so buffers differ from one another but repeat from run to
        // run. The unsigned product wraps by design, and the top byte is taken because the low
        // bits of such a generator cycle quickly.
        uint32_t seed = 0x1234u + static_cast<uint32_t>(i);
        for (uint32_t b = 0; b < bytes; ++b) {
            seed = seed * 1664525u + 1013904223u;
            static_cast<uint8_t*>(region)[b] = static_cast<uint8_t>(seed >> 24);
        }
        buffer->unlock(region, bytes, nullptr, 0);
        buffer->setVolume(-600 - i * 10);
        // Over 32 channels the pan runs from -1600 to 1500 and the volume from -600 down to -910.
        buffer->setPan(i * 100 - 1600);
        buffer->play(0, 0, SOUND_PLAY_LOOPING);
        buffers.push_back(buffer);
    }
    std::vector<float> out(480 * 2);
    for (auto _ : state) {
        mixer->mix(out.data(), 480);
        benchmark::DoNotOptimize(out.data());
    }
    buffers.clear();
    mixer.reset();
    CSoundMixer::shutdown();
}
BENCHMARK(mixChannels)->Arg(1)->Arg(32)->Unit(benchmark::kMicrosecond);

} // namespace
