// Everything the fonts share across the process: FreeType faces by file name, the installed
// families, the pre-rendered files' charset flags, and the glyph cache with its atlas pages.
// Emptied by reset(), which the engine calls when it goes away, before its GL context does: the
// atlas pages are surfaces of that context.
#pragma once

#include "text/FontRenderer.h"
#include "text/FreeTypeFont.h"

#include <cstdint>
#include <functional>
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
    // The installed fonts, the ones the program read at its start when it did (shared with its
    // boxes), else read on first use; null when the system has no font configuration, or while
    // there is no memory to read it: then every use tries again, and the first failure is told
    // through problemLog.
    const std::shared_ptr<CSystemFontCatalog>& systemFonts();
    // The family names a system font may open, in the process character set: the installed
    // families and the Windows names that stand for them. Read when a system font first opens,
    // since reading the font configuration is a large part of a start-up that shows no text yet.
    const std::set<std::string>& systemFontFamilies();
    // Whether the last look at the installed fonts found no memory to read them: a font that could
    // not open then may open at the next try.
    bool systemFontsLackedRoom() const { return lackedRoom; }

    // What keeps text from showing for a while. Each is told once through problemLog.
    enum class Problem { NoRoomForSystemFonts, NoRoomForGlyphPage };
    void tell(Problem problem);
    // Where the fonts tell what keeps text from showing (the engine's log); may be empty.
    std::function<void(const std::string& line)> problemLog;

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
    bool lackedRoom = false;
    std::set<Problem> told;
    std::set<std::string> familyNames;
    bool familyNamesRead = false;
};

} // namespace quorvel
