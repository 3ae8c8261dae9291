/*
 * Maps a knob's position along a track to an integer and back. setAttributes checks the script's
 * values, loads both pictures and places the knob from var_now; onUpdate then follows the pointer,
 * moves the knob and reports the value through the callback. Both rely on the same trackLength,
 * minimum and range, so these must change together. The positions live in the two layers
 * themselves, in the slider's coordinates, and draw passes the slider's matrix on to them.
 */
#include "ui/UISlider.h"

#include "render/IGraphicsRenderer.h"
#include "render/ILayer.h"
#include "render/ISurface.h"
#include "render/ImageLoaders.h"
#include "render/PointerInput.h"

#include <cmath>

namespace quorvel {

namespace {

// The pointer form of any_cast gives null on a type mismatch instead of throwing, so a missing key
// and a wrong type look alike to the caller. The type must match exactly: an int stored under "x"
// is not read as a float.
template <class T>
const T* attribute(const CUISlider::Attributes& attributes, const char* key)
{
    auto found = attributes.find(key);
    return found == attributes.end() ? nullptr : std::any_cast<T>(&found->second);
}

} // namespace

// The layers are created through the renderer member, which must therefore be declared before
// them, and the renderer must not be null.
CUISlider::CUISlider(std::shared_ptr<IGraphicsRenderer> renderer_, std::shared_ptr<CImageLoaders> imageLoaders_)
    : renderer(std::move(renderer_))
    , imageLoaders(std::move(imageLoaders_))
    , background(renderer->createLayer())
    , knob(renderer->createLayer())
{
}

IDisplayObject* CUISlider::clone(bool copyState) const
{
    if (copyState)
        return new CUISlider(*this);
    // Without the state the new slider has empty layers of its own and ignores the pointer until
    // setAttributes succeeds.
    return new CUISlider(renderer, imageLoaders);
}

float CUISlider::getKnobLeft() const
{
    return knob->getLeft();
}

float CUISlider::getKnobTop() const
{
    return knob->getTop();
}

bool CUISlider::setAttributes(const Attributes& attributes)
{
    if (attributes.count("width"))
        vertical = false;
    else if (attributes.count("height"))
        vertical = true;
    else
        return true;
    const float* x = attribute<float>(attributes, "x");
    const float* y = attribute<float>(attributes, "y");
    const std::string* backgroundPath = attribute<std::string>(attributes, "background_path");
    const std::string* knobPath = attribute<std::string>(attributes, "controller_path");
    const int* varMin = attribute<int>(attributes, "var_min");
    const int* varMax = attribute<int>(attributes, "var_max");
    const int* varNow = attribute<int>(attributes, "var_now");
    const SlideCallback* slide = attribute<SlideCallback>(attributes, "onslide");
    if (!x || !y || !backgroundPath || !knobPath || !varMin || !varMax || !varNow || !slide)
        return true;
    // The range is taken in 64 bits: var_max - var_min of two script numbers may not fit 32.
    const long long wideRange = static_cast<long long>(*varMax) - *varMin;
    // A negative range is allowed and makes values fall along the track: var_min 100 with var_max
    // 0 gives -100. From -2000000000 to 2000000000 is 4000000000, which is refused.
    if (wideRange == 0 || wideRange > INT32_MAX || wideRange < INT32_MIN)
        return true;

    std::shared_ptr<ISurface> backgroundSurface = renderer->createSurface();
    std::shared_ptr<ISurface> knobSurface = renderer->createSurface();
    if (!backgroundSurface || !knobSurface || imageLoaders->loadFile(backgroundSurface, *backgroundPath)
        || imageLoaders->loadFile(knobSurface, *knobPath))
        return true;
    // The knob's near edge travels the track less the knob's own size: a 200 pixel track with a 20
    // pixel knob leaves 180.
    const float length = vertical ? static_cast<float>(backgroundSurface->getHeight() - knobSurface->getHeight())
                                  : static_cast<float>(backgroundSurface->getWidth() - knobSurface->getWidth());
    // A knob as long as the track has nowhere to go, and every value would divide by zero.
    if (!(length > 0))
        return true;

    // From here nothing can be refused, so a failed call leaves the old range, callback, pictures
    // and positions in place.
    minimum = *varMin;
    range = static_cast<int>(wideRange);
    onSlide = *slide;
    trackLength = length;
    background->setLeft(*x);
    background->setTop(*y);
    background->setSurface(backgroundSurface);
    knob->setSurface(knobSurface);
    // The inverse of the formula in onUpdate: with values 0 to 100 and a length of 180, var_now 25
    // puts the knob 45 along.
    const float offset = static_cast<float>(static_cast<long long>(*varNow) - minimum) * length / static_cast<float>(range);
    knob->setLeft(vertical ? *x : *x + offset);
    knob->setTop(vertical ? *y + offset : *y);
    addDirtyFlags(DIRTY_CONTENT);
    return false;
}

void CUISlider::onUpdate(const CMatrix2D& worldMatrix, float, unsigned)
{
    IPointerInput* pointer = currentPointerInput();
    if (!pointer || !pointer->isDown(1)) {
        dragging = false;
        return;
    }
    if (!background->getSurface() || !knob->getSurface())
        return;
    const TPoint<int>& pixel = pointer->getCursorPixel();
    // The half pixel aims at the pixel's centre. The inverse matrix brings the point into the
    // coordinates in which the layers are placed.
    TPoint<float> p = worldMatrix.getInverse().transformPoint(static_cast<float>(pixel.x) + 0.5f,
                                                              static_cast<float>(pixel.y) + 0.5f);
    // The pointer holds the knob at its centre.
    const float knobWidth = static_cast<float>(knob->getSurface()->getWidth());
    const float knobHeight = static_cast<float>(knob->getSurface()->getHeight());
    if (vertical)
        p.y -= knobHeight / 2;
    else
        p.x -= knobWidth / 2;

    if (dragging) {
        const float coordinate = vertical ? p.y : p.x;
        // A pointer held still along the slide axis reports nothing; movement across the axis does
        // not count.
        if (coordinate == lastPointer)
            return;
        lastPointer = coordinate;
        const float start = vertical ? background->getTop() : background->getLeft();
        // Past either end the knob stays at that end, and the value at var_min or var_max.
        float knobStart = coordinate;
        // Written as a negation so that a NaN coordinate also lands at the start.
        if (!(coordinate >= start))
            knobStart = start;
        else if (coordinate >= start + trackLength)
            knobStart = start + trackLength;
        if (vertical)
            knob->setTop(knobStart);
        else
            knob->setLeft(knobStart);
        addDirtyFlags(DIRTY_CONTENT);
        // The cast drops the fraction, which rounds towards var_min whichever sign the range has:
        // 46 of 180 over 0 to 100 is 25.6 and reports 25. The knob has already moved when the
        // callback runs.
        const int value = minimum + static_cast<int>(static_cast<float>(range) * (knobStart - start) / trackLength);
        if (onSlide)
            onSlide(value);
        return;
    }
    // The press only starts the drag; the knob first moves on a later update with the button still
    // down. From then on the pointer may leave the track without ending the drag.
    if (pointer->isDownEdge(1)) {
        const float left = background->getLeft();
        const float top = background->getTop();
        const float right = left + static_cast<float>(background->getSurface()->getWidth());
        const float bottom = top + static_cast<float>(background->getSurface()->getHeight());
        if (p.x >= left && p.x <= right && p.y >= top && p.y <= bottom) {
            dragging = true;
            // The first move after the press is a step even when it lands where the last drag ended.
            lastPointer = std::nanf("");
        }
    }
}

void CUISlider::draw(const CMatrix2D& worldMatrix, float alpha, unsigned)
{
    // The track goes first so that the knob lies over it.
    background->render(worldMatrix, alpha);
    knob->render(worldMatrix, alpha);
}

} // namespace quorvel
