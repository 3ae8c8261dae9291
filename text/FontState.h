// Everything the fonts share across the process: FreeType faces by file name, the installed
// families, the pre-rendered files' charset flags, and the glyph cache with its atlas pages.
// Emptied by reset(), which the engine calls when it goes away, before its GL context does: the
// atlas pages are surfaces of that context.
#pragma once

#include "text/FontRenderer.h"
#include "text/FreeTypeFont.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

namespace quorvel {

class CSystemFontCatalog;

class CFontState {
public:
    static CFontState& instance();

    void reset();
    // The installed fonts, read on first use; null when the system has no font configuration.
    const std::shared_ptr<CSystemFontCatalog>& systemFonts();
    // The family names a system font may open, in the process character set: the installed
    // families and the Windows names that stand for them. Read when a system font first opens,
    // since reading the font configuration is a large part of a start-up that shows no text yet.
    const std::set<std::string>& systemFontFamilies();

    std::map<std::string, std::shared_ptr<CFreeTypeFont::COneFont>> freeTypeFaces;
    std::map<std::string, bool> rftUtf8Flags;
    std::unordered_map<CFontRenderer::CCharKey, CFontRenderer::CCharSurface, CFontRenderer::CCharKeyHash,
                       CFontRenderer::CCharKeyEqual>
        charSurfaceCache;
    std::unordered_map<int, std::shared_ptr<CFontRenderer::CAtlas>> atlasRegistry;
    uint32_t fontAtlasBytes = 0;

private:
    std::shared_ptr<CSystemFontCatalog> catalog;
    bool catalogRead = false;
    std::set<std::string> familyNames;
    bool familyNamesRead = false;
};

} // namespace quorvel
