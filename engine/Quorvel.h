// The scenario engine object. So far it holds the value types the rest of the engine passes around:
// the interpreter status, the script position (CCaret) and the per-message-layer glyph and indicator
// settings. Its members and operations join as the engine is built.
#pragma once

#include "core/Point.h"
#include "core/Serializable.h"
#include "engine/ScriptBlock.h"

#include <cstdint>
#include <deque>
#include <string>

namespace quorvel {

class CSerializer;

class CQuorvel {
public:
    enum STATUS : int {
        STATUS_RUN = 0,
        STATUS_CLICK_WAIT = 1,
        STATUS_TRANSITION = 2,
        STATUS_STOP = 3,
        STATUS_WAIT = 4,
        STATUS_HIDE = 5,
        STATUS_BACKLOG = 6,
        STATUS_VIDEO = 7,
        STATUS_HTTP = 8,
        STATUS_DIALOG = 9,
        STATUS_RESERVED_10 = 10,
        STATUS_RESERVED_11 = 11,
        STATUS_RESERVED_12 = 12,
        STATUS_LOADING = 13,
        STATUS_EXIT = 14,
    };

    // A script position: file and next block, what the interpreter waits for, blocks queued to run
    // first, and the interpreter status.
    class CCaret : public ISerializable {
    public:
        CCaret() = default;
        // A jump target.
        CCaret(std::string file, int index);
        CCaret(const CCaret&) = default;
        CCaret& operator=(const CCaret&) = default;
        ~CCaret() override = default;

        // Sets the status and keeps the old one as the previous status; returns the old one. Nothing
        // else happens, so it can serve as a tween's finished callback.
        STATUS setStatus(STATUS value);
        bool hasWaitCondition() const { return waitTime || waitText || waitTextClear || waitSound || waitVideo; }

        // A caret saved inside a wait, or in a state that needs what a saved game cannot restore
        // (hide, backlog, video, HTTP, dialog, exit), is written as if it ran.
        void serialize(CSerializer& serializer) const override;
        void deserialize(CSerializer& serializer) override;

        // As stored in the engine's map of loaded files; empty for a handler's frame.
        std::string file;
        int index = 0;
        // Engine milliseconds when a timed or automatic-mode wait ends; 0 = none.
        uint32_t deadline = 0;
        bool waitTime = false;
        bool waitText = false;
        bool waitTextClear = false;
        bool waitSound = false;
        std::string waitSoundName;
        uint32_t waitSoundChannel = 0;
        bool waitVideo = false;
        std::string waitVideoLayer;
        // Run front first, before the next block of file.
        std::deque<CScriptBlock> queue;
        // The block at this position, kept by slot saves to repair a load into a changed script.
        CScriptBlock block;
        int status = STATUS_RUN;
        int previousStatus = STATUS_RUN;
    };

    // The click-wait glyph of one message layer.
    class CGlyphInfo : public ISerializable {
    public:
        CGlyphInfo() = default;
        CGlyphInfo(const CGlyphInfo&) = default;
        CGlyphInfo& operator=(const CGlyphInfo&) = default;
        ~CGlyphInfo() override = default;

        void serialize(CSerializer& serializer) const override;
        void deserialize(CSerializer& serializer) override;

        // The glyph follows the end of the text.
        bool homing = false;
        bool hasLayer = false;
        bool hasRpLayer = false;
        std::string layer;
        // Shown at the page-break wait.
        std::string rpLayer;
        // Relative to the text end when homing.
        TPoint<int> offset;
        TPoint<int> rpOffset;
    };

    // One indicator layer of one message layer (the automatic-mode and backlog icons).
    class CIconInfo : public ISerializable {
    public:
        CIconInfo() = default;
        CIconInfo(const CIconInfo&) = default;
        CIconInfo& operator=(const CIconInfo&) = default;
        ~CIconInfo() override = default;

        void serialize(CSerializer& serializer) const override;
        void deserialize(CSerializer& serializer) override;

        bool enabled = false;
        std::string layer;
    };
};

} // namespace quorvel
