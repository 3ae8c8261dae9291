// The engine's stage seam for tests: a flat table of layers by path, and a record of what the engine
// asked of the display.
#pragma once

#include "stage/IEngineStage.h"

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorvel {

// Stands in for the display with a map of layer states keyed by path, plus counters and flags.
// Time does not move anything here: a tween is only noted when it starts, and its end value
// arrives when finishLayerTweens is called. Flags such as textTweensDone, transitionRunning and
// backlogAtNewest are set by the test to steer the engine's waits, and some of the engine's own
// calls change them as well.
class CFakeEngineStage final : public IEngineStage {
public:
    struct CLayerState {
        bool visible = false;
        float alpha = 255;
        float restoreAlpha = 255;
        // A running alpha tween: from, to. finishLayerTweens jumps to its end.
        bool tweening = false;
        // Recorded for tests to compare; starting a tween does not set alpha to it.
        float tweenFrom = 0;
        float tweenTo = 0;
        // The length of the tween in milliseconds, unlike the stage's own tweenTime, which holds
        // the last time passed to updateTweens.
        uint32_t tweenTime = 0;
        bool glyphAttached = false;
        TPoint<int> glyphOffset;
    };

    void resetLayers() override
    {
        layers.clear();
        ++layerResets;
    }
    void update() override { ++updates; }
    // Running tweens stay as they are; only the time is noted.
    void updateTweens(uint32_t now) override { tweenTime = now; }
    bool hasLayer(const std::string& path) override { return layers.count(path) != 0; }
    void setLayerVisible(const std::string& path, bool visible) override { layers[path].visible = visible; }
    // Reading counts as use: operator[] makes a missing layer with the default alpha of 255, and
    // hasLayer is true for that path from then on.
    float getLayerAlpha(const std::string& path) override { return layers[path].alpha; }
    void setLayerAlpha(const std::string& path, float alpha) override { layers[path].alpha = alpha; }
    float getLayerRestoreAlpha(const std::string& path) override { return layers[path].restoreAlpha; }
    void finishLayerTweens(const std::string& path) override
    {
        CLayerState& layer = layers[path];
        // Without a running tween the alpha stays as it is. After a tween from 255 to 0 it becomes
        // 0 here, having stayed at its earlier value until now.
        if (layer.tweening)
            layer.alpha = layer.tweenTo;
        layer.tweening = false;
    }
    void tweenLayerAlpha(const std::string& path, float from, float to, uint32_t milliseconds) override
    {
        CLayerState& layer = layers[path];
        layer.tweening = true;
        layer.tweenFrom = from;
        layer.tweenTo = to;
        layer.tweenTime = milliseconds;
    }
    void attachGlyph(const std::string& path, TPoint<int> offset) override
    {
        layers[path].glyphAttached = true;
        layers[path].glyphOffset = offset;
        // Attaching also shows the layer, and detachGlyph hides it again.
        layers[path].visible = true;
    }
    void detachGlyph(const std::string& path) override
    {
        // Looked up with find so that detaching from an unknown path does not create a layer.
        auto layer = layers.find(path);
        if (layer != layers.end()) {
            layer->second.glyphAttached = false;
            layer->second.visible = false;
        }
    }
    void setDragSuspended(bool suspended) override { dragSuspended = suspended; }
    void setLinksEnabled(bool enabled) override { linksEnabled = enabled; }
    void startWindowTweens(const std::vector<CTextLayer::CTweenInfo>& tweens) override
    {
        windowTweens.push_back(tweens);
    }
    bool areTextTweensDone() override { return textTweensDone; }
    bool areClearTweensDone() override { return clearTweensDone; }
    void finishTextTweens() override
    {
        // Sets the flag that areTextTweensDone reports, so an engine waiting on the text can go
        // on.
        textTweensDone = true;
        ++textFinishes;
    }
    bool enterBacklog(const std::string& layerId) override
    {
        // Noted even when backlogHasHistory is false and the call reports that there is nothing to
        // enter.
        backlogLayer = layerId;
        return backlogHasHistory;
    }
    // True only for a step towards newer text while already at the newest; older is not looked at.
    bool scrollBacklog(bool older, bool newer) override { return newer && backlogAtNewest; }
    void leaveBacklog() override { backlogLayer.clear(); }
    void setAvoidScreen(const std::string& picture) override { avoidScreen = picture; }
    bool isTransitionRunning() override { return transitionRunning; }
    void flip() override
    {
        // Ends the transition a test has set running, so the next isTransitionRunning is false.
        transitionRunning = false;
        ++flips;
    }
    void finishTween(uint32_t tweenId) override
    {
        finishedTweens.push_back(tweenId);
        // A finished tween runs its end callback, as the tween scheduler does.
        if (onTweenFinished)
            onTweenFinished();
    }
    bool openVideo(const std::string& utf8File, int volume, int mode, EMovieFailure& failure) override
    {
        // Recorded before the outcome is decided, so failed openings are listed too. File "a.mp4"
        // with volume 80 and mode 1 gives "a.mp4 80 1".
        openedVideos.push_back(utf8File + " " + std::to_string(volume) + " " + std::to_string(mode));
        videoOpen = !videoFails;
        // Written on success as well, so the caller's variable does not keep an older failure.
        failure = videoFails ? EMovieFailure::CANNOT_PLAY : EMovieFailure::NONE;
        return videoFails;
    }
    void closeVideo() override
    {
        // Counts the call even when no movie is open.
        ++videosClosed;
        videoOpen = false;
    }
    bool isVideoOpen() override { return videoOpen; }
    bool isLayerVideoPlaying(const std::string& path) override { return playingVideos.count(path) != 0; }
    bool isSoftwareRenderer() override { return softwareRenderer; }
    int getFeatureLevel() override { return softwareRenderer ? 0 : 0xB000; }
    void resizeBuffers() override { ++bufferResizes; }

    std::map<std::string, CLayerState> layers;
    uint32_t tweenTime = 0;
    // Starts as done; a test sets it to false to make the engine see text still appearing.
    bool textTweensDone = true;
    bool clearTweensDone = true;
    int textFinishes = 0;
    std::string backlogLayer;
    bool backlogHasHistory = true;
    bool backlogAtNewest = true;
    std::string avoidScreen;
    bool videoOpen = false;
    // Each full-window movie opened: its file, volume and mode; videoFails makes the opening fail.
    std::vector<std::string> openedVideos;
    bool videoFails = false;
    // Paths of the layers whose video counts as playing; filled and emptied by the test alone.
    std::set<std::string> playingVideos;
    int layerResets = 0;
    // Counted on a modal loop's frame thread too, and read while it runs.
    std::atomic<int> updates { 0 };
    bool dragSuspended = false;
    bool linksEnabled = true;
    // Every window effect started, in order.
    std::vector<std::vector<CTextLayer::CTweenInfo>> windowTweens;
    bool transitionRunning = false;
    int flips = 0;
    std::vector<uint32_t> finishedTweens;
    std::function<void()> onTweenFinished;
    int videosClosed = 0;
    bool softwareRenderer = true;
    int bufferResizes = 0;
};

} // namespace quorvel
