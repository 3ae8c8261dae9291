// The movie tag: a movie that plays in a layer of the tree, or one that fills the window while the
// script waits for its end.
#include "core/QuorvelPackFile.h"
#include "core/QuorvelVariables.h"
#include "engine/Quorvel.h"
#include "engine/ISaveStore.h"
#include "engine/tags/LayerTagHistory.h"
#include "engine/tags/TagParams.h"
#include "render/IGraphicsRenderer.h"
#include "render/IVideoLayer.h"
#include "render/IVideoLayerFactory.h"
#include "render/SurfaceManager.h"
#include "stage/IEngineStage.h"
#include "stage/Stage.h"

#include <optional>

namespace quorvel {

namespace {

const CTagParam VIDEO_PARAMS[] = {
    { "id", nullptr }, // present: the layer the movie plays in; absent: a full-window movie
    { "file", "" }, // a layer movie is looked for as named, then with ".mja", then with ".ogv"
    { "loop", "0" }, // layer movies only
    { "delaymargin", nullptr }, // layer movies only: ms a frame may be late before frames are skipped
    { "mode", "0" }, // full window only: how the movie is drawn
    { "skip", "1" }, // full window only: 0 no skipping, 1 the advance key or skipping, 2 the menu key
};

// The movie file of a layer, as named or with one of the movie extensions.
std::unique_ptr<CFile> openLayerMovieFile(const std::string& name)
{
    for (const char* extension : { "", ".mja", ".ogv" }) {
        auto file = std::make_unique<CQuorvelPackFile>();
        if (!file->open((name + extension).c_str()))
            return file;
    }
    return nullptr;
}

// A movie that was read but cannot be played is told as such, not as a file of the wrong kind, with
// the cause where it is one the player can act on.
void tellMovieFailure(CQuorvel& engine, const CScriptBlock& block, EMovieFailure failure)
{
    switch (failure) {
    case EMovieFailure::NOT_A_MOVIE:
        engine.error(1, &block, "指定されたファイルは非対応形式です。");
        break;
    case EMovieFailure::NO_MEMORY:
        engine.error(1, &block, "再生に失敗しました。(not enough memory)");
        break;
    case EMovieFailure::NO_THREAD:
        engine.error(1, &block, "再生に失敗しました。(too many processes: no thread to decode on)");
        break;
    default:
        engine.error(1, &block, "再生に失敗しました。");
        break;
    }
}

} // namespace

void CQuorvel::tagVideo(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, VIDEO_PARAMS);
    if (!params.has("id")) {
        if (debugSkipTarget != 0)
            return;
        // The movie's open reads and probes the file on the window thread.
        showScreenBeforeHold();
        EMovieFailure failure = EMovieFailure::NONE;
        if (stage->openVideo(
                toUtf8(params.text("file")), variables->getInt("s.videovol"), params.number("mode"), failure)) {
            tellMovieFailure(*this, block, failure);
            return;
        }
        videoSkipMode = params.number("skip");
        setStatus(STATUS_VIDEO);
        return;
    }

    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    const std::string id = params.text("id");
    std::unique_ptr<CFile> file = openLayerMovieFile(params.text("file"));
    if (!file) {
        error(1, &block, "指定されたファイルは見つかりません。");
        return;
    }
    std::shared_ptr<IGraphicsRenderer> renderer = display->getRenderer();
    std::shared_ptr<ISurface> surface = renderer->createSurface();
    std::optional<int> delayMargin;
    if (params.has("delaymargin"))
        delayMargin = params.number("delaymargin");
    EMovieFailure failure = EMovieFailure::NOT_A_MOVIE;
    std::shared_ptr<IVideoLayer> player = videoLayers
        ? videoLayers->open(surface, std::move(file), params.flag("loop"), delayMargin, failure)
        : nullptr;
    if (!player) {
        tellMovieFailure(*this, block, failure);
        return;
    }
    auto layer = renderer->createLayer();
    layer->setSurface(surface);
    layer->setAnchorX(layer->getWidth() * 0.5f);
    layer->setAnchorY(layer->getHeight() * 0.5f);
    tagLydel(block, replay);
    display->root->setChild(id, std::make_shared<CQuorvelLayer>(renderer, display->surfaceManager, layer, player));
    if (!replay)
        saveData->getLayerTags().replace(id, block);
}

} // namespace quorvel
