#include "text/FontState.h"

#include "platform/SystemFontFace.h"

namespace quorvel {

CFontState& CFontState::instance()
{
    static CFontState state;
    return state;
}

void CFontState::reset()
{
    charSurfaceCache.clear();
    atlasRegistry.clear();
    fontAtlasBytes = 0;
    freeTypeFaces.clear();
    systemFontFamilies.clear();
    rftUtf8Flags.clear();
    catalog.reset();
    catalogRead = false;
}

const std::shared_ptr<CSystemFontCatalog>& CFontState::systemFonts()
{
    if (!catalogRead) {
        catalog = CSystemFontCatalog::create();
        catalogRead = true;
    }
    return catalog;
}

} // namespace quorvel
