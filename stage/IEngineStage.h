// What the engine asks of the display root: its layer tree addressed by dotted paths, the message
// layers, the transition and the renderer's kind. The stage of the display tree implements it; tests
// of the engine alone put a fake behind it.
#pragma once

#include "core/Point.h"
#include "render/MovieFailure.h"
#include "text/TextLayer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

class IEngineStage {
public:
    virtual ~IEngineStage() = default;

    // A new empty root layer; message layers and their tweens dropped; the "backlog" message layer
    // and then the one with the empty name made, leaving the latter current; overlays removed.
    virtual void resetLayers() = 0;
    virtual void update() = 0;
    // The global tween scheduler's step.
    virtual void updateTweens(uint32_t now) = 0;

    virtual bool hasLayer(const std::string& path) = 0;
    virtual void setLayerVisible(const std::string& path, bool visible) = 0;
    virtual float getLayerAlpha(const std::string& path) = 0;
    virtual void setLayerAlpha(const std::string& path, float alpha) = 0;
    // The alpha the layer returns to when it is shown again.
    virtual float getLayerRestoreAlpha(const std::string& path) = 0;
    // Runs the layer's tweens to their ends at once.
    virtual void finishLayerTweens(const std::string& path) = 0;
    // A linear tween of the layer's alpha, kept in the layer's tween list.
    virtual void tweenLayerAlpha(const std::string& path, float from, float to, uint32_t milliseconds) = 0;

    // A homing click-wait glyph: the layer leaves the tree and follows the end of the current
    // message layer's text at offset; detaching puts it back at its path.
    virtual void attachGlyph(const std::string& path, TPoint<int> offset) = 0;
    virtual void detachGlyph(const std::string& path) = 0;

    virtual void setDragSuspended(bool suspended) = 0;
    // The current message layer's links and text tweens.
    virtual void setLinksEnabled(bool enabled) = 0;
    // Resets the text tweens and starts a window effect (the [scein] list to show the page, the
    // [sceout] list to hide it); the lists belong to the engine.
    virtual void startWindowTweens(const std::vector<CTextLayer::CTweenInfo>& tweens) = 0;
    virtual bool areTextTweensDone() = 0;
    virtual bool areClearTweensDone() = 0;
    // Shows the rest of the text at once.
    virtual void finishTextTweens() = 0;

    // The backlog on the message layer of that id; false when it has no history to show.
    virtual bool enterBacklog(const std::string& layerId) = 0;
    // One scroll step; true when it ran past the newest page.
    virtual bool scrollBacklog(bool older, bool newer) = 0;
    virtual void leaveBacklog() = 0;

    // The cover of avoid mode: a layer with that picture over everything; an empty name drops it.
    virtual void setAvoidScreen(const std::string& picture) = 0;

    virtual bool isTransitionRunning() = 0;
    // Ends the transition and shows the back pages.
    virtual void flip() = 0;
    virtual void finishTween(uint32_t tweenId) = 0;
    // Opens the full-window movie: utf8File names it, volume is in thousandths, mode chooses how it
    // is drawn. True on failure, failure then saying why as far as it is known.
    virtual bool openVideo(const std::string& utf8File, int volume, int mode, EMovieFailure& failure) = 0;
    virtual void closeVideo() = 0;
    // The full-window movie is open.
    virtual bool isVideoOpen() = 0;
    virtual bool isLayerVideoPlaying(const std::string& path) = 0;

    // The renderer in use: the software renderer has no buffers to resize and no feature level.
    virtual bool isSoftwareRenderer() = 0;
    virtual int getFeatureLevel() = 0;
    virtual void resizeBuffers() = 0;
};

} // namespace quorvel
