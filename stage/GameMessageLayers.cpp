/*
 * Builds a callable that makes linkable text layers, creating their common font renderer on the
 * first call.
 */
#include "stage/GameMessageLayers.h"

#include "stage/Stage.h"
#include "text/FontRenderer.h"
#include "text/FreeTypeFont.h"
#include "text/LinkableTextLayer.h"
#include "text/RenderedFont.h"
#include "text/SystemFont.h"

#include <vector>

namespace quorvel {

std::function<std::shared_ptr<CLayer>(CStage&)> gameMessageLayerMaker()
{
    // Shared by every layer the maker makes, so glyphs are cached once for all of them.
    auto fontRenderer = std::make_shared<std::shared_ptr<CFontRenderer>>();
    // Captures the outer pointer by value, so copies of the returned function still fill and read
    // the same slot.
    return [fontRenderer](CStage& owner) -> std::shared_ptr<CLayer> {
        // CStage's constructor already gets here through selectMessageLayer, so fileFactory,
        // imageLoaders and the renderer must be set before that call.
        if (!*fontRenderer) {
            std::vector<std::shared_ptr<CFont>> fonts {
                std::make_shared<CFreeTypeFont>(owner.fileFactory),
                std::make_shared<CRenderedFont>(owner.imageLoaders, owner.fileFactory),
                std::make_shared<CSystemFont>(),
            };
            *fontRenderer = std::make_shared<CFontRenderer>(fonts, owner.getRenderer());
        }
        return std::make_shared<CLinkableTextLayer>(*fontRenderer, owner.getRenderer());
    };
}

} // namespace quorvel
