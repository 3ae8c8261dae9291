/*
 * Gives layer nodes their movies, tweens and borrowed pictures, and converts layer properties to
 * and from script text. Script parameters pass through setProperties to the page that
 * getBackLayerForEdit picks and then into applyLayerProperties, while writeLayerProperties carries
 * a layer's state the other way into variables. Ahead of drawing, stepVideos walks the pages that
 * would be shown, gathers their movie nodes and steps them only after the walk. The movie
 * constructor, operator= and the destructor adjust one process-wide movie count, and the
 * destructor also hands pictures back to the surface manager.
 */
#include "display/QuorvelLayer.h"

#include "core/Charset.h"
#include "core/FloatText.h"
#include "core/Number.h"
#include "core/Variables.h"
#include "display/TweenRegistry.h"
#include "render/AnimationLayer.h"
#include "render/IVideoLayer.h"
#include "render/PixelOperations.h"
#include "render/SurfaceManager.h"

#include <algorithm>
#include <vector>

namespace quorvel {

// Counts nodes, not movies: two nodes sharing one movie count twice. Code that sets or clears
// video elsewhere must adjust it too, or anyNodeHoldsAMovie gives a wrong answer.
std::atomic<int> CQuorvelLayer::nodesWithMovies { 0 };

CQuorvelLayer::CQuorvelLayer(std::shared_ptr<IGraphicsRenderer> renderer_, std::shared_ptr<CSurfaceManager> manager)
    : CLayerSet(std::move(renderer_))
    , surfaceManager(std::move(manager))
{
}

CQuorvelLayer::CQuorvelLayer(std::shared_ptr<IGraphicsRenderer> renderer_, std::shared_ptr<CSurfaceManager> manager,
                             std::shared_ptr<ILayer> layer, int singlePage_)
    : CLayerSet(std::move(renderer_), std::move(layer))
    , surfaceManager(std::move(manager))
    , singlePage(singlePage_)
{
}

CQuorvelLayer::CQuorvelLayer(std::shared_ptr<IGraphicsRenderer> renderer_, std::shared_ptr<CSurfaceManager> manager,
                             std::shared_ptr<ILayer> layer, std::shared_ptr<IVideoLayer> video_)
    : CLayerSet(std::move(renderer_), std::move(layer))
    , surfaceManager(std::move(manager))
    , video(std::move(video_))
{
    // A null movie is accepted and leaves the count alone, matching the same test in the
    // destructor.
    if (video)
        ++nodesWithMovies;
}

CQuorvelLayer& CQuorvelLayer::operator=(const CQuorvelLayer& other)
{
    if (this == &other)
        return *this;
    CLayerSet::operator=(other);
    restoreAlpha = other.restoreAlpha;
    surfaceManager = other.surfaceManager;
    // Compares old and new before video is overwritten below. Gaining a movie adds 1, losing one
    // subtracts 1, and swapping one movie for another changes nothing.
    if ((video != nullptr) != (other.video != nullptr))
        nodesWithMovies += other.video ? 1 : -1;
    video = other.video;
    singlePage = other.singlePage;
    tweenIds = other.tweenIds;
    savedDraggable[0] = other.savedDraggable[0];
    savedDraggable[1] = other.savedDraggable[1];
    return *this;
}

CQuorvelLayer::~CQuorvelLayer()
{
    if (video)
        --nodesWithMovies;
    // Comes before the surface manager check so that a node without a manager still drops its
    // tweens. Inside a destructor the virtual call runs this class's version, never a derived
    // override.
    cancelTweens();
    if (!surfaceManager)
        return;
    // A back page cloned by an edit shares the fore page's pictures: each lent picture goes back
    // once, however many pages show it.
    std::vector<const ISurface*> lent;
    // Skips null and repeated pictures. Comparing by address is what makes a picture shared by
    // both pages, or by several frames, go back a single time.
    auto add = [&](const std::shared_ptr<ISurface>& surface) {
        if (surface && std::find(lent.begin(), lent.end(), surface.get()) == lent.end())
            lent.push_back(surface.get());
    };
    auto addPage = [&](ILayer* page) {
        if (!page)
            return;
        // An animation page is represented by its frames alone: the return below skips the page's
        // own picture and mask.
        if (auto* animation = dynamic_cast<CAnimationLayer*>(page)) {
            for (const auto& [time, frame] : animation->getFrames()) {
                if (auto* layer = dynamic_cast<ILayer*>(frame.get())) {
                    add(layer->getSurface());
                    add(layer->getMaskSurface());
                }
            }
            return;
        }
        add(page->getSurface());
        add(page->getMaskSurface());
    };
    // A single node returns what its pages show. A group returns only its mask, since child nodes
    // of this class return their pictures in their own destructors.
    if (kind == KIND_SINGLE) {
        addPage(pages[foreIndex].get());
        if (backIndex != foreIndex)
            addPage(pages[backIndex].get());
    } else {
        add(groupMask);
    }
    for (const ISurface* surface : lent)
        surfaceManager->releaseSurface(surface);
}

IDisplayObject* CQuorvelLayer::clone(bool copyState) const
{
    // Starts as an empty group without a movie, so operator= sees a movie being gained and counts
    // the copy. The caller receives a raw pointer and owns the node.
    auto* copy = new CQuorvelLayer(renderer, surfaceManager);
    if (copyState)
        *copy = *this;
    return copy;
}

bool CQuorvelLayer::isPageShown(bool back) const
{
    // As the drawing pass goes: a hidden or folded page hides its subtree.
    const std::shared_ptr<ILayer>& page = pages[back ? backIndex : foreIndex];
    // Both scales must be above zero, so a negative or NaN scale also hides the page. Opacity is
    // left out here because collectShownMovies tests it separately for groups.
    return page->isVisible() && page->getXScale() > 0 && page->getYScale() > 0;
}

// Called on groups only. Opacity multiplies on the way down: a group at 0.5 inside another at 0.5,
// starting from 1, hands 0.25 to its children.
void CQuorvelLayer::collectShownMovies(float parentAlpha, bool back, std::vector<std::shared_ptr<CLayerSet>>& movies)
{
    // A transparent group draws no children; a movie's own opacity does not stop it.
    const float alpha = parentAlpha * pages[back ? backIndex : foreIndex]->getAlpha();
    // Written as a negated comparison so that a NaN opacity stops the walk as well.
    if (!(alpha >= CMatrix2D::SNAP_EPSILON))
        return;
    // Iterates the live child list without copying it, so nothing called from here may add or
    // remove children.
    for (const auto& [name, child] : back ? children[backChildrenIndex] : children[foreChildrenIndex]) {
        auto* node = dynamic_cast<CQuorvelLayer*>(child.get());
        if (!node || !node->isPageShown(back))
            continue;
        if (node->kind != KIND_GROUP) {
            if (node->video)
                movies.push_back(child);
        } else {
            node->collectShownMovies(alpha, back, movies);
        }
    }
}

// The local pointer keeps the movie alive until update returns, even if video is reset meanwhile.
// The node is used again afterwards for its dirty flag, so the caller must keep the node itself
// alive.
void CQuorvelLayer::stepOwnVideo()
{
    // The finished callback may drop the node's movie.
    if (const std::shared_ptr<IVideoLayer> movie = video; movie && movie->update())
        addDirtyFlags(DIRTY_CONTENT);
}

void CQuorvelLayer::stepVideos(float parentAlpha, bool back)
{
    // Checks only the node the walk starts from; collectShownMovies makes the same check for each
    // node below it.
    if (!isPageShown(back))
        return;
    // A single node steps its movie whatever parentAlpha is; the value matters only for groups.
    if (kind != KIND_GROUP) {
        stepOwnVideo();
        return;
    }
    // The movies are collected first and stepped after the walk, since a finished movie's callback
    // may change the tree. The list is kept between frames so that a frame allocates nothing.
    thread_local std::vector<std::shared_ptr<CLayerSet>> kept;
    std::vector<std::shared_ptr<CLayerSet>> movies;
    // Taking the list out of kept leaves kept empty, so a callback that enters stepVideos again
    // fills its own list and not the one being walked below.
    movies.swap(kept);
    collectShownMovies(parentAlpha, back, movies);
    // The shared pointers keep each node alive even if an earlier callback removes it from the
    // tree. The static_cast holds because collectShownMovies adds only children that passed its
    // dynamic_cast.
    for (const std::shared_ptr<CLayerSet>& node : movies)
        static_cast<CQuorvelLayer&>(*node).stepOwnVideo();
    // Cleared before going back into kept, so that no node is held alive between frames; the
    // vector's capacity survives for the next one.
    movies.clear();
    kept.swap(movies);
}

std::shared_ptr<ILayer> CQuorvelLayer::getBackLayerForEdit()
{
    if (singlePage != 0)
        return pages[foreIndex];
    return CLayerSet::getBackLayerForEdit();
}

void CQuorvelLayer::setEventEnabled(int type, bool enabled)
{
    if (kind == KIND_SINGLE) {
        CLayerSet::setEventEnabled(type, enabled);
        return;
    }
    for (const auto& child : snapshot(children[foreChildrenIndex]))
        child->setEventEnabled(type, enabled);
    // When both indices name the same list, the loop above has already reached every child.
    if (backChildrenIndex != foreChildrenIndex) {
        for (const auto& child : snapshot(children[backChildrenIndex]))
            child->setEventEnabled(type, enabled);
    }
}

void CQuorvelLayer::collectLayers(const std::string& path, LayerLookup& out, const std::string&)
{
    // A path that leads nowhere, or to a node of another class, adds nothing to out.
    auto found = std::dynamic_pointer_cast<CQuorvelLayer>(findLayer(path));
    if (!found)
        return;
    out[path] = found;
    if (found->getKind() == KIND_GROUP)
        found->collectChildren(out, path + ".");
}

// The prefix must already end in its dot: with "1." a child "2" is stored as "1.2", and its own
// children receive the prefix "1.2.". The back child list is used, so the result reflects edits
// still in progress. A child of another class is skipped with everything below it.
void CQuorvelLayer::collectChildren(LayerLookup& out, const std::string& prefix)
{
    for (const auto& [name, child] : children[backChildrenIndex]) {
        auto layer = std::dynamic_pointer_cast<CQuorvelLayer>(child);
        if (!layer)
            continue;
        out[prefix + name] = layer;
        if (layer->getKind() == KIND_GROUP)
            layer->collectChildren(out, prefix + name + ".");
    }
}

void CQuorvelLayer::setProperties(const Params& params)
{
    // With singlePage set this is the fore page, so the change shows without a page switch.
    applyLayerProperties(getBackLayerForEdit(), params);
}

void CQuorvelLayer::cancelTweens()
{
    // The ids are moved out first, so changes to tweenIds during the loop cannot disturb the
    // iteration. The clear is needed because a moved-from set has unspecified contents.
    const std::set<unsigned> ids = std::move(tweenIds);
    tweenIds.clear();
    for (unsigned id : ids)
        cancelTween(id);
}

// Finishing a TTween delivers its end value and runs its callback, which may start another tween
// on this node. Such a new id lands in the emptied tweenIds and is not finished by this loop.
void CQuorvelLayer::finishTweens()
{
    const std::set<unsigned> ids = std::move(tweenIds);
    tweenIds.clear();
    for (unsigned id : ids)
        finishTween(id);
}

bool CQuorvelLayer::isVideoPlaying()
{
    return video && video->isPlaying();
}

void CQuorvelLayer::suspendDragging(bool suspend)
{
    if (kind == KIND_GROUP) {
        for (const auto& child : snapshot(children[backChildrenIndex])) {
            if (auto layer = std::dynamic_pointer_cast<CQuorvelLayer>(child))
                layer->suspendDragging(suspend);
        }
        return;
    }
    // Flags are kept per page slot: if only the fore page was draggable, only that one is turned
    // back on. Suspending twice is harmless, since the second call finds dragging off and leaves
    // the saved flag as it is. The same holds when both indices name one slot.
    for (int slot : { foreIndex, backIndex }) {
        ILayer& page = *pages[slot];
        if (suspend) {
            if (page.isDraggable()) {
                savedDraggable[slot] = true;
                page.setDraggable(false);
            }
        } else if (savedDraggable[slot]) {
            savedDraggable[slot] = false;
            page.setDraggable(true);
        }
    }
}

std::shared_ptr<ISurface> CQuorvelLayer::loadImage(const std::string& file)
{
    if (!surfaceManager)
        return nullptr;
    // The picture is needed only for the operation: its use goes back at once, and the pointer
    // keeps it alive until the operation ends.
    std::shared_ptr<ISurface> surface = surfaceManager->getSurface(file);
    if (surface)
        surfaceManager->releaseSurface(surface.get());
    return surface;
}

void CQuorvelLayer::drawImage(std::string& error, std::shared_ptr<ISurface> surface, const Params& params)
{
    // The qualified name is required: inside the class, plain drawImage would find the member
    // function and hide the free one.
    quorvel::drawImage(error, surface, params, [this](const std::string& file) { return loadImage(file); });
}

void CQuorvelLayer::editPixels(std::string& error, const Params& params)
{
    SSurfaceUses uses;
    if (surfaceManager) {
        // The callbacks capture a raw pointer, which is good only while the manager lives;
        // surfaceManager holds it during the call.
        CSurfaceManager* manager = surfaceManager.get();
        uses.release = [manager](const ISurface* s) { manager->releaseSurface(s); };
        uses.useCount = [manager](const ISurface* s) { return manager->getUseCount(s); };
        uses.discardCached = [manager](const ISurface* s) { manager->discardCached(s); };
    } else {
        // Without a manager there is nothing to give back or count, so the callbacks do nothing
        // and report zero uses.
        uses.release = [](const ISurface*) { };
        uses.useCount = [](const ISurface*) { return 0; };
        uses.discardCached = [](const ISurface*) { };
    }
    // Works on the fore page directly, unlike setProperties, which goes through
    // getBackLayerForEdit.
    quorvel::editPixels(error, *this, pages[foreIndex].get(), params, uses, renderer.get(),
                        [this](const std::string& file) { return loadImage(file); });
}

// ---- Properties as text ----

namespace {

bool isOn(const std::string& value)
{
    // Only the exact text "0" means off; an empty text, "00" or "false" all count as on.
    return value != "0";
}

float toFloat(const std::string& value)
{
    return static_cast<float>(parseFloatText(value.c_str()));
}

std::vector<std::string> splitAtCommas(const std::string& value)
{
    std::vector<std::string> pieces;
    splitStringPlain(value.c_str(), pieces, ",", CHARSET_SHIFT_JIS);
    return pieces;
}

// Truncation toward zero into a script number; values out of int's range (or NaN) would be
// undefined in C++, so they saturate (NaN reads 0).
int truncateToInt(double value)
{
    // NaN is the one value that differs from itself.
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    // The minimum is spelled as a subtraction because 2147483648 does not fit an int literal.
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    // Only values strictly between the limits get here, so the cast is defined: 2.9 gives 2 and
    // -2.9 gives -2.
    return static_cast<int>(value);
}

} // namespace

void applyLayerProperties(const std::shared_ptr<ILayer>& layer, const std::map<std::string, std::string>& params)
{
    // Points value at the text inside params, without a copy, or sets it to null. A key that is
    // absent leaves its property untouched.
    auto has = [&](const char* key, const std::string*& value) {
        const auto it = params.find(key);
        value = it == params.end() ? nullptr : &it->second;
        return value != nullptr;
    };
    const std::string* v = nullptr;
    if (has("left", v))
        layer->setLeft(toFloat(*v));
    if (has("top", v))
        layer->setTop(toFloat(*v));
    // Scripts give opacity on a 0 to 255 scale and the layer holds a fraction: "128" becomes about
    // 0.502. Nothing is clamped here.
    if (has("alpha", v))
        layer->setAlpha(toFloat(*v) / 255);
    if (has("anchorx", v))
        layer->setAnchorX(toFloat(*v));
    if (has("anchory", v))
        layer->setAnchorY(toFloat(*v));
    if (has("xscale", v))
        layer->setXScale(toFloat(*v) / 100);
    if (has("yscale", v))
        layer->setYScale(toFloat(*v) / 100);
    if (has("rotate", v))
        layer->setRotate(toFloat(*v));
    if (has("reversex", v))
        layer->setReverseX(isOn(*v));
    if (has("reversey", v))
        layer->setReverseY(isOn(*v));
    if (has("clip", v)) {
        const auto pieces = splitAtCommas(*v);
        // With more or fewer than four pieces the old clip stays.
        if (pieces.size() == 4)
            layer->setClip(TRect<float>(toFloat(pieces[0]), toFloat(pieces[1]), toFloat(pieces[2]), toFloat(pieces[3])));
    }
    if (has("layermode", v)) {
        static const std::pair<const char*, int> modes[] = { { "normal", ILayer::LAYER_MODE_NORMAL },
                                                             { "add", ILayer::LAYER_MODE_ADD },
                                                             { "screen", ILayer::LAYER_MODE_SCREEN },
                                                             { "multiply", ILayer::LAYER_MODE_MULTIPLY } };
        // The match is exact, including case; an unknown name keeps the current mode.
        for (const auto& [name, mode] : modes) {
            if (*v == name) {
                layer->setLayerMode(mode);
                break;
            }
        }
    }
    if (has("negative", v))
        layer->setNegative(isOn(*v));
    if (has("grayscale", v))
        layer->setGrayscale(isOn(*v));
    // Read as hexadecimal: "ff8000" becomes 16744448, and "ffffffff" becomes -1 once stored in an
    // int.
    if (has("colormultiply", v))
        layer->setColorMultiply(static_cast<int>(parseUnsigned32(v->c_str(), 16)));
    if (has("shader", v))
        layer->setShader(*v);
    if (has("visible", v))
        layer->setVisible(isOn(*v));
    // The value lists the names of other parameters, and each of those holds the numbers. With
    // shaderconstant "a,b", a "1,0.5" and no b, the result is one constant a with the data 1 and
    // 0.5.
    if (has("shaderconstant", v)) {
        std::vector<ILayer::ShaderConstant> constants;
        for (const std::string& name : splitAtCommas(*v)) {
            const auto data = params.find(name);
            if (data == params.end())
                continue;
            ILayer::ShaderConstant constant;
            constant.name = name;
            for (const std::string& piece : splitAtCommas(data->second))
                constant.data.push_back(toFloat(piece));
            constants.push_back(std::move(constant));
        }
        // Replaces the whole list, and is called with an empty one when none of the names was
        // found.
        layer->setShaderConstants(constants);
    }
}

void writeLayerProperties(const std::shared_ptr<ILayer>& layer, CVariables& vars, const std::string& prefix)
{
    // The prefix is joined as it stands, so it must bring its own separator.
    auto setInt = [&](const std::string& key, int value) { vars.setInt(prefix + key, value); };
    auto setText = [&](const std::string& key, const std::string& value) { vars.setString(prefix + key, value); };
    auto number = [](float value) { return formatFloatText(value); };

    setInt("left", truncateToInt(layer->getLeft()));
    setInt("top", truncateToInt(layer->getTop()));
    setInt("width", truncateToInt(layer->getWidth()));
    setInt("height", truncateToInt(layer->getHeight()));
    // Products in single precision, as the layer holds them: 53 / 100 * 100 reads 52.
    setInt("alpha", truncateToInt(layer->getAlpha() * 255.0f));
    setInt("anchorx", truncateToInt(layer->getAnchorX()));
    setInt("anchory", truncateToInt(layer->getAnchorY()));
    setInt("xscale", truncateToInt(layer->getXScale() * 100.0f));
    setInt("yscale", truncateToInt(layer->getYScale() * 100.0f));
    setInt("rotate", truncateToInt(layer->getRotate()));
    setInt("reversex", layer->getReverseX() ? 1 : 0);
    setInt("reversey", layer->getReverseY() ? 1 : 0);
    setInt("visible", layer->isVisible() ? 1 : 0);
    // Without a picture these two variables are not written, so values from an earlier call stay
    // in place.
    if (const auto surface = layer->getSurface()) {
        setInt("surfacewidth", surface->getWidth());
        setInt("surfaceheight", surface->getHeight());
    }
    const TRect<float>& clip = layer->getClip();
    // The last two numbers are width and height, whereas dragarea below ends with right and
    // bottom.
    setText("clip", number(clip.left) + "," + number(clip.top) + "," + number(clip.width) + "," + number(clip.height));
    // Written as the mode's number, while applyLayerProperties takes it by name.
    setInt("layermode", layer->getLayerMode());
    setInt("negative", layer->getNegative() ? 1 : 0);
    setInt("grayscale", layer->getGrayscale() ? 1 : 0);
    // Written as a signed integer, not as the hexadecimal text that applyLayerProperties reads.
    setInt("colormultiply", layer->getColorMultiply());
    setText("shader", layer->getShader());
    const auto constants = layer->getShaderConstants();
    // One constant a with the data 1 and 0.5 gives size 1, 0.name "a", 0.data.size 2, then
    // 0.data.0 and 0.data.1. Entries left by an earlier, longer list are not removed, so readers
    // must go by the sizes.
    setInt("shaderconstant.size", static_cast<int>(constants.size()));
    for (size_t n = 0; n < constants.size(); ++n) {
        const std::string base = "shaderconstant." + std::to_string(n) + ".";
        setText(base + "name", constants[n].name);
        setInt(base + "data.size", static_cast<int>(constants[n].data.size()));
        for (size_t m = 0; m < constants[n].data.size(); ++m)
            setText(base + "data." + std::to_string(m), number(constants[n].data[m]));
    }
    setInt("clickablethreshold", layer->getClickableThreshold());
    setInt("draggable", layer->isDraggable() ? 1 : 0);
    const TRect<float> area = layer->getDragArea();
    setText("dragarea", number(area.left) + "," + number(area.top) + "," + number(area.right) + "," + number(area.bottom));
}

} // namespace quorvel
