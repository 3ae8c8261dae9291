// A frame animation: a layer that shows one of several display objects at a time, switching by
// elapsed milliseconds, optionally looping.
#pragma once

#include "render/Layer.h"

#include <map>
#include <memory>

namespace quorvel {

class CAnimationLayer : public CLayer {
public:
    // Frames by their start time within one pass; a null object marks the end of the pass.
    using FrameMap = std::map<unsigned, std::shared_ptr<IDisplayObject>>;

    CAnimationLayer();
    CAnimationLayer(const CAnimationLayer&) = default;
    CAnimationLayer& operator=(const CAnimationLayer&) = default;
    ~CAnimationLayer() override;

    IDisplayObject* clone(bool copyState) const override;

    // The size of the first frame, whichever frame shows now.
    float getRight() const override;
    float getBottom() const override;
    float getWidth() const override;
    float getHeight() const override;
    // Advances the frame first, so that a frame change asks for a redraw even at opacity 0.
    unsigned getDirtyFlags() override;

    void onUpdate(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;
    void draw(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;

    // Starts over with frame alone at time 0, looping endlessly; the clock starts at the next
    // updateFrame.
    virtual void setFirstFrame(std::shared_ptr<IDisplayObject> frame);
    // Puts frame (null: the end of a pass) at timeMs, replacing what was there; time 0 belongs to
    // the first frame and is ignored.
    virtual void addFrame(std::shared_ptr<IDisplayObject> frame, int timeMs);
    // Whether the entry after the current one holds a frame.
    virtual bool hasNextFrame() const;
    // Passes still to repeat: -1 endless, 0 stop at the end of this pass.
    virtual void setLoopCount(int count) { loopCount = count; }
    virtual FrameMap& getFrames() { return frames; }
    // Moves to the frame the clock has reached, skipping frames and whole passes as needed.
    virtual void updateFrame();

protected:
    FrameMap frames;
    unsigned startTick = 0; // clock tick at which the current pass began
    bool started = false; // the clock starts at the first updateFrame; 0 is an ordinary tick
    unsigned currentTime = 0; // key of the frame shown now
    int loopCount = -1;

private:
    const IDisplayObject* firstFrame() const;
    // The frame shown now, shared so that it outlives its own passes even if replaced meanwhile.
    std::shared_ptr<IDisplayObject> currentFrame() const;
};

} // namespace quorvel
