// The display root of the engine: it chooses and owns the renderer, the surface manager and the
// image loaders, holds the scripted layer tree under one root group, the message layers, the
// controls, the transition layer and the screen capture, and fits the game area into the window.
#pragma once

#include "core/Matrix2D.h"
#include "core/Size.h"
#include "display/QuorvelLayer.h"
#include "platform/FileSystem.h"
#include "stage/IEngineStage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel {

class CFileFactory;
class CLinkableTextLayer;
class CImageLoaders;
class CSurfaceManager;
class CVideo;
class IGraphicsRenderer;
class ISurface;

class CStage : public IEngineStage {
public:
    enum TRANSITION : int {
        TRANSITION_NONE = 0,
        TRANSITION_FADE = 1,
        TRANSITION_RULE = 2,
    };

    // A message layer by name; attached ones sit in the layer tree under their name.
    struct MessageLayerEntry {
        std::shared_ptr<CLayer> layer;
        bool attached = false;
        // The layer it was until placed in the tree again or taken out of it: the fore page's old
        // node shows it until the next flip.
        std::weak_ptr<CLayer> replaced;
    };

    // What the stage needs from the program around it. Every member may be left empty.
    struct Services {
        // Makes and initialises the renderer; software asks for the CPU renderer. Null when the
        // chosen one cannot start: the stage then falls back to the CPU renderer.
        std::function<std::shared_ptr<IGraphicsRenderer>(void* window, bool software)> makeRenderer;
        // The input object's mapping from window to game pixels.
        std::function<void(float scale)> setCursorScale;
        std::function<void(float x, float y)> setCursorOffset;
        // A new message layer; until text layers exist, a plain layer stands in.
        std::function<std::shared_ptr<CLayer>(CStage& stage)> makeMessageLayer;
    };

    // window is the game window handed to the renderer.
    CStage(void* window, Services services = {});
    // The command line ("fsr") or system.ini asks for the CPU renderer.
    static bool softwareRenderingRequested();
    CStage(const CStage&) = delete;
    CStage& operator=(const CStage&) = delete;
    ~CStage() override;

    // Where no window shows a movie (the headless runner): from now on a full-window movie does not
    // open, as one that cannot be played.
    void refuseFullWindowMovies() { video.reset(); }
    // Per-frame logic of the tree, the controls and the detached message layers; nothing runs
    // during a transition.
    void update() override;
    // Draws the whole screen and presents it when something on it changed since the last drawn
    // frame (or a frame was asked for); true when a frame was presented.
    bool draw();
    // The next draw draws a full frame although nothing changed: the window was exposed.
    void requestRedraw() { redrawRequested = true; }
    void drawLayers(const CMatrix2D& m);
    // Fits the game area into the renderer's client size: scale, offsets, bars.
    void resize();
    // The back pages become the fore pages and a running transition ends.
    void flip() override;
    // Removes the layer at path and cancels the tweens bound to it and everything below; removed,
    // when given, receives the full names of it and everything below.
    void deleteLayer(const std::string& path, std::vector<std::string>* removed);
    // Takes the layer at path out of the tree with its tweens running, for a move to another path;
    // removed as for deleteLayer. Null when path names no layer.
    std::shared_ptr<CQuorvelLayer> detachLayer(const std::string& path, std::vector<std::string>* removed);
    // The node that the fore pages show at a dotted path; null when there is none.
    std::shared_ptr<CLayerSet> foreNodeAt(const std::string& path) const;
    // The dotted path at which the fore pages show node; empty when they do not.
    std::string forePathOf(const IDisplayObject* node) const;
    // The dotted path of the fore node whose page is layer; empty when there is none.
    std::string forePathShowing(const std::shared_ptr<ILayer>& layer) const;
    // Makes name the current message layer (creating it when new); attach >= 1 puts it into the
    // tree, attach < 0 takes it out, 0 leaves that as it is.
    void selectMessageLayer(const std::string& name, int attach);
    // A w x h copy of the capture surface scaled bilinear; null when nothing was captured.
    std::shared_ptr<ISurface> getScreenshot(int w, int h);
    void setTransitionStep(int step) { transitionStep = step; }
    // The rule's pixels were written anew in place: the next frame of the wipe is made whole.
    void ruleChanged() { ruleFrame.known = false; }
    std::shared_ptr<IGraphicsRenderer> getRenderer() const { return renderer; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }

    // The engine's view of the stage.
    void resetLayers() override;
    void updateTweens(uint32_t now) override;
    bool hasLayer(const std::string& path) override;
    void setLayerVisible(const std::string& path, bool visible) override;
    float getLayerAlpha(const std::string& path) override;
    void setLayerAlpha(const std::string& path, float alpha) override;
    float getLayerRestoreAlpha(const std::string& path) override;
    void finishLayerTweens(const std::string& path) override;
    void tweenLayerAlpha(const std::string& path, float from, float to, uint32_t milliseconds) override;
    void attachGlyph(const std::string& path, TPoint<int> offset) override;
    void detachGlyph(const std::string& path) override;
    void setDragSuspended(bool suspended) override;
    void setLinksEnabled(bool enabled) override;
    void startWindowTweens(const std::vector<CTextLayer::CTweenInfo>& tweens) override;
    bool areTextTweensDone() override;
    bool areClearTweensDone() override;
    void finishTextTweens() override;
    bool enterBacklog(const std::string& layerId) override;
    bool scrollBacklog(bool older, bool newer) override;
    void leaveBacklog() override;
    void setAvoidScreen(const std::string& picture) override;
    bool isTransitionRunning() override { return transitionKind != TRANSITION_NONE; }
    void finishTween(uint32_t tweenId) override;
    bool openVideo(const std::string& utf8File, int volume, int mode, EMovieFailure& failure) override;
    void closeVideo() override;
    // A full-window movie that played to its end is closed here.
    bool isVideoOpen() override;
    bool isLayerVideoPlaying(const std::string& path) override;
    bool isSoftwareRenderer() override { return softwareRendering; }
    // The GPU renderer's feature level; 0 on the software renderer.
    int getFeatureLevel() override;
    // The GPU renderer's back buffer follows the window first, then the game area is fitted again.
    void resizeBuffers() override;

    std::shared_ptr<CFileFactory> fileFactory;
    std::shared_ptr<CImageLoaders> imageLoaders;
    std::shared_ptr<CSurfaceManager> surfaceManager;
    std::shared_ptr<CQuorvelLayer> root;
    // The engine's page history, shown page by page on a message layer. The engine fills these in;
    // enter answers true when there is nothing to show, scroll true when it ran past the newest
    // page. Empty: there is no history.
    struct BacklogView {
        std::function<bool(const std::shared_ptr<CLinkableTextLayer>& layer)> enter;
        std::function<bool(bool older, bool newer)> scroll;
        std::function<void()> leave;
    };
    BacklogView backlogView;
    std::shared_ptr<ILayer> transitionLayer;
    std::shared_ptr<ISurface> ruleSurface;
    // The picture of the last rule wipe's rule as decoded, by the name the script gave and the stamp
    // of its file: the next wipe with that name takes it again while the file stays unchanged. One
    // picture at most; a smaller rule repeated onto ruleSurface may draw over an earlier one only
    // once another rule has taken its place here.
    struct SDecodedRule {
        std::string name;
        SNativeFileStamp stamp;
        std::shared_ptr<ISurface> picture;
    };
    SDecodedRule decodedRule;
    int transitionKind = TRANSITION_NONE;
    int transitionStep = 0;
    int transitionVague = 32;
    bool backPageStale = true;
    float scale = 1.0f;
    float offsetX = 0;
    float offsetY = 0;
    std::map<std::string, MessageLayerEntry> messageLayers;
    std::map<std::string, std::set<unsigned>> messageLayerTweens;
    std::shared_ptr<CLayer> currentMessageLayer;
    std::map<std::string, std::shared_ptr<IDisplayObject>> overlays;
    std::shared_ptr<IDisplayObject> avoidLayer;
    // The full-window movie player; while it has a movie open, draw shows the movie alone.
    std::shared_ptr<CVideo> video;
    // 2 draws the next frame, then becomes 1. Frames in which nothing changed are skipped whatever
    // the value: an unchanged screen drawn again costs a whole core on a software rasterizer.
    int powerSaving = 0;
    void* window = nullptr;
    bool softwareRendering = false;
    std::shared_ptr<IGraphicsRenderer> renderer;
    int width = 0;
    int height = 0;
    bool sideCut = false;
    std::shared_ptr<ILayer> leftSideLayer;
    std::shared_ptr<ILayer> rightSideLayer;
    std::shared_ptr<ISurface> sideSurface;
    std::shared_ptr<ISurface> sidePicture;
    CMatrix2D stageMatrix;
    CMatrix2D drawMatrix;
    CMatrix2D identityMatrix;
    std::shared_ptr<ISurface> captureSurface;

    // ---- The upscale pass (GPU renderer only): the tree drawn at the game's size into
    // upscaleTarget, scaled with sharpening into upscaleLayer's surface at the window's size. ----
    // Switches the pass on (sharpness 0 or more) or off (negative). True, with nothing changed, when
    // the renderer cannot prepare it (the CPU renderer never can).
    bool setUpscaleSharpness(float sharpness);
    bool isUpscaling() const { return scale > 1.0f && upscaleSharpness >= 0 && upscaleTarget; }
    std::shared_ptr<ISurface> upscaleTarget;
    std::shared_ptr<ILayer> upscaleLayer;
    std::unordered_map<TSize<int>, std::shared_ptr<ISurface>> upscaleStates;
    CMatrix2D upscaleMatrix;
    float upscaleSharpness = -1.0f;

private:
    // What the screen shows, as far as a change to it can be told: the nodes that the render pass
    // draws, in drawing order, and whether one of them has a change pending. Nodes that are not
    // drawn (hidden, folded, transparent) keep their pending changes for when they show again, so
    // they count only by entering or leaving what is shown.
    struct ShownState {
        uint64_t nodes = 0; // a hash of the shown nodes
        bool pending = false;
    };
    ShownState scanScreen();
    void scanTree(CLayerSet& node, float parentAlpha, ShownState& state);
    void scanObject(IDisplayObject& object, ShownState& state);
    bool isShownAndChanged(IDisplayObject& object);
    bool somethingToDraw();
    // The current message layer when it is a text layer; text tweens live there.
    CTextLayer* currentTextLayer() const;
    // The group holding the last part of path, and that part; null when the path leads nowhere.
    std::shared_ptr<CLayerSet> parentGroup(const std::string& path, std::string& name);
    // Takes the node that shows layer at path off the fore pages at once: a message layer out of
    // the tree draws itself from now on, and would show twice until the next screen change.
    void dropShownNode(const std::string& path, const std::shared_ptr<ILayer>& layer);
    // The fore children of the group that holds the last part of a dotted path, and that part;
    // null when the path leads nowhere.
    CLayerSet::LayerMap* foreChildrenHolding(const std::string& path, std::string& name) const;

    // The homing click-wait glyph: its node leaves the tree for a holder that rides at the end of
    // the text, and goes back to the maps it came from when it is detached.
    struct HomingGlyph {
        std::string path;
        std::shared_ptr<CLayerSet> node;
        bool inFore = false;
        bool inBack = false;
        // The message layer whose text carries the holder.
        std::weak_ptr<CLayer> textLayer;
    };
    std::shared_ptr<CQuorvelLayer> glyphHolder;
    HomingGlyph homingGlyph;

    // The rule wipe as the last frame on the screen drew it; known only from one composed frame of
    // the CPU renderer to the next.
    struct RuleFrame {
        bool known = false;
        const ISurface* rule = nullptr;
        int vague = 0;
    };
    RuleFrame ruleFrame;
    // The frame being drawn is composed whole (a redraw asked for): nothing of the last one is kept.
    bool frameWhole = true;

    bool redrawRequested = true;
    // A movie covered the screen: the next frame of the game starts from a cleared one.
    bool clearAfterVideo = false;
    // A change that the update pass consumed before draw could see it (a move, a visibility).
    bool changeSeenByUpdate = false;
    // The shown nodes of the last drawn frame.
    uint64_t drawnNodes = 0;
    // Alpha tweens started by the engine, by layer path, so that they can be run to their ends.
    std::map<std::string, std::set<unsigned>> alphaTweens;

    Services services;
};

} // namespace quorvel
