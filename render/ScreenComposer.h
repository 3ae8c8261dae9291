// The CPU renderer's frame as the list of layers drawn onto the screen, composed only where the frame
// differs from the last one. A layer that moved, changed, appeared or vanished marks its old and new
// rectangles; inside those the screen is cleared and every layer of the frame is composed again, in
// order, which gives the very pixels a redraw of the whole screen gives; and only they are presented.
// A layer whose pixels changed in a few places only (a rule wipe) marks those places.
// Whatever cannot be bounded (a change of the layers' order, a custom shader, a screen drawn some other
// way) marks the whole screen.
#pragma once

#include "render/BlitRegion.h"
#include "render/Surface.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel {

class ISurface;

class CScreenComposer {
public:
    // A rectangle of screen pixels, right and bottom exclusive.
    struct SArea {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        int width() const { return right - left; }
        int height() const { return bottom - top; }
        bool isEmpty() const { return right <= left || bottom <= top; }
    };

    // One layer drawn onto the screen: what it blends, where, and how.
    struct SDraw {
        // Who drew it. A layer drawn twice in a frame is matched draw by draw with the last frame.
        const void* layer = nullptr;
        std::shared_ptr<ISurface> picture;
        SBlitRegion region;
        int layerMode = 0;
        int sourceFormat = 0;
        int opacity = 255;
        int colorKey = 0;
        // The colour effects baked into the picture (negative, grey, multiplier).
        int64_t effects = 0;
        // Its pixels changed since it was last drawn, at the same place or not.
        bool changed = false;
        // Its pixels may depend on more than its own rectangle (a custom shader).
        bool unbounded = false;
        // Drawn as before but for these screen areas, whose pixels changed (a rule wipe's step).
        std::vector<SArea> changedParts;
        // A rule wipe's picture (opaque) takes its alpha from this grey rule of its size, at this
        // softness and step, as it is composed: no masked copy of it is made.
        std::shared_ptr<ISurface> rule;
        int ruleVague = 0;
        int ruleStep = 0;
    };

    explicit CScreenComposer(ISurface& screen);

    // Starts recording the layers of a frame; wholeScreen composes all of it.
    void beginFrame(bool wholeScreen);
    // Whether a layer drawing into target now hands its draw over instead of compositing it.
    bool isRecording(const ISurface* target) const { return recording && target == &screen; }
    void add(SDraw draw);
    // Ends the frame: the changed areas are cleared and composed again, and given back.
    const std::vector<SArea>& endFrame();
    // The screen was drawn or cleared some other way: the next frame (or this one, while recording)
    // is composed whole.
    void forget();
    // The areas of the frame composed last, once: true the first time after endFrame.
    bool takeChangedAreas(std::vector<SArea>& areas);

private:
    // What decides a drawn layer's pixels, kept from one frame to the next.
    struct SDrawn {
        const void* layer = nullptr;
        unsigned ordinal = 0; // the how-manieth draw of the layer in its frame
        const ISurface* picture = nullptr;
        SBlitRegion region;
        int layerMode = 0;
        int sourceFormat = 0;
        int opacity = 0;
        int colorKey = 0;
        int64_t effects = 0;
        const ISurface* rule = nullptr;
        bool sameLook(const SDrawn& other) const;
    };

    void markChanged(const SBlitRegion& region);
    void markChanged(SArea area);
    void findChangedAreas();
    void composeArea(const SArea& area);

    ISurface& screen;
    bool recording = false;
    bool wholeScreen = false;
    bool lastFrameKnown = false;
    int lastWidth = 0;
    int lastHeight = 0;
    std::vector<SDraw> draws;
    std::vector<SDrawn> drawn; // this frame's, in drawing order
    std::vector<SDrawn> lastDrawn;
    std::vector<SArea> changed;
    bool changedAreasPending = false;
    // The masked pixels of a rule wipe's rows on their way to the screen.
    CSurface ruleScratch;
};

} // namespace quorvel
