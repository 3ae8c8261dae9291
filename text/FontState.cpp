#include "text/FontState.h"

#include "core/Charset.h"
#include "core/SystemServices.h"
#include "platform/SystemFontFace.h"

namespace quorvel {

namespace {

constexpr const char* NO_ROOM_FOR_SYSTEM_FONTS
    = "not enough memory to read the system's fonts: text in them is not drawn until some is free";
constexpr const char* NO_ROOM_FOR_GLYPH_PAGE
    = "not enough memory for a page of glyphs: text is not drawn until some is free";

} // namespace

void CFontState::tell(Problem problem)
{
    // Every later text fails alike until memory is freed: the author hears of it once.
    if (!told.insert(problem).second || !problemLog)
        return;
    problemLog(problem == Problem::NoRoomForSystemFonts ? NO_ROOM_FOR_SYSTEM_FONTS : NO_ROOM_FOR_GLYPH_PAGE);
}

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
    lackedRoom = false;
    told.clear();
    CSystemFontCatalog::forgetShared();
}

const std::shared_ptr<CSystemFontCatalog>& CFontState::systemFonts()
{
    if (!catalogRead) {
        bool noRoom = false;
        catalog = CSystemFontCatalog::shared(&noRoom);
        catalogRead = !noRoom;
        lackedRoom = noRoom;
        if (noRoom)
            tell(Problem::NoRoomForSystemFonts);
    }
    return catalog;
}

const std::set<std::string>& CFontState::systemFontFamilies()
{
    if (familyNamesRead)
        return familyNames;
    // Names come from the system as UTF-8; the set holds them in the process character set, in
    // which faces are asked for. EUC-JP has no conversion here, so the set stays empty then.
    // One font configuration serves both the names and the faces: reading it is most of the
    // cost of the first text on screen.
    std::set<std::string> names;
    const auto& fonts = systemFonts();
    // Without room to read the configuration the names are asked for again at the next font.
    familyNamesRead = catalogRead;
    if (fonts) {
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
