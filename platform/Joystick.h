// The joystick service: one device read as a whole state at a time, axes scaled to -1000..1000,
// hats as angles, buttons as bytes whose high bit means pressed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

struct JOYSTATE {
    int32_t lX = 0, lY = 0, lZ = 0;
    int32_t lRx = 0, lRy = 0, lRz = 0;
    int32_t rglSlider[2] = { 0, 0 };
    // Hundredths of a degree clockwise from up; 0xFFFF in the low word when centred.
    uint32_t rgdwPOV[4] = { 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF };
    uint8_t rgbButtons[32] = {};
};

class IJoystick {
public:
    enum READ : int {
        READ_OK = 0,
        READ_LOST = 1,      // the device is there but gave no reading this time
        READ_UNPLUGGED = 2, // the device has gone
    };
    virtual ~IJoystick() = default;
    virtual READ read(JOYSTATE& state) = 0;
};

// A raw axis reading (-32768..32767) on the -1000..1000 scale. An axis that rests at its minimum
// (a trigger) is rebased to read 0 at rest and 1000 fully pulled.
int32_t scaleJoystickAxis(int16_t raw, bool restsAtMinimum);

// Opens the first attached joystick; null when there is none.
std::unique_ptr<IJoystick> openFirstJoystick();

// Replaces how openFirstJoystick finds its device, for tests; an empty function restores SDL's.
void setJoystickOpener(std::function<std::unique_ptr<IJoystick>()> opener);

} // namespace quorvel
