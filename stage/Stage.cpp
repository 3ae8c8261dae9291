#include "stage/Stage.h"

#include "core/DynamicVariables.h"
#include "core/QuorvelPackFileFactory.h"
#include "display/Tween.h"
#include "display/TweenRegistry.h"
#include "movie/Video.h"
#include "render/Blit.h"
#include "render/DecodeWatch.h"
#include "render/GdiRenderer.h"
#include "render/ImageLoaders.h"
#include "render/Jpg.h"
#include "render/OffscreenPass.h"
#include "render/Png.h"
#include "render/ScreenComposer.h"
#include "render/PsdLoader.h"
#include "render/Surface.h"
#include "render/SurfaceManager.h"
#include "render/gl/GpuRenderer.h"
#include "text/LinkableTextLayer.h"
#include "text/TextLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace quorvel {

namespace {

std::shared_ptr<IGraphicsRenderer> makeCpuRenderer(void* window)
{
    auto renderer = std::make_shared<CGdiRenderer>();
    // An empty client area leaves a 0 x 0 back buffer; the stage keeps the renderer all the same. A
    // back buffer without memory ends the start: nothing could be shown.
    const CDecodeWatch::CCancelCheck memory;
    if (renderer->initialize(window) && memory.outOfMemory())
        throw std::bad_alloc();
    return renderer;
}

// The screen's own pictures: without them nothing can be shown, so memory that runs out here ends
// the start, told as such (std::bad_alloc).
void createScreenSurface(ISurface& surface, int width, int height, unsigned flags)
{
    const CDecodeWatch::CCancelCheck memory;
    if (surface.create(width, height, ISurface::FORMAT_RGB32, flags) && memory.outOfMemory())
        throw std::bad_alloc();
}

// Cancels the tweens bound to node and to every node below it, on the fore and the back page. A
// node on both pages is visited once.
void cancelSubtreeTweens(CQuorvelLayer& node, std::set<const CQuorvelLayer*>& visited)
{
    if (!visited.insert(&node).second)
        return;
    node.cancelTweens();
    for (CLayerSet::LayerMap* children : { &node.getChildren(), &node.getBackChildren() }) {
        for (const auto& [name, child] : *children) {
            if (auto layer = std::dynamic_pointer_cast<CQuorvelLayer>(child))
                cancelSubtreeTweens(*layer, visited);
        }
    }
}

void cancelSubtreeTweens(CQuorvelLayer& node)
{
    std::set<const CQuorvelLayer*> visited;
    cancelSubtreeTweens(node, visited);
}

} // namespace

bool CStage::softwareRenderingRequested()
{
    CDynamicVariables& settings = *CDynamicVariables::getInstance();
    CDynamicVariables::Arguments arguments;
    settings.get("ApplicationArguments", arguments);
    return arguments.count("fsr") != 0 || settings.getBool("ini.ForceSoftwareRender");
}

CStage::CStage(void* window_, Services services_)
    : window(window_)
    , services(std::move(services_))
{
    // Renderer: the GPU one unless software rendering is asked for or the GPU one cannot start.
    const bool software = softwareRenderingRequested();
    if (services.makeRenderer)
        renderer = services.makeRenderer(window, software);
    if (!renderer || software) {
        if (!renderer)
            renderer = makeCpuRenderer(window);
        softwareRendering = true;
    }

    CDynamicVariables& settings = *CDynamicVariables::getInstance();
    width = settings.getInt("ini.Width");
    height = settings.getInt("ini.Height");
    sideCut = settings.getBool("ini.SideCut");
    if (width == 0)
        width = renderer->getWidth();
    if (height == 0)
        height = renderer->getHeight();

    captureSurface = renderer->createSurface();
    createScreenSurface(*captureSurface, width, height, ISurface::FLAG_RENDER_TARGET);
    if (!softwareRendering && getFeatureLevel() >= CGpuRenderer::FEATURE_LEVEL_11_0) {
        upscaleTarget = renderer->createSurface();
        createScreenSurface(*upscaleTarget, width, height, ISurface::FLAG_RENDER_TARGET | ISurface::FLAG_UNORDERED_ACCESS);
        upscaleLayer = renderer->createLayer();
        upscaleLayer->setSurface(renderer->createSurface());
    }

    fileFactory = std::make_shared<CQuorvelPackFileFactory>();
    imageLoaders = std::make_shared<CImageLoaders>(fileFactory);
    imageLoaders->addLoader(std::make_shared<CPng>());
    imageLoaders->addLoader(std::make_shared<CJpg>());
    imageLoaders->addLoader(std::make_shared<CPsdLoader>(true));
    surfaceManager = std::make_shared<CSurfaceManager>(renderer, imageLoaders, settings.getInt("ini.SurfaceCacheSize"));
    root = std::make_shared<CQuorvelLayer>(renderer, surfaceManager);

    transitionLayer = renderer->createLayer();
    ruleSurface = renderer->createSurface();
    auto transitionSurface = renderer->createSurface();
    createScreenSurface(*transitionSurface, width, height, ISurface::FLAG_RENDER_TARGET);
    transitionLayer->setSurface(transitionSurface);

    leftSideLayer = renderer->createLayer();
    rightSideLayer = renderer->createLayer();
    sideSurface = renderer->createSurface();
    leftSideLayer->setSurface(sideSurface);
    rightSideLayer->setSurface(sideSurface);

    const std::string sidePictureName = settings.getString("ini.SidePicture");
    if (!sidePictureName.empty()) {
        sidePicture = std::make_shared<CSurface>();
        if (imageLoaders->loadFile(sidePicture, sidePictureName))
            sidePicture.reset();
    }

    resize();
    video = std::make_shared<CVideo>();
    selectMessageLayer("", 0);
    powerSaving = settings.getInt("ini.PowerSaving");
}

CStage::~CStage()
{
    for (const auto& [name, ids] : messageLayerTweens) {
        for (unsigned id : ids)
            cancelTween(id);
    }
}

void CStage::update()
{
    if (transitionKind != TRANSITION_NONE)
        return;
    // Each pass holds what it walks: a handler may delete a layer or a control meanwhile.
    // Before each clearing, the changes that the pass consumed are noted: a moved or re-shown
    // layer leaves no pending flag for draw to find.
    const std::shared_ptr<CQuorvelLayer> tree = root;
    tree->update(stageMatrix, 1.0f);
    if (somethingToDraw())
        changeSeenByUpdate = true;
    tree->clearDirtyFlags();
    const auto controls = overlays;
    for (const auto& [id, control] : controls) {
        control->update(stageMatrix, 1.0f);
        if (isShownAndChanged(*control))
            changeSeenByUpdate = true;
        control->clearDirtyFlags();
    }
    const auto layers = messageLayers;
    for (const auto& [name, entry] : layers) {
        if (entry.attached)
            continue;
        entry.layer->update(stageMatrix, 1.0f);
        if (isShownAndChanged(*entry.layer))
            changeSeenByUpdate = true;
        entry.layer->clearDirtyFlags();
    }
    if (const auto cover = avoidLayer) {
        cover->update(stageMatrix, 1.0f);
        cover->clearDirtyFlags();
    }
}

namespace {

// Folds one shown node into the hash, in drawing order.
uint64_t mixNode(uint64_t hash, const void* node)
{
    hash ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node)) + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    return hash;
}

// A node the render pass skips, with everything below it.
bool isShown(IDisplayObject& object, float alpha)
{
    return object.isVisible() && object.getXScale() > 0 && object.getYScale() > 0 && alpha >= CMatrix2D::SNAP_EPSILON;
}

} // namespace

void CStage::scanTree(CLayerSet& node, float parentAlpha, ShownState& state)
{
    const float alpha = parentAlpha * node.getAlpha();
    if (!isShown(node, alpha))
        return;
    state.nodes = mixNode(state.nodes, &node);
    if (node.getDirtyFlags() != 0)
        state.pending = true;
    if (node.getKind() != CLayerSet::KIND_GROUP)
        return;
    for (const auto& [name, child] : node.getChildren())
        scanTree(*child, alpha, state);
}

void CStage::scanObject(IDisplayObject& object, ShownState& state)
{
    if (!isShown(object, object.getAlpha()))
        return;
    state.nodes = mixNode(state.nodes, &object);
    if (object.getDirtyFlags() != 0)
        state.pending = true;
}

bool CStage::isShownAndChanged(IDisplayObject& object)
{
    ShownState state;
    scanObject(object, state);
    return state.pending;
}

CStage::ShownState CStage::scanScreen()
{
    ShownState state;
    scanTree(*root, 1.0f, state);
    for (const auto& [id, control] : overlays)
        scanObject(*control, state);
    for (const auto& [name, entry] : messageLayers) {
        if (!entry.attached)
            scanObject(*entry.layer, state);
    }
    if (avoidLayer)
        scanObject(*avoidLayer, state);
    return state;
}

bool CStage::somethingToDraw()
{
    if (transitionKind != TRANSITION_NONE)
        return true;
    const ShownState shown = scanScreen();
    return shown.pending || shown.nodes != drawnNodes;
}

// The CPU renderer draws and presents only the parts of the screen that changed.
bool CStage::draw()
{
    // The full-window movie covers the game: only it is drawn, letterboxed, while it plays; the
    // frame after it starts from a cleared screen.
    if (video && video->isOpen()) {
        if (renderer->beginFrame())
            resize();
        renderer->setRenderTarget(nullptr);
        video->draw(*renderer);
        renderer->present();
        redrawRequested = true;
        clearAfterVideo = true;
        return true;
    }
    if (clearAfterVideo) {
        clearAfterVideo = false;
        renderer->clear();
    }
    // The layer movies step first: one that has a new frame marks its layer changed, one between
    // two frames leaves the screen as it is. Without a movie the tree needs no walk for them.
    if (CQuorvelLayer::anyNodeHoldsAMovie()) {
        const std::shared_ptr<CQuorvelLayer> tree = root;
        tree->stepVideos(1.0f, false);
        if (transitionKind != TRANSITION_NONE)
            tree->stepVideos(1.0f, true);
    }
    // A frame is drawn only when the screen would differ from the last one: a still page costs no
    // drawing and no presenting.
    const ShownState shown = scanScreen();
    const bool changed = shown.pending || shown.nodes != drawnNodes || changeSeenByUpdate || redrawRequested
        || transitionKind != TRANSITION_NONE || powerSaving == 2;
    if (!changed)
        return false;
    if (powerSaving == 2)
        powerSaving = 1;
    // A fade redraws its layer over all of the screen, and after a flip or a new layout every pixel
    // may differ: those frames are composed whole. A rule wipe marks the tiles it changed.
    const bool wholeScreen = redrawRequested || (transitionKind != TRANSITION_NONE && transitionKind != TRANSITION_RULE);
    drawnNodes = shown.nodes;
    frameWhole = wholeScreen;
    changeSeenByUpdate = false;
    redrawRequested = false;
    if (renderer->beginFrame())
        resize();
    const bool upscaling = isUpscaling();
    if (upscaling)
        renderer->setRenderTarget(upscaleTarget.get());
    // The CPU renderer composes the screen from the frame's layers once they are all known, and
    // only where it changed since the last frame.
    auto* cpu = dynamic_cast<CGdiRenderer*>(renderer.get());
    CScreenComposer* composer = upscaling || !cpu ? nullptr : cpu->getScreenComposer();
    if (composer) {
        composer->beginFrame(wholeScreen);
        renderer->setClearPending(0);
    } else {
        // Every frame starts from a cleared screen: where no layer covers it, the last frame's
        // pixels (a moved sprite, the text of an old page) would otherwise stay. The first layer
        // drawn clears it, which spares the clear where an opaque background replaces every pixel.
        renderer->setClearPending(IGraphicsRenderer::CLEAR_PENDING_SCREEN);
    }
    drawLayers(drawMatrix);
    if (upscaling) {
        if (renderer->getClearPending() == IGraphicsRenderer::CLEAR_PENDING_SCREEN)
            renderer->clear(); // nothing drew into the game-size picture
        renderer->setRenderTarget(nullptr);
        renderer->setClearPending(IGraphicsRenderer::CLEAR_PENDING_SCREEN);
        if (auto gpu = std::dynamic_pointer_cast<CGpuRenderer>(renderer))
            gpu->upscaleNis(upscaleLayer->getSurface(), upscaleTarget, upscaleStates, upscaleSharpness);
        upscaleLayer->addDirtyFlags(IDisplayObject::DIRTY_CONTENT);
        upscaleLayer->render(upscaleMatrix, 1.0f);
    }
    leftSideLayer->render(identityMatrix, 1.0f);
    rightSideLayer->render(identityMatrix, 1.0f);
    if (composer)
        composer->endFrame();
    else if (renderer->getClearPending() == IGraphicsRenderer::CLEAR_PENDING_SCREEN)
        renderer->clear(); // nothing drew
    renderer->setClearPending(0);
    renderer->present();
    return true;
}

void CStage::drawLayers(const CMatrix2D& m)
{
    const std::shared_ptr<CQuorvelLayer> tree = root;
    // Whether this is a frame of the CPU renderer's screen, composed where it changed.
    auto* cpu = dynamic_cast<CGdiRenderer*>(renderer.get());
    const bool composing = cpu && cpu->getScreenComposer()->isRecording(renderer->getRenderTarget());
    if (transitionKind == TRANSITION_NONE) {
        tree->render(m, 1.0f);
        tree->clearDirtyFlags();
    } else {
        tree->render(m, 1.0f);
        bool backPageDrawn = false;
        if (backPageStale || tree->getBackLayer()->getDirtyFlags() != 0 || tree->hasDirtyChildren(true)) {
            backPageStale = false;
            backPageDrawn = true;
            // A back page that draws nothing leaves the surface cleared: the transition then
            // goes to an empty screen, not to the page an earlier transition showed.
            COffscreenPass pass(*renderer, *transitionLayer->getSurface());
            tree->renderBack(identityMatrix, 1.0f);
        }
        if (backPageDrawn)
            transitionLayer->addDirtyFlags(IDisplayObject::DIRTY_CONTENT);
        tree->clearDirtyFlags();
        if (transitionKind == TRANSITION_RULE) {
            // On the CPU renderer a wipe whose step alone moved since the last frame on the screen
            // remakes and composes only the tiles whose alpha changed.
            auto* layer = dynamic_cast<CLayer*>(transitionLayer.get());
            const bool stepOnly = composing && !frameWhole && !backPageDrawn && layer && ruleFrame.known
                && ruleFrame.rule == ruleSurface.get() && ruleFrame.vague == transitionVague
                && transitionLayer->getMaskSurface() == ruleSurface;
            if (stepOnly) {
                layer->stepMaskTransition(transitionStep);
            } else {
                transitionLayer->setMaskSurface(ruleSurface);
                transitionLayer->setMaskTransition(transitionVague, transitionStep);
            }
            ruleFrame = { composing, ruleSurface.get(), transitionVague };
        }
        transitionLayer->render(m, 1.0f);
        // What the layer drew is on the screen; a new back page or mask marks it again.
        if (composing)
            transitionLayer->clearDirtyFlags();
    }
    // A drawing off the screen (a screenshot) leaves the wipe at a step the screen does not show.
    if (!composing)
        ruleFrame.known = false;
    const auto controls = overlays;
    for (const auto& [id, control] : controls) {
        control->render(m, 1.0f);
        control->clearDirtyFlags();
    }
    const auto layers = messageLayers;
    for (const auto& [name, entry] : layers) {
        if (entry.attached)
            continue;
        entry.layer->render(m, 1.0f);
        entry.layer->clearDirtyFlags();
    }
    if (avoidLayer)
        avoidLayer->render(m, 1.0f);
}

void CStage::resize()
{
    const int windowWidth = renderer->getWidth();
    const int windowHeight = renderer->getHeight();
    // The game area moves in the window: the next frame is drawn whatever changed.
    redrawRequested = true;
    stageMatrix = CMatrix2D();
    drawMatrix = CMatrix2D();
    scale = 1.0f;
    offsetX = offsetY = 0;
    auto cursor = [&](float s, float x, float y) {
        if (services.setCursorScale)
            services.setCursorScale(s);
        if (services.setCursorOffset)
            services.setCursorOffset(x, y);
    };
    // A minimised window (no client area) or a game of no size has nothing to fit: the layout
    // stays as it is rather than dividing by zero.
    if (windowWidth <= 0 || windowHeight <= 0 || width <= 0 || height <= 0) {
        leftSideLayer->setVisible(false);
        rightSideLayer->setVisible(false);
        return;
    }
    const float ww = static_cast<float>(windowWidth);
    const float wh = static_cast<float>(windowHeight);
    const float gw = static_cast<float>(width);
    const float gh = static_cast<float>(height);
    const float sx = ww / gw;
    const float sy = wh / gh;
    if (sx == 1.0f && sy == 1.0f) {
        leftSideLayer->setVisible(false);
        rightSideLayer->setVisible(false);
        cursor(1.0f, 0, 0);
        return;
    }
    const float s = sideCut ? std::max(sx, sy) : std::min(sx, sy);
    float margin = 0;
    float cursorScale = gh / wh;
    bool bars = false;
    if (s == sy && sx != sy) {
        margin = (ww - gw * s) * 0.5f;
        offsetX = margin;
        if (!sideCut && margin >= 0.5f) {
            const int barWidth = static_cast<int>(std::floor(margin + 0.5f));
            sideSurface->create(barWidth, windowHeight, ISurface::FORMAT_RGB32, 0);
            sideSurface->fill(0xff000000);
            rightSideLayer->setLeft(ww - static_cast<float>(barWidth));
            rightSideLayer->setTop(0);
            bars = true;
        }
        cursorScale = gh / wh;
    } else if (s == sx && sx != sy) {
        margin = (wh - gh * s) * 0.5f;
        offsetY = margin;
        if (!sideCut && margin >= 0.5f) {
            const int barHeight = static_cast<int>(std::floor(margin + 0.5f));
            sideSurface->create(windowWidth, barHeight, ISurface::FORMAT_RGB32, 0);
            sideSurface->fill(0xff000000);
            rightSideLayer->setLeft(0);
            rightSideLayer->setTop(wh - static_cast<float>(barHeight));
            bars = true;
        }
        cursorScale = gw / ww;
    }
    scale = s;
    stageMatrix = CMatrix2D(s, 0, offsetX, 0, s, offsetY);
    stageMatrix.snapToZero();
    drawMatrix = stageMatrix;
    if (bars) {
        leftSideLayer->setVisible(true);
        rightSideLayer->setVisible(true);
        if (sidePicture)
            blitTile(*sideSurface, *sidePicture);
        // The bar picture changed in place: both layers must draw it again.
        leftSideLayer->addDirtyFlags(IDisplayObject::DIRTY_CONTENT);
        rightSideLayer->addDirtyFlags(IDisplayObject::DIRTY_CONTENT);
    } else {
        leftSideLayer->setVisible(false);
        rightSideLayer->setVisible(false);
    }
    if (services.setCursorScale)
        services.setCursorScale(cursorScale);
    if (services.setCursorOffset)
        services.setCursorOffset(offsetX, offsetY);
    if (scale > 1.0f && upscaleLayer) {
        // The window-size picture the pass writes; the tree is then drawn at the game's size.
        upscaleLayer->getSurface()->create(static_cast<int>(std::ceil(gw * scale)),
            static_cast<int>(std::ceil(gh * scale)), ISurface::FORMAT_RGB32,
            ISurface::FLAG_RENDER_TARGET | ISurface::FLAG_UNORDERED_ACCESS);
        if (upscaleSharpness >= 0)
            drawMatrix = CMatrix2D();
        upscaleMatrix = CMatrix2D(1, 0, offsetX, 0, 1, offsetY);
    }
}

bool CStage::setUpscaleSharpness(float sharpness)
{
    if (sharpness >= 0) {
        // Only the GPU renderer has the pass; on the CPU renderer the game keeps its own scaling.
        auto gpu = std::dynamic_pointer_cast<CGpuRenderer>(renderer);
        if (softwareRendering || !gpu || !upscaleTarget || gpu->initNis())
            return true;
    }
    drawMatrix = scale > 1.0f && sharpness >= 0 && upscaleTarget ? CMatrix2D() : stageMatrix;
    upscaleSharpness = sharpness;
    redrawRequested = true;
    return false;
}

int CStage::getFeatureLevel()
{
    auto gpu = std::dynamic_pointer_cast<CGpuRenderer>(renderer);
    return gpu ? gpu->getFeatureLevel() : 0;
}

void CStage::resizeBuffers()
{
    if (auto gpu = std::dynamic_pointer_cast<CGpuRenderer>(renderer))
        gpu->resizeBuffers();
    resize();
}

void CStage::flip()
{
    if (transitionKind == TRANSITION_RULE) {
        transitionLayer->setMaskSurface(nullptr);
        transitionLayer->setMaskTransition(-1, 0);
    }
    transitionKind = TRANSITION_NONE;
    ruleFrame.known = false;
    backPageStale = true;
    root->flip();
    redrawRequested = true;
}

void CStage::deleteLayer(const std::string& path, std::vector<std::string>* removed)
{
    // The tweens go with their layers: an endless one would keep animating a layer nobody sees,
    // and an end handler or end deletion would act for a layer that is gone.
    if (std::shared_ptr<CQuorvelLayer> layer = detachLayer(path, removed))
        cancelSubtreeTweens(*layer);
}

std::shared_ptr<CQuorvelLayer> CStage::detachLayer(const std::string& path, std::vector<std::string>* removed)
{
    CQuorvelLayer::LayerLookup found;
    root->collectLayersByPath(path, found);
    if (removed) {
        std::set<std::string> names;
        for (const auto& [name, layer] : found)
            names.insert(name);
        removed->insert(removed->end(), names.begin(), names.end());
    }
    root->setChild(path, nullptr);
    const auto top = found.find(path);
    return top == found.end() ? nullptr : top->second;
}

void CStage::selectMessageLayer(const std::string& name, int attach)
{
    auto attachToTree = [&](MessageLayerEntry& entry) {
        entry.attached = true;
        root->setChild(name, std::make_shared<CQuorvelLayer>(renderer, surfaceManager, entry.layer, 1));
    };
    const auto found = messageLayers.find(name);
    if (found != messageLayers.end()) {
        MessageLayerEntry& entry = found->second;
        if (attach != 0 && entry.attached) {
            // The layer leaves the tree; a copy takes its place so the tree's old node keeps its own.
            root->setChild(name, nullptr);
            if (attach < 0)
                dropShownNode(name, entry.layer);
            auto copy = std::dynamic_pointer_cast<CLayer>(adoptLayer(entry.layer->clone(true)));
            // The text's tweens stay with the old layer: the copy's characters, caught on their way in
            // or out, would stay where they were. They stand where the tweens lead instead, those a
            // hide effect takes away gone.
            const auto* text = dynamic_cast<const CTextLayer*>(entry.layer.get());
            if (auto* copiedText = dynamic_cast<CTextLayer*>(copy.get());
                copiedText && text && !text->areTextTweensDone())
                copiedText->standAtTweenEnds();
            if (copy) {
                // Placed again twice before the flip, the old node still shows the first one.
                const std::shared_ptr<CLayer> shown = entry.replaced.lock();
                const std::shared_ptr<CLayerSet> node = foreNodeAt(name);
                if (!shown || !node || node->getBackLayer() != shown)
                    entry.replaced = entry.layer;
                entry.layer = copy;
            }
        }
        if (attach >= 1)
            attachToTree(entry);
        else if (attach < 0)
            entry.attached = false;
        currentMessageLayer = entry.layer;
        return;
    }
    MessageLayerEntry entry;
    entry.layer = services.makeMessageLayer ? services.makeMessageLayer(*this) : std::make_shared<CLayer>(renderer);
    if (attach >= 1)
        attachToTree(entry);
    currentMessageLayer = entry.layer;
    messageLayers[name] = entry;
}

namespace {

template <class Match>
std::string forePathBelow(CLayerSet& parent, const std::string& prefix, const Match& match)
{
    for (const auto& [name, child] : parent.getChildren()) {
        const std::string path = prefix.empty() ? name : prefix + "." + name;
        if (match(*child))
            return path;
        if (child->getKind() == CLayerSet::KIND_GROUP) {
            std::string below = forePathBelow(*child, path, match);
            if (!below.empty())
                return below;
        }
    }
    return "";
}

} // namespace

std::string CStage::forePathOf(const IDisplayObject* node) const
{
    return forePathBelow(*root, "", [&](const CLayerSet& child) { return &child == node; });
}

std::string CStage::forePathShowing(const std::shared_ptr<ILayer>& layer) const
{
    return forePathBelow(*root, "", [&](const CLayerSet& child) { return child.getBackLayer() == layer; });
}

CLayerSet::LayerMap* CStage::foreChildrenHolding(const std::string& path, std::string& name) const
{
    CLayerSet* parent = root.get();
    name = path;
    // No '.' is ever the second byte of a character.
    for (size_t dot; (dot = name.find('.')) != std::string::npos; name.erase(0, dot + 1)) {
        const auto found = parent->getChildren().find(name.substr(0, dot));
        if (found == parent->getChildren().end())
            return nullptr;
        parent = found->second.get();
    }
    return &parent->getChildren();
}

std::shared_ptr<CLayerSet> CStage::foreNodeAt(const std::string& path) const
{
    std::string name;
    CLayerSet::LayerMap* fore = foreChildrenHolding(path, name);
    if (!fore)
        return nullptr;
    const auto found = fore->find(name);
    return found == fore->end() ? nullptr : found->second;
}

void CStage::dropShownNode(const std::string& path, const std::shared_ptr<ILayer>& layer)
{
    std::string name;
    CLayerSet::LayerMap* fore = foreChildrenHolding(path, name);
    if (!fore)
        return;
    const auto found = fore->find(name);
    if (found == fore->end() || found->second->getBackLayer() != layer)
        return;
    fore->erase(found);
    redrawRequested = true;
}

std::shared_ptr<ISurface> CStage::getScreenshot(int w, int h)
{
    if (!captureSurface || captureSurface->getWidth() <= 0 || captureSurface->getHeight() <= 0 || w <= 0 || h <= 0)
        return nullptr;
    auto shot = std::make_shared<CSurface>();
    if (shot->create(w, h, ISurface::FORMAT_RGB32, 0))
        return nullptr;
    captureSurface->beginCpuAccess();
    blitScaleBilinear(0, 0, static_cast<float>(captureSurface->getWidth()), static_cast<float>(captureSurface->getHeight()),
                      0, 0, w, h, *captureSurface, *shot);
    return shot;
}

void CStage::resetLayers()
{
    // Nothing of the old tree may animate, delete or jump once the new one stands (a restored
    // slot must not meet the old game's tweens).
    cancelSubtreeTweens(*root);
    for (const auto& [name, ids] : messageLayerTweens) {
        for (unsigned id : ids)
            cancelTween(id);
    }
    messageLayerTweens.clear();
    for (const auto& [path, ids] : alphaTweens) {
        for (unsigned id : ids)
            cancelTween(id);
    }
    alphaTweens.clear();
    root = std::make_shared<CQuorvelLayer>(renderer, surfaceManager);
    messageLayers.clear();
    currentMessageLayer.reset();
    overlays.clear();
    avoidLayer.reset();
    homingGlyph = {};
    glyphHolder.reset();
    selectMessageLayer("backlog", 0);
    selectMessageLayer("", 0);
    backPageStale = true;
}

void CStage::updateTweens(uint32_t now)
{
    quorvel::updateTweens(now);
    // Forget the numbers of tweens that have ended, so the lists do not grow for the whole run.
    for (auto it = alphaTweens.begin(); it != alphaTweens.end();) {
        std::erase_if(it->second, [](unsigned id) { return findTween(id) == nullptr; });
        it = it->second.empty() ? alphaTweens.erase(it) : std::next(it);
    }
}

bool CStage::openVideo(const std::string& utf8File, int volume, int mode, EMovieFailure& failure)
{
    failure = EMovieFailure::CANNOT_PLAY;
    // Relative names resolve against the game folder, the process's current folder.
    return !video || video->open(utf8File, volume, mode, &failure);
}

void CStage::closeVideo()
{
    if (video)
        video->close();
}

bool CStage::isVideoOpen()
{
    return video && video->isOpen();
}

bool CStage::isLayerVideoPlaying(const std::string& path)
{
    const auto layer = std::dynamic_pointer_cast<CQuorvelLayer>(root->findLayer(path));
    return layer && layer->isVideoPlaying();
}

bool CStage::hasLayer(const std::string& path)
{
    return root->findLayer(path) != nullptr;
}

void CStage::setLayerVisible(const std::string& path, bool visible)
{
    if (auto layer = root->findLayer(path))
        layer->setVisible(visible);
}

float CStage::getLayerAlpha(const std::string& path)
{
    auto layer = root->findLayer(path);
    return layer ? layer->getAlpha() : 0.0f;
}

void CStage::setLayerAlpha(const std::string& path, float alpha)
{
    if (auto layer = root->findLayer(path))
        layer->setAlpha(alpha);
}

float CStage::getLayerRestoreAlpha(const std::string& path)
{
    // The layer keeps the alpha it is shown at; its present alpha may be that of a fade-out.
    const auto layer = std::dynamic_pointer_cast<CQuorvelLayer>(root->findLayer(path));
    return layer ? layer->restoreAlpha : 1.0f;
}

void CStage::finishLayerTweens(const std::string& path)
{
    const auto found = alphaTweens.find(path);
    if (found == alphaTweens.end())
        return;
    for (unsigned id : found->second)
        quorvel::finishTween(id);
}

void CStage::tweenLayerAlpha(const std::string& path, float from, float to, uint32_t milliseconds)
{
    auto layer = root->findLayer(path);
    if (!layer)
        return;
    // The tween holds the layer weakly: a layer deleted mid-fade simply stops receiving values.
    std::weak_ptr<CLayerSet> weak = layer;
    auto* tween = new TTween<float>([weak](float value) {
        if (auto alive = weak.lock())
            alive->setAlpha(value);
    }, from, to, static_cast<int>(std::min<uint32_t>(milliseconds, INT32_MAX)));
    if (unsigned id = registerTween(tween))
        alphaTweens[path].insert(id);
}

void CStage::finishTween(uint32_t tweenId)
{
    quorvel::finishTween(tweenId);
}

CTextLayer* CStage::currentTextLayer() const
{
    return dynamic_cast<CTextLayer*>(currentMessageLayer.get());
}

std::shared_ptr<CLayerSet> CStage::parentGroup(const std::string& path, std::string& name)
{
    // A dot is below every trail byte of the multibyte sets, so the last one always separates.
    const size_t dot = path.rfind('.');
    name = dot == std::string::npos ? path : path.substr(dot + 1);
    std::shared_ptr<CLayerSet> parent = dot == std::string::npos ? root : root->findLayer(path.substr(0, dot));
    if (!parent || parent->getKind() != CLayerSet::KIND_GROUP)
        return nullptr;
    return parent;
}

namespace {

// True when the layer is a page of the node or of a node below it, on either side of a flip.
bool holdsPage(CLayerSet& node, const ILayer* layer)
{
    if (node.getForeLayer().get() == layer || node.getBackLayer().get() == layer)
        return true;
    for (auto* children : { &node.getChildren(), &node.getBackChildren() })
        for (const auto& [name, child] : *children)
            if (child && holdsPage(*child, layer))
                return true;
    return false;
}

} // namespace

void CStage::attachGlyph(const std::string& path, TPoint<int> offset)
{
    CTextLayer* text = currentTextLayer();
    std::string name;
    std::shared_ptr<CLayerSet> parent = parentGroup(path, name);
    if (!text || !parent || homingGlyph.node)
        return;
    auto& fore = parent->getChildren();
    auto& back = parent->getBackChildren();
    const auto inFore = fore.find(name);
    const auto inBack = back.find(name);
    std::shared_ptr<CLayerSet> node = inBack != back.end() ? inBack->second : nullptr;
    if (!node && inFore != fore.end())
        node = inFore->second;
    // A glyph whose layer holds the text it would ride on (a group the message layer was renamed
    // into) cannot go to the end of that text: the layer would hold itself and never be freed.
    if (!node || holdsPage(*node, currentMessageLayer.get()))
        return;
    node->setLeft(static_cast<float>(offset.x));
    node->setTop(static_cast<float>(offset.y));
    node->setVisible(true);
    // Taken out of the fore and back maps alike: a flip of the whole tree would also show whatever
    // the script is preparing on the back pages.
    homingGlyph.path = path;
    homingGlyph.node = node;
    homingGlyph.inFore = inFore != fore.end() && inFore->second == node;
    homingGlyph.inBack = inBack != back.end() && inBack->second == node;
    homingGlyph.textLayer = currentMessageLayer;
    if (homingGlyph.inFore)
        fore.erase(name);
    if (homingGlyph.inBack && &back != &fore)
        back.erase(name);
    if (!glyphHolder)
        glyphHolder = std::make_shared<CQuorvelLayer>(renderer, surfaceManager);
    glyphHolder->setChild("", node);
    glyphHolder->flip();
    text->attachAtCaret(glyphHolder);
    redrawRequested = true;
}

void CStage::detachGlyph(const std::string& path)
{
    if (!homingGlyph.node || homingGlyph.path != path)
        return;
    HomingGlyph glyph = std::move(homingGlyph);
    homingGlyph = {};
    // The text layer does not see the holder go: the frame is asked for here.
    redrawRequested = true;
    glyph.node->setVisible(false);
    glyphHolder->setChild("", nullptr);
    glyphHolder->flip();
    if (auto text = std::dynamic_pointer_cast<CTextLayer>(glyph.textLayer.lock()))
        text->attachAtCaret(nullptr);
    // Back where it was, unless the script has put another layer under that name meanwhile.
    std::string name;
    std::shared_ptr<CLayerSet> parent = parentGroup(path, name);
    if (!parent)
        return;
    auto& fore = parent->getChildren();
    auto& back = parent->getBackChildren();
    if (glyph.inFore && !fore.count(name))
        fore[name] = glyph.node;
    if (glyph.inBack && &back != &fore && !back.count(name))
        back[name] = glyph.node;
}

void CStage::setDragSuspended(bool suspended)
{
    root->suspendDragging(suspended);
}

void CStage::startWindowTweens(const std::vector<CTextLayer::CTweenInfo>& tweens)
{
    if (CTextLayer* text = currentTextLayer()) {
        text->resetTextTweens();
        text->startTextTweens(tweens, false);
    }
}

// A message layer that is not a text layer shows no text, so it has no tweens to wait for.
bool CStage::areTextTweensDone()
{
    const CTextLayer* text = currentTextLayer();
    return !text || text->areTextTweensDone();
}

bool CStage::areClearTweensDone()
{
    const CTextLayer* text = currentTextLayer();
    return !text || text->areClearTweensDone();
}

void CStage::finishTextTweens()
{
    if (CTextLayer* text = currentTextLayer())
        text->finishTextTweens();
}

void CStage::setAvoidScreen(const std::string& picture)
{
    avoidLayer.reset();
    redrawRequested = true;
    if (picture.empty())
        return;
    std::shared_ptr<ISurface> surface = surfaceManager->getSurface(picture);
    if (!surface)
        return;
    auto layer = renderer->createLayer();
    layer->setSurface(surface);
    // The node gives the picture back to the surface manager when the cover is dropped.
    avoidLayer = std::make_shared<CQuorvelLayer>(renderer, surfaceManager, layer, 1);
}

void CStage::setLinksEnabled(bool enabled)
{
    auto* links = dynamic_cast<CLinkableTextLayer*>(currentMessageLayer.get());
    if (!links)
        return;
    if (enabled)
        links->enableLinks();
    else
        links->disableLinks();
}

bool CStage::enterBacklog(const std::string& layerId)
{
    const auto found = messageLayers.find(layerId);
    if (!backlogView.enter || found == messageLayers.end())
        return false;
    auto layer = std::dynamic_pointer_cast<CLinkableTextLayer>(found->second.layer);
    return layer && !backlogView.enter(layer);
}

bool CStage::scrollBacklog(bool older, bool newer)
{
    return !backlogView.scroll || backlogView.scroll(older, newer);
}

void CStage::leaveBacklog()
{
    if (backlogView.leave)
        backlogView.leave();
}

} // namespace quorvel
