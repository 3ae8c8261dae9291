#include "core/Serializer.h"
#include "engine/Quorvel.h"

#include <utility>

namespace quorvel {

CQuorvel::CCaret::CCaret(std::string file, int index) : file(std::move(file)), index(index) { }

CQuorvel::STATUS CQuorvel::CCaret::setStatus(STATUS value)
{
    auto old = static_cast<STATUS>(status);
    previousStatus = status;
    status = value;
    return old;
}

void CQuorvel::CCaret::clearWait()
{
    deadline = 0;
    waitTime = waitText = waitTextClear = waitSound = waitVideo = false;
}

void CQuorvel::CCaret::serialize(CSerializer& serializer) const
{
    int32_t saved = status <= STATUS_WAIT ? status : previousStatus;
    int32_t savedPrevious = previousStatus;
    if (hasWaitCondition()) {
        saved = STATUS_RUN;
        savedPrevious = status;
    } else if (saved == STATUS_TRANSITION || saved == STATUS_WAIT) {
        // Nothing that a load rebuilds ends a transition or a wait without a condition (the end of a
        // sync tween or of a text entry, a deadline, which is not saved): the game goes on after the
        // tag, whose end state the load shows, instead of waiting for ever.
        savedPrevious = saved;
        saved = STATUS_RUN;
    }
    serializer.write(saved, 1);
    serializer.write(savedPrevious, 2);
    serializer.write(file, 3);
    serializer.write(static_cast<int32_t>(index), 4);
    serializer.write(queue, 6);
    serializer.write(block, 8);
}

void CQuorvel::CCaret::deserialize(CSerializer& serializer)
{
    serializer.read(status, 1);
    serializer.read(previousStatus, 2);
    serializer.read(file, 3);
    serializer.read(index, 4);
    serializer.read(queue, 6);
    serializer.read(block, 8);
    // No writer produces the deadline; a raw archive has no tags, so there it would read foreign bytes.
    if (!serializer.isRaw())
        serializer.read(deadline, 5);
}

} // namespace quorvel
