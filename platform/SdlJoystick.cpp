// The joystick service on SDL.
#include "platform/Joystick.h"

#include <SDL2/SDL.h>

#include <algorithm>

namespace quorvel {

namespace {

class CSdlJoystick final : public IJoystick {
public:
    explicit CSdlJoystick(SDL_Joystick* device_)
        : device(device_)
    {
    }
    ~CSdlJoystick() override
    {
        SDL_JoystickClose(device);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    CSdlJoystick(const CSdlJoystick&) = delete;
    CSdlJoystick& operator=(const CSdlJoystick&) = delete;

    READ read(JOYSTATE& state) override
    {
        SDL_JoystickUpdate();
        if (!SDL_JoystickGetAttached(device))
            return READ_UNPLUGGED;
        // SDL numbers the axes in the order the device reports them; they fill X, Y, Z, Rx, Ry, Rz
        // and the two sliders in that order.
        int32_t* axes[8] = { &state.lX, &state.lY, &state.lZ, &state.lRx, &state.lRy, &state.lRz,
                             &state.rglSlider[0], &state.rglSlider[1] };
        int axisCount = std::min(SDL_JoystickNumAxes(device), 8);
        for (int i = 0; i < 8; ++i)
            *axes[i] = i < axisCount ? scaleAxis(i) : 0;
        int hats = std::min(SDL_JoystickNumHats(device), 4);
        for (int i = 0; i < 4; ++i)
            state.rgdwPOV[i] = i < hats ? hatAngle(SDL_JoystickGetHat(device, i)) : 0xFFFFFFFF;
        int buttons = std::min(SDL_JoystickNumButtons(device), 32);
        for (int i = 0; i < 32; ++i)
            state.rgbButtons[i] = i < buttons && SDL_JoystickGetButton(device, i) ? 0x80 : 0;
        return READ_OK;
    }

private:
    int32_t scaleAxis(int axis)
    {
        Sint16 rest = 0;
        bool trigger = SDL_JoystickGetAxisInitialState(device, axis, &rest) && rest <= -32000;
        return scaleJoystickAxis(SDL_JoystickGetAxis(device, axis), trigger);
    }

    static uint32_t hatAngle(Uint8 hat)
    {
        switch (hat) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        default: return 0xFFFFFFFF;
        }
    }

    SDL_Joystick* device;
};

std::function<std::unique_ptr<IJoystick>()> installedOpener;

std::unique_ptr<IJoystick> openSdlJoystick()
{
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return nullptr;
    SDL_Joystick* device = SDL_NumJoysticks() > 0 ? SDL_JoystickOpen(0) : nullptr;
    if (!device) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        return nullptr;
    }
    return std::make_unique<CSdlJoystick>(device);
}

} // namespace

int32_t scaleJoystickAxis(int16_t raw, bool restsAtMinimum)
{
    int32_t value = raw;
    // A trigger rests at one end of its range: rebased, it reads 0 at rest instead of sitting fully
    // deflected in the minus direction, where it would hold a key down.
    if (restsAtMinimum)
        return (value + 32768) * 1000 / 65535;
    return std::clamp(value * 1000 / 32767, -1000, 1000);
}

std::unique_ptr<IJoystick> openFirstJoystick()
{
    return installedOpener ? installedOpener() : openSdlJoystick();
}

void setJoystickOpener(std::function<std::unique_ptr<IJoystick>()> opener)
{
    installedOpener = std::move(opener);
}

} // namespace quorvel
