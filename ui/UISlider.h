// A slider on the game screen: a track picture with a knob picture that the player drags with the
// left button along one axis. Each step of the drag reports the value under the knob, from the
// minimum at the track's start to the maximum at its end.
#pragma once

#include "render/DisplayObject.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quorvel {

class CImageLoaders;
class IGraphicsRenderer;
class ILayer;

class CUISlider : public CDisplayObject {
public:
    using Attributes = std::map<std::string, std::any>;
    using SlideCallback = std::function<void(int value)>;

    CUISlider(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> imageLoaders);
    // With copyState the copy shares the two layers and keeps the callback.
    IDisplayObject* clone(bool copyState) const override;

    // "width" (horizontal) or else "height" (vertical): only presence counts. "x", "y" (float: the
    // track's top-left), "background_path", "controller_path" (text), "var_min", "var_max",
    // "var_now" (int) and "onslide" (SlideCallback) must all be there with those types. True on
    // failure: a missing or mistyped attribute, a picture that cannot be loaded, var_min equal to
    // var_max, or a knob as long as the track or longer (nowhere to slide).
    bool setAttributes(const Attributes& attributes);

    void onUpdate(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;
    void draw(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;

    bool isVertical() const { return vertical; }
    float getTrackLength() const { return trackLength; }
    // The knob's position in the slider's coordinates.
    float getKnobLeft() const;
    float getKnobTop() const;
    bool isDragging() const { return dragging; }

private:
    std::shared_ptr<IGraphicsRenderer> renderer;
    std::shared_ptr<CImageLoaders> imageLoaders;
    bool vertical = false;
    std::shared_ptr<ILayer> background;
    std::shared_ptr<ILayer> knob;
    float trackLength = 0;
    int minimum = 0;
    int range = 0;
    SlideCallback onSlide;
    bool dragging = false;
    float lastPointer = 0;
};

} // namespace quorvel
