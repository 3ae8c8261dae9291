// The SDL joystick service on a virtual device: axes scaled to -1000..1000, hats as angles, and an
// unplugged device reported as gone. SDL gives a virtual axis a resting value of 0 when it is
// opened, so the rebasing of triggers, which rest at full minus, is shown on the scale alone.
#include "platform/Joystick.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

class SdlJoystickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // Eight axes, 32 buttons, two hats; no real device is expected on a test machine.
        index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 8, 32, 2);
        ASSERT_GE(index, 0) << SDL_GetError();
        ASSERT_EQ(SDL_NumJoysticks(), 1) << "another joystick is attached; the first one would be read";
        device = SDL_JoystickOpen(index);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        if (device)
            SDL_JoystickClose(device);
        if (index >= 0 && SDL_NumJoysticks() > 0)
            SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    int index = -1;
    SDL_Joystick* device = nullptr;
};

TEST_F(SdlJoystickTest, AxesHatsAndButtonsInTheReadingsShape)
{
    std::unique_ptr<IJoystick> joystick = openFirstJoystick();
    ASSERT_NE(joystick, nullptr);
    JOYSTATE state;
    ASSERT_EQ(joystick->read(state), IJoystick::READ_OK);
    EXPECT_EQ(state.lX, 0);

    struct Case {
        int axis;
        Sint16 raw;
        int32_t JOYSTATE::*field;
        int32_t expected;
    } cases[] = {
        { 0, 32767, &JOYSTATE::lX, 1000 },
        { 0, -32768, &JOYSTATE::lX, -1000 },
        { 1, -16384, &JOYSTATE::lY, -500 },
        { 1, -16351, &JOYSTATE::lY, -499 },
        { 2, 32767, &JOYSTATE::lZ, 1000 },
        { 3, 16384, &JOYSTATE::lRx, 500 },
        { 5, -32767, &JOYSTATE::lRz, -1000 },
    };
    for (const Case& row : cases) {
        SDL_JoystickSetVirtualAxis(device, row.axis, row.raw);
        ASSERT_EQ(joystick->read(state), IJoystick::READ_OK);
        EXPECT_EQ(state.*row.field, row.expected) << "axis " << row.axis << " at " << row.raw;
    }
    SDL_JoystickSetVirtualAxis(device, 6, -20000);
    SDL_JoystickSetVirtualAxis(device, 7, 20000);
    joystick->read(state);
    EXPECT_EQ(state.rglSlider[0], -20000 * 1000 / 32767) << "axes past the sixth are the sliders";
    EXPECT_EQ(state.rglSlider[1], 20000 * 1000 / 32767);

    struct Hat {
        Uint8 value;
        uint32_t angle;
    } hats[] = {
        { SDL_HAT_CENTERED, 0xFFFFFFFF }, { SDL_HAT_UP, 0 }, { SDL_HAT_RIGHTUP, 4500 }, { SDL_HAT_RIGHT, 9000 },
        { SDL_HAT_RIGHTDOWN, 13500 }, { SDL_HAT_DOWN, 18000 }, { SDL_HAT_LEFTDOWN, 22500 }, { SDL_HAT_LEFT, 27000 },
        { SDL_HAT_LEFTUP, 31500 },
    };
    for (const Hat& hat : hats) {
        SDL_JoystickSetVirtualHat(device, 1, hat.value);
        joystick->read(state);
        EXPECT_EQ(state.rgdwPOV[1], hat.angle) << int(hat.value);
        EXPECT_EQ(state.rgdwPOV[2], 0xFFFFFFFFu) << "a hat the device lacks is centred";
    }

    SDL_JoystickSetVirtualButton(device, 31, SDL_PRESSED);
    joystick->read(state);
    EXPECT_EQ(state.rgbButtons[31], 0x80);
    EXPECT_EQ(state.rgbButtons[0], 0);

    SDL_JoystickClose(device);
    device = nullptr;
    SDL_JoystickDetachVirtual(index);
    index = -1;
    EXPECT_EQ(joystick->read(state), IJoystick::READ_UNPLUGGED);
}

TEST(JoystickAxisScale, CentredAxesAndTriggers)
{
    struct Case {
        int16_t raw;
        bool trigger;
        int32_t expected;
    } cases[] = {
        { 0, false, 0 }, { 32767, false, 1000 }, { -32768, false, -1000 }, { -16384, false, -500 },
        { -16351, false, -499 },
        { -32768, true, 0 },     // a released trigger holds no key down
        { 0, true, 500 },        // half pulled is the threshold
        { 32767, true, 1000 },
    };
    for (const Case& row : cases)
        EXPECT_EQ(scaleJoystickAxis(row.raw, row.trigger), row.expected) << row.raw << (row.trigger ? " trigger" : "");
}

TEST_F(SdlJoystickTest, NoDeviceNoJoystick)
{
    SDL_JoystickClose(device);
    device = nullptr;
    SDL_JoystickDetachVirtual(index);
    index = -1;
    EXPECT_EQ(openFirstJoystick(), nullptr);
}

} // namespace
} // namespace quorvel
