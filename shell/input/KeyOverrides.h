// Lua's own answers to key queries, key by key: a script may say what a key reads as for the rest of
// the frame. The program's input and the headless runner's keep them in this one table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace quorvel {

class CKeyOverrides {
public:
    // The query an answer is for: the bits of an override's status.
    enum QUERY : int32_t {
        QUERY_PUSH = 0x02,
        QUERY_DOWN = 0x04,
        QUERY_DOWN_EDGE = 0x08,
        QUERY_UP_EDGE = 0x10,
        QUERY_DECIDE = 0x20,
    };
    // Keys 0 to 319: the virtual keys and the pseudo keys of wheel, touch and joystick.
    static constexpr int KEY_COUNT = 320;

    // A status of -1 clears the key's override; a key of -1 sets every key. True when the key is
    // neither -1 nor 0 to 319 (nothing is changed then).
    bool set(int key, int status);
    // Every override gone: they hold until the next frame's input is read.
    void clear() { entries.fill(0); }
    // The override's answer to the query, or nothing when the key has none.
    std::optional<bool> answer(int key, QUERY query) const;

private:
    // Bit 0 marks an entry set; the others are the answers.
    static constexpr int32_t SET = 0x01;
    std::array<int32_t, KEY_COUNT> entries {};
};

} // namespace quorvel
