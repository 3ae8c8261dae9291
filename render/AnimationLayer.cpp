/*
 * Shows one display object at a time out of a map keyed by start time, choosing it from the
 * milliseconds since the current pass began. Asking for the dirty flags, updating and drawing can
 * each advance the clock walk in updateFrame, which moves currentTime and marks the content dirty.
 * The chosen frame then receives the update or render call. The layer's measurements come from the
 * frame at time 0, so they hold still while frames change.
 */
#include "render/AnimationLayer.h"

#include "core/Time.h"

#include <algorithm>
#include <iterator>

namespace quorvel {

CAnimationLayer::CAnimationLayer()
    : CLayer(nullptr)
{
}

CAnimationLayer::~CAnimationLayer() = default;

IDisplayObject* CAnimationLayer::clone(bool copyState) const
{
    auto* copy = new CAnimationLayer();
    // The map and the clock state are copied, so each layer then advances on its own.
    if (copyState)
        *copy = *this; // the frame objects are shared
    return copy;
}

const IDisplayObject* CAnimationLayer::firstFrame() const
{
    auto first = frames.find(0);
    return first != frames.end() ? first->second.get() : nullptr;
}

std::shared_ptr<IDisplayObject> CAnimationLayer::currentFrame() const
{
    auto current = frames.find(currentTime);
    return current != frames.end() ? current->second : nullptr;
}

float CAnimationLayer::getRight() const
{
    const IDisplayObject* first = firstFrame();
    // Falling back to the left edge makes a layer without a first frame zero wide.
    return first ? first->getRight() : left;
}

float CAnimationLayer::getBottom() const
{
    const IDisplayObject* first = firstFrame();
    return first ? first->getBottom() : top;
}

float CAnimationLayer::getWidth() const
{
    const IDisplayObject* first = firstFrame();
    return first ? first->getWidth() : 0;
}

float CAnimationLayer::getHeight() const
{
    const IDisplayObject* first = firstFrame();
    return first ? first->getHeight() : 0;
}

unsigned CAnimationLayer::getDirtyFlags()
{
    // When the content is already dirty the answer cannot change, so the walk is left to the
    // coming update or draw.
    if (!(dirtyFlags & DIRTY_CONTENT))
        updateFrame();
    return dirtyFlags;
}

void CAnimationLayer::onUpdate(const CMatrix2D& world_, float alpha_, unsigned)
{
    updateFrame();
    if (std::shared_ptr<IDisplayObject> frame = currentFrame())
        frame->update(world_, alpha_);
}

void CAnimationLayer::draw(const CMatrix2D& world_, float alpha_, unsigned)
{
    updateFrame();
    if (std::shared_ptr<IDisplayObject> frame = currentFrame())
        frame->render(world_, alpha_);
}

void CAnimationLayer::setFirstFrame(std::shared_ptr<IDisplayObject> frame)
{
    frames.clear();
    frames[0] = std::move(frame);
    // Clearing started makes the next updateFrame take a fresh startTick, so time spent before
    // then does not count.
    started = false;
    startTick = 0;
    currentTime = 0;
    dirtyFlags |= DIRTY_CONTENT;
    loopCount = -1;
}

void CAnimationLayer::addFrame(std::shared_ptr<IDisplayObject> frame, int timeMs)
{
    if (timeMs != 0)
        frames[static_cast<unsigned>(timeMs)] = std::move(frame);
}

// False on the last frame before an end mark, even when the animation will loop.
bool CAnimationLayer::hasNextFrame() const
{
    auto current = frames.find(currentTime);
    if (current == frames.end())
        return false;
    auto next = std::next(current);
    return next != frames.end() && next->second;
}

void CAnimationLayer::updateFrame()
{
    unsigned now = getMilliseconds();
    if (!started) {
        started = true;
        startTick = now;
    }
    for (;;) {
        // The key is missing only when the map does not hold currentTime, as in a layer that was
        // given no frames.
        auto current = frames.find(currentTime);
        if (current == frames.end())
            return;
        auto entry = std::next(current);
        for (; entry != frames.end(); ++entry) {
            // Unsigned differences: the clock wraps.
            if (now - startTick < entry->first)
                return;
            // A frame whose time has come is taken, and the walk goes on, since a later one may be
            // due too.
            if (entry->second) {
                currentTime = entry->first;
                dirtyFlags |= DIRTY_CONTENT;
                continue;
            }
            // The end of a pass.
            if (loopCount == 0)
                return;
            if (loopCount > 0)
                --loopCount;
            dirtyFlags |= DIRTY_CONTENT;
            // Adds the pass length instead of taking now, so late calls do not make the animation
            // drift.
            startTick += entry->first;
            currentTime = 0;
            // After a long pause the passes that lie wholly in the past are skipped at once, as the
            // walk would, instead of one walk per pass (a 1 ms pass after a day would take a while).
            unsigned passLength = entry->first;
            // The end mark's key lies above another unsigned key, so passLength is at least 1.
            // With a pass of 200 and now 1050 after a start at 0, startTick is 200 here, passes is
            // 850 / 200 = 4 and startTick becomes 1000.
            unsigned passes = (now - startTick) / passLength;
            // A finite count caps the skip: with loopCount at 1, only one of those 4 passes is
            // skipped and the walk then stops at the end mark.
            if (loopCount >= 0)
                passes = std::min(passes, static_cast<unsigned>(loopCount));
            if (passes > 0) {
                startTick += passes * passLength;
                if (loopCount > 0)
                    loopCount -= static_cast<int>(passes);
            }
            // Leaves the inner walk so that the outer loop starts again from time 0 of the new
            // pass.
            break;
        }
        // The last entry was reached without an end mark: the last frame stays.
        if (entry == frames.end())
            return;
    }
}

} // namespace quorvel
