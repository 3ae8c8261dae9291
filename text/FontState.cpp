#include "text/FontState.h"

#include "core/Charset.h"
#include "core/SystemServices.h"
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
    familyNames.clear();
    familyNamesRead = false;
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

const std::set<std::string>& CFontState::systemFontFamilies()
{
    if (familyNamesRead)
        return familyNames;
    familyNamesRead = true;
    // Names come from the system as UTF-8; the set holds them in the process character set, in
    // which faces are asked for. EUC-JP has no conversion here, so the set stays empty then.
    // One font configuration serves both the names and the faces: reading it is most of the
    // cost of the first text on screen.
    std::set<std::string> names;
    if (const auto& fonts = systemFonts()) {
        enumerateFontFamilies(names, fonts->families(), false, false, false);
        for (const std::string& alias : fonts->aliasNames())
            names.insert(alias);
    }
    for (const std::string& name : names) {
        if (currentCharset == CHARSET_SHIFT_JIS)
            familyNames.insert(utf8ToSjis(name));
        else if (currentCharset == CHARSET_UTF_8)
            familyNames.insert(name);
    }
    return familyNames;
}

} // namespace quorvel
