// The screenshot tags: the screen drawn into the stage's capture surface, and that capture saved as
// a PNG picture in the save folder.
#include "engine/Quorvel.h"
#include "engine/SaveFolderFiles.h"
#include "engine/tags/TagParams.h"
#include "render/IGraphicsRenderer.h"
#include "render/OffscreenPass.h"
#include "render/Surface.h"
#include "render/SurfaceManager.h"
#include "stage/Stage.h"

#include <cstdint>

namespace quorvel {

namespace {

const CTagParam SAVESS_PARAMS[] = {
    { "file", "" }, // in the save folder; ".png" is added when it has no extension
    { "width", nullptr }, // absent: the game area's width
    { "height", nullptr }, // absent: the game area's height
};

} // namespace

void CQuorvel::tagTakess(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    {
        // The capture is the game area at its own size, whatever the window's scale: the tree is
        // drawn with the identity matrix, as the game sees its own coordinates.
        COffscreenPass pass(*display->getRenderer(), *display->captureSurface);
        display->drawLayers(display->identityMatrix);
    }
    // Drawing the tree took its pending changes; the screen has not shown them yet.
    display->requestRedraw();
}

void CQuorvel::tagSavess(const CScriptBlock& block, bool replay)
{
    CStage* display = getDisplayStage();
    if (!display)
        return refuseWithoutDisplayStage(block);
    CTagParams params(block, SAVESS_PARAMS);
    const int width = params.has("width") ? params.number("width") : display->getWidth();
    const int height = params.has("height") ? params.number("height") : display->getHeight();
    // A size no picture may have is the script's mistake, not a failed allocation.
    if (width < 1 || height < 1 || int64_t(width) * height * 4 > CSurface::MAX_BYTE_SIZE) {
        error(1, &block, "不正なパラメータです。");
        return;
    }
    std::shared_ptr<ISurface> shot = display->getScreenshot(width, height);
    if (!shot) {
        error(1, &block, "takessタグを実行せずにsavessタグが実行されました。");
        return;
    }
    const std::string name = params.text("file");
    // A picture that cannot be written leaves the old file; the script is not told.
    const EPictureWrite written = writePngToSaveFolder(shot, name, charset);
    if (written == EPictureWrite::OUTSIDE)
        error(1, &block, "savess: %s is outside the save folder", name.c_str());
    else if (written == EPictureWrite::TEMPORARY_NAME)
        error(1, &block, "savess: %s is shaped like a temporary file of the engine", name.c_str());
    else if (written == EPictureWrite::WRITTEN)
        display->surfaceManager->discardCachedByName(name);
}

} // namespace quorvel
