// The font families installed on the system, with what the engine filters them by.
#pragma once

#include <string>
#include <vector>

typedef struct _FcConfig FcConfig; // fontconfig's

namespace quorvel {

struct InstalledFontFamily {
    std::string name;        // UTF-8; a family with names in several languages appears once per name
    bool trueType = false;   // an outline font of the TrueType or OpenType kind
    bool fixedPitch = false; // every character one width, or (for Japanese faces) half and full width
    bool shiftJis = false;   // covers Japanese
};

// Every installed face, one entry per face and family name, in no particular order. Follows the
// user's font configuration (FONTCONFIG_FILE included) as it is at the time of the call.
std::vector<InstalledFontFamily> installedFontFamilies();
// The same, from a font configuration the caller has read (and keeps).
std::vector<InstalledFontFamily> installedFontFamilies(FcConfig* config);

} // namespace quorvel
