#include "platform/FontCatalog.h"

#include <cstring>
#include <fontconfig/fontconfig.h>

namespace quorvel {

std::vector<InstalledFontFamily> installedFontFamilies()
{
    // A configuration of its own per call, so that a change of the installed fonts or of
    // FONTCONFIG_FILE is seen, and nothing is shared with the font renderer's configuration.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr)
        return {};
    std::vector<InstalledFontFamily> families = installedFontFamilies(config);
    FcConfigDestroy(config);
    return families;
}

std::vector<InstalledFontFamily> installedFontFamilies(FcConfig* config)
{
    std::vector<InstalledFontFamily> families;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, FC_SPACING, FC_LANG, FC_OUTLINE, nullptr);
    FcFontSet* fonts = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        InstalledFontFamily kind;
        FcChar8* format = nullptr;
        FcBool outline = FcFalse;
        if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch
            && FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && outline) {
            // "CFF" is OpenType with PostScript outlines, which the engine's systems list as TrueType too.
            const char* name = reinterpret_cast<const char*>(format);
            kind.trueType = std::strcmp(name, "TrueType") == 0 || std::strcmp(name, "CFF") == 0;
        }
        int spacing = FC_PROPORTIONAL;
        if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) == FcResultMatch)
            kind.fixedPitch = spacing >= FC_DUAL; // dual: Japanese monospace faces with half-width Latin
        FcLangSet* languages = nullptr;
        if (FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch)
            kind.shiftJis = FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
        FcChar8* family = nullptr;
        for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
            kind.name = reinterpret_cast<const char*>(family);
            families.push_back(kind);
        }
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    return families;
}

} // namespace quorvel
