// The engine's input and key configuration, on the window's input object as the program wires
// them: overrides, touch as the left button, global capture, the default roles, the wheel, Alt+Enter,
// and the role table saved with slot saves.
#include "core/Memory.h"
#include "core/Serializer.h"
#include "engine/Quorvel.h"
#include "platform/VirtualKeys.h"
#include "shell/input/EngineInput.h"
#include "shell/input/QuorvelInput.h"
#include "tests/support/FakeWindowSystem.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorvel {
namespace {

// Answers 0 to whatever message arrives, so the window exists to own the input and be the
// foreground without reacting to anything.
LRESULT quietProc(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// Builds a fresh window system, window, window input and engine input for each test. The engine
// input wraps the same object that the tests poke directly, so a key set in the fake system or
// injected into the input is what a role question sees. Time moves by hand through now: a frame is
// one update call, and the checks after it look at that frame.
class KeyRolesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the input is constructed, so a joystick plugged into the machine running the
        // tests cannot press anything.
        setJoystickOpener([]() -> std::unique_ptr<IJoystick> { return nullptr; });
        system.registerClass("roles", &quietProc, nullptr);
        window = system.createWindow("roles", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr);
        // Without global capture, keys answer only while this window is in the foreground; the
        // capture test takes that away again.
        system.setForeground(window);
        system.setCursor(window, POINT { 10, 10 });
        input = std::make_shared<CQuorvelInput>(window);
        engineInput = std::make_unique<CEngineInput>(input, nullptr);
    }
    void TearDown() override
    {
        // The engine input shares ownership of the input, so it goes first and the second reset
        // can really release the object. The joystick opener is process-wide and is put back for
        // later tests.
        engineInput.reset();
        input.reset();
        setJoystickOpener(nullptr);
    }

    // One frame in which the given keys went down (they are let go in the frame before).
    void pressOnly(std::initializer_list<int> keys)
    {
        // Lifts every key the fake system knows, so nothing held by an earlier call leaks into the
        // new frame.
        for (int key = 0; key < 256; ++key)
            system.setKeyDown(key, false);
        // The first update sees old keys go up, and by the second they have been up for a whole
        // frame. The third update below then shows the new keys as freshly pressed and no release
        // left over from before.
        input->update(now += 16);
        input->update(now += 16);
        for (int key : keys)
            system.setKeyDown(key, true);
        input->update(now += 16);
    }

    CFakeWindowSystem system;
    // Declared after the system it refers to, so it is destroyed before it.
    CScopedWindowSystem installed { system };
    HWND window = nullptr;
    std::shared_ptr<CQuorvelInput> input;
    std::unique_ptr<CEngineInput> engineInput;
    // The frame clock handed to update. Each step adds 16, so it must only ever be advanced, as
    // the tests do with now += 16.
    uint32_t now = 1000;
};

TEST_F(KeyRolesTest, OverrideAnswersForOneFrame)
{
    // 0x0A: isPush and isDownEdge.
    EXPECT_FALSE(input->overrideKey(VK_LBUTTON, 0x0A));
    EXPECT_TRUE(input->isPush(VK_LBUTTON));
    EXPECT_TRUE(input->isDownEdge(VK_LBUTTON));
    // 0x0A is 0x08 + 0x02. It lacks 0x04, the bit that makes isDown answer below, so the override
    // leaves the button up for this question.
    EXPECT_FALSE(input->isDown(VK_LBUTTON));
    EXPECT_FALSE(input->isDecide(VK_LBUTTON));
    input->update(now += 16);
    EXPECT_FALSE(input->isPush(VK_LBUTTON)) << "the update clears every override";

    EXPECT_FALSE(input->overrideKey(-1, 0x04));
    EXPECT_TRUE(input->isDown(300)) << "key -1 sets all 320 keys, the joystick ones too";
    EXPECT_FALSE(input->overrideKey('A', -1));
    EXPECT_FALSE(input->isDown('A')) << "status -1 clears the key's override";
    // A true return means refused. Valid keys run from 0 to 319, with -1 as the wildcard, so 320
    // and -2 are the nearest values outside on either side.
    EXPECT_TRUE(input->overrideKey(320, 0x04));
    EXPECT_TRUE(input->overrideKey(-2, 0x04));
}

TEST_F(KeyRolesTest, OneFingerTouchIsTheLeftButton)
{
    EXPECT_FALSE(input->isDown(VK_LBUTTON));
    input->injectKey(CInput::PSEUDO_KEY_TOUCH_1, true);
    // An injected key shows from the next update on.
    input->update(now += 16);
    EXPECT_TRUE(input->isDown(VK_LBUTTON)) << "key 138 held answers for key 1";
    EXPECT_FALSE(input->isDown(VK_RBUTTON));
}

TEST_F(KeyRolesTest, GlobalCaptureAnswersInTheBackground)
{
    system.setForeground(nullptr);
    pressOnly({ 'Q' });
    EXPECT_FALSE(input->isDown('Q'));
    // No update lies between the two checks, so capture has to take effect on the frame that was
    // already read.
    input->setUseGlobalCapture(true);
    EXPECT_TRUE(input->isDown('Q'));
}

TEST_F(KeyRolesTest, DefaultRoles)
{
    // Left as constructed, so the checks below run against the built-in table.
    CQuorvel::CQuorvelKeyConfig config;
    struct Case {
        const char* why;
        int key;
    } advance[] = {
        { "a left click", VK_LBUTTON },
        { "Enter", VK_RETURN },
    };
    // A fresh press for each row, so Enter is not tested with the click still held.
    for (const Case& row : advance) {
        pressOnly({ row.key });
        EXPECT_TRUE(config.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_ADVANCE)) << row.why;
        EXPECT_FALSE(config.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_MENU)) << row.why;
    }

    pressOnly({});
    // Given after the last update in pressOnly and asked about before the next one, because an
    // update drops a notch nobody used.
    input->wheel(false);
    EXPECT_TRUE(config.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_ADVANCE)) << "a wheel notch down";

    // A click and a notch down in one frame: the wheel is tested first, so the role the click fires
    // uses up the notch too, and the newer-page role that lists it stays quiet.
    pressOnly({ VK_LBUTTON });
    input->wheel(false);
    EXPECT_TRUE(config.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_ADVANCE));
    EXPECT_FALSE(config.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_BACKLOG_SCROLL_2))
        << "the notch went with the click";

    // A one-finger tap decides on release.
    input->injectKey(CInput::PSEUDO_KEY_TOUCH_1, true);
    // Press and release are both injected before any update, yet they come out one per frame: the
    // first update shows the finger down, the second shows it lifted. A tap shorter than a frame
    // is therefore not lost.
    input->injectKey(CInput::PSEUDO_KEY_TOUCH_1, false);
    input->setReleaseTriggeredKeys({ CInput::PSEUDO_KEY_TOUCH_1 });
    input->update(now += 16);
    EXPECT_FALSE(config.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_ADVANCE)) << "not while the finger is down";
    input->update(now += 16);
    EXPECT_TRUE(config.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_ADVANCE)) << "when it is lifted";

    // One notch up serves the first role tested that has it, and only that one.
    const int wheelUpRoles[] = { 4, 5, 7, 10, 11, 13 };
    // Each role gets a turn at being asked first. With first = 5, role 5 fires, and then 4, 5, 7,
    // 10, 11 and 13 are all refused, role 5's own second question included.
    for (int first : wheelUpRoles) {
        pressOnly({});
        input->wheel(true);
        EXPECT_TRUE(config.isRoleTriggered(*engineInput, first)) << "role " << first;
        for (int other : wheelUpRoles)
            EXPECT_FALSE(config.isRoleTriggered(*engineInput, other)) << "the notch was used by role " << first;
    }
    pressOnly({});
    input->wheel(true);
    // The default advance role takes the notch down but not the notch up.
    EXPECT_FALSE(config.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_ADVANCE));

    pressOnly({ VK_LCONTROL });
    EXPECT_TRUE(config.isControlSkipHeld(*engineInput));
    // A second frame with Control still held: the press is no longer new, which is what separates
    // the two questions below.
    input->update(now += 16);
    EXPECT_TRUE(config.isControlSkipHeld(*engineInput)) << "held, not decided";
    EXPECT_FALSE(config.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_CONTROLSKIP));
}

TEST_F(KeyRolesTest, AltEnterBelongsToFullScreen)
{
    CQuorvel::CQuorvelKeyConfig config;
    pressOnly({ VK_LMENU, VK_RETURN, VK_LBUTTON });
    EXPECT_FALSE(config.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_ADVANCE))
        << "not even the left button triggers a role holding Enter while Alt+Enter decides";
    EXPECT_FALSE(config.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_SHOW)) << "role 4 holds Enter too";
    EXPECT_FALSE(config.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_MENU)) << "Escape, right button, two fingers: none of them";
    // The same click with Alt and Enter let go: the block belongs to the frame of the combination
    // and does not linger.
    pressOnly({ VK_LBUTTON });
    EXPECT_TRUE(config.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_ADVANCE));
}

std::shared_ptr<CMemory> saveOf(const CQuorvel::CQuorvelKeyConfig& config)
{
    CSerializer writer;
    writer.write(uint32_t { 1 }, 1); // as in a slot save, the record is never the archive's first field
    writer.write(config, 65);
    return writer.finish();
}

void restoreInto(CQuorvel::CQuorvelKeyConfig& config, std::shared_ptr<CMemory> bytes)
{
    CSerializer reader;
    reader.beginReadCurrentLayout(std::move(bytes));
    uint32_t lead = 0;
    // The leading field has to be read under the tag and in the order saveOf wrote it, before the
    // table under tag 65.
    reader.read(lead, 1);
    reader.read(config, 65);
}

TEST_F(KeyRolesTest, ConfiguredRoleTravelsWithASlotSave)
{
    CQuorvel::CQuorvelKeyConfig config;
    // Clearing empties the key set and also drops the role's wheel flags, which are kept apart
    // from the keys. Adding Enter afterwards leaves Enter as the sole trigger.
    config.clearRole(CQuorvel::CQuorvelKeyConfig::KEY_ROLE_ADVANCE);
    config.addKey(CQuorvel::CQuorvelKeyConfig::KEY_ROLE_ADVANCE, VK_RETURN);
    pressOnly({});
    input->wheel(false);
    EXPECT_FALSE(config.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_ADVANCE)) << "the tag dropped wheel down";
    EXPECT_TRUE(input->isDown(CInput::PSEUDO_KEY_WHEEL_DOWN)) << "so the notch is still there for whoever asks next";

    std::shared_ptr<CMemory> save = saveOf(config);
    CQuorvel::CQuorvelKeyConfig restored; // a restore starts from the defaults
    restoreInto(restored, save);
    EXPECT_EQ(restored.getRoleKeys(), config.getRoleKeys());
    pressOnly({ VK_LBUTTON });
    // The notch left unused above is gone by now. Otherwise the restored default wheel flag would
    // fire the role here.
    EXPECT_FALSE(restored.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_ADVANCE));
    pressOnly({ VK_RETURN });
    EXPECT_TRUE(restored.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_ADVANCE));
    pressOnly({});
    input->wheel(false);
    EXPECT_TRUE(restored.isRoleTriggered(*engineInput, CQuorvel::CQuorvelKeyConfig::KEY_ROLE_ADVANCE))
        << "the wheel flags are not saved: the default one is back";
}

TEST_F(KeyRolesTest, SavedTableReadsBoundedAndWholeOrNotAtAll)
{
    CQuorvel::CQuorvelKeyConfig defaults;
    // Raw archives are positional: the bytes are the field's body itself.
    auto read = [](std::vector<int32_t> words) {
        // Four bytes per word, so a row of eight words makes a 32-byte archive.
        auto bytes = std::make_shared<CMemory>(words.data(), static_cast<uint32_t>(words.size() * 4));
        CSerializer reader;
        reader.setRaw(true);
        reader.beginReadCurrentLayout(bytes);
        // Starts from the defaults, so a read that is refused shows up as the default table and
        // not as an empty one.
        CQuorvel::CQuorvelKeyConfig config;
        config.deserialize(reader);
        return config.getRoleKeys();
    };
    // The words are a role count, then for each role its number, its key count and its keys. In
    // the first row 2 announces two roles: 0, 1, 13 gives role 0 the key 13, and 5, 2, 38, 40
    // gives role 5 the keys 38 and 40.
    struct Case {
        const char* why;
        std::vector<int32_t> words;
        std::map<int, std::set<int>> expected;
    } cases[] = {
        { "two roles", { 2, 0, 1, 13, 5, 2, 38, 40 }, { { 0, { 13 } }, { 5, { 38, 40 } } } },
        { "a role that occurs twice keeps its first set", { 2, 3, 1, 32, 3, 1, 65 }, { { 3, { 32 } } } },
        { "no roles at all", { 0 }, {} },
        { "a key count beyond the bytes: the table stays as it was", { 1, 0, 0x7FFFFFFF, 13 }, defaults.getRoleKeys() },
        { "a role count beyond the bytes", { -1, 0, 1, 13 }, defaults.getRoleKeys() },
        { "cut inside a role header", { 1, 0 }, defaults.getRoleKeys() },
        { "no count", {}, defaults.getRoleKeys() },
    };
    for (const Case& row : cases)
        EXPECT_EQ(read(row.words), row.expected) << row.why;

    // An archive without the field leaves the table unchanged.
    CSerializer writer;
    // Only tag 2 is written, so the reader finds no role table.
    writer.write(int32_t { 7 }, 2);
    auto bytes = writer.finish();
    CSerializer reader;
    reader.beginReadCurrentLayout(bytes);
    CQuorvel::CQuorvelKeyConfig config;
    // Makes the table differ from the defaults; otherwise being left alone could not be told from
    // being reset.
    config.clearRole(0);
    config.deserialize(reader);
    EXPECT_TRUE(config.getRoleKeys().at(0).empty());
    // A cleared role keeps its entry with an empty set, so the number of roles does not change.
    EXPECT_EQ(config.getRoleKeys().size(), defaults.getRoleKeys().size());
}

} // namespace
} // namespace quorvel
