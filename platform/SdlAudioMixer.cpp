// The mixer's output through an SDL audio device.
#include "platform/SoundMixer.h"

#include <SDL.h>

namespace quorvel {

namespace {

// About 10 ms at 48 kHz per callback: short enough that a refill made by the frame is heard soon.
constexpr Uint16 deviceFrames = 512;

} // namespace

bool CSoundMixer::openDevice()
{
    const auto tryOpen = [this]() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        SDL_AudioSpec want {};
        want.freq = static_cast<int>(outputRate);
        want.format = AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(outputChannels);
        want.samples = deviceFrames;
        want.callback = &CSoundMixer::deviceCallback;
        want.userdata = this;
        SDL_AudioSpec have {};
        // No changes allowed: SDL converts for the hardware, so the callback always sees this format.
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        return true;
    };
    if (!tryOpen()) {
        // No sound card (a server, a container): the dummy driver consumes the stream at the real
        // pace, so buffers advance, sounds end and scripts waiting for them go on.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        const bool opened = tryOpen();
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        if (!opened)
            return false;
        standIn = true;
    }
    const char* name = SDL_GetCurrentAudioDriver();
    driverName = name ? name : "";
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void CSoundMixer::closeDevice()
{
    if (device == 0)
        return;
    // Waits for a running callback, so the mixer outlives every use by the device thread.
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void CSoundMixer::deviceCallback(void* mixer, uint8_t* stream, int length)
{
    const uint32_t frames = static_cast<uint32_t>(length) / (sizeof(float) * outputChannels);
    static_cast<CSoundMixer*>(mixer)->mix(reinterpret_cast<float*>(stream), frames);
}

} // namespace quorvel
