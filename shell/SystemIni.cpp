#include "shell/SystemIni.h"

#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/Ini.h"
#include "core/Number.h"
#include "core/QuorvelPackFile.h"

#include <vector>

namespace quorvel {

namespace {

// Shown is text the player reads as it stands (not a name of the game's files, which follow CHARSET): it
// is kept in UTF-8, the form boxes take, converted from system.ini's own encoding.
enum class SettingKind { Int, Bool, Text, Shown, Charset };

struct Setting {
    const char* iniKey;
    const char* storeKey;
    SettingKind kind;
    int intDefault;
    const char* textDefault;
    bool hasDefault;
};

// The keys in the order they are applied. FONT_CACHE_SIZE has no default: it reads 0 when absent.
constexpr Setting kSettings[] = {
    {"WIDTH", "ini.Width", SettingKind::Int, 800, nullptr, true},
    {"HEIGHT", "ini.Height", SettingKind::Int, 600, nullptr, true},
    {"SIDECUT", "ini.SideCut", SettingKind::Bool, 0, nullptr, true},
    {"SIDE_PICTURE", "ini.SidePicture", SettingKind::Text, 0, "", true},
    {"SURFACE_CACHE_SIZE", "ini.SurfaceCacheSize", SettingKind::Int, 0, nullptr, true},
    {"FONT_CACHE_SIZE", "ini.FontCacheSize", SettingKind::Int, 0, nullptr, false},
    {"POWER_SAVING", "ini.PowerSaving", SettingKind::Int, 0, nullptr, true},
    {"BOOT", "ini.Boot", SettingKind::Text, 0, "main.vsc", true},
    {"CHARSET", "ini.Charset", SettingKind::Charset, 0, "SHIFT_JIS", true},
    {"NO_SAVE", "ini.NoSave", SettingKind::Bool, 0, nullptr, true},
    {"DEBUG_MODE", "ini.DebugMode", SettingKind::Int, 0, nullptr, true},
    {"DEBUG_LEVEL", "ini.DebugLevel", SettingKind::Int, 0, nullptr, true},
    {"SCREEN_SAVER", "ini.ScreenSaver", SettingKind::Bool, 0, nullptr, true},
    {"SCREEN_SAVER_TITLE", "ini.ScreenSaverTitle", SettingKind::Shown, 0, "", true},
    {"SAVEPATH", "ini.SavePath", SettingKind::Text, 0, "", true},
    {"SAVEPATH_CSIDL", "ini.SavePathCSIDL", SettingKind::Int, -1, nullptr, true},
    {"FRAMELESS", "ini.Frameless", SettingKind::Bool, 0, nullptr, true},
    {"RESIZABLE", "ini.Resizable", SettingKind::Bool, 0, nullptr, true},
    {"FIXED_ASPECT_RATIO", "ini.FixedAspectRatio", SettingKind::Bool, 0, nullptr, true},
    {"FORCE_SOFTWARE_RENDER", "ini.ForceSoftwareRender", SettingKind::Bool, 0, nullptr, true},
    {"PREVENT_MULTIPLE_PROCESS", "ini.PreventMultipleProcess", SettingKind::Text, 0, "", true},
};

void writeDefaults(CDynamicVariables& store)
{
    for (const Setting& s : kSettings) {
        if (!s.hasDefault)
            continue;
        switch (s.kind) {
        case SettingKind::Int:
            store.set(s.storeKey, s.intDefault);
            break;
        case SettingKind::Bool:
            store.set(s.storeKey, s.intDefault != 0);
            break;
        case SettingKind::Text:
        case SettingKind::Shown:
        case SettingKind::Charset:
            store.set(s.storeKey, s.textDefault);
            break;
        }
    }
}

// Length of a valid UTF-8 sequence at p (1 for ASCII), or 0 when the bytes there are not one.
size_t validUtf8Length(const unsigned char* p, size_t remaining)
{
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    size_t length;
    unsigned minimum;
    unsigned code;
    if ((b & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code = b & 0x07;
    } else {
        return 0;
    }
    if (length > remaining)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are what Shift_JIS text tends to look
    // like by accident; none of them is valid UTF-8.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

bool isUtf8Text(std::string_view text)
{
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    bool multibyte = false;
    for (size_t i = 0; i < text.size();) {
        const size_t length = validUtf8Length(bytes + i, text.size() - i);
        if (length == 0)
            return false;
        multibyte |= length > 1;
        i += length;
    }
    return multibyte;
}

std::string toUpperMultibyte(std::string_view text, int charset)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        size_t length = 1;
        if (charset == CHARSET_UTF_8 && b >= 0x80) {
            // A lone continuation byte stands alone; a lead byte takes as many as its 1 bits say.
            length = (b & 0xC0) == 0x80 ? 1 : static_cast<size_t>(charLength(b, charset));
        } else if (charset != CHARSET_UTF_8) {
            length = static_cast<size_t>(charLength(b, charset));
        }
        if (length > 1) {
            if (length > text.size() - i)
                break;
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        out += b >= 'a' && b <= 'z' ? static_cast<char>(b - 'a' + 'A') : static_cast<char>(b);
        ++i;
    }
    return out;
}

void applySystemIniSection(const CIni& ini)
{
    CDynamicVariables& store = *CDynamicVariables::getInstance();
    const auto section = ini.sections.find("WINDOWS");
    for (const Setting& s : kSettings) {
        const std::string* value = nullptr;
        if (section != ini.sections.end()) {
            const auto key = section->second.find(s.iniKey);
            if (key != section->second.end())
                value = &key->second;
        }
        switch (s.kind) {
        case SettingKind::Int:
        case SettingKind::Bool: {
            // Absent or empty keeps what the store holds; otherwise the clamped 32-bit form of atoi.
            int number = s.kind == SettingKind::Bool ? (store.getBool(s.storeKey) ? 1 : 0) : store.getInt(s.storeKey);
            if (value && !value->empty())
                number = parseSigned32(value->c_str(), 10);
            if (s.kind == SettingKind::Int)
                store.set(s.storeKey, number);
            else
                store.set(s.storeKey, number != 0);
            break;
        }
        case SettingKind::Text:
            store.set(s.storeKey, value ? *value : store.getString(s.storeKey));
            break;
        case SettingKind::Shown:
            if (value)
                store.set(s.storeKey, ini.charset == CHARSET_UTF_8 ? *value : convertCharset(*value, ini.charset, CHARSET_UTF_8));
            break;
        case SettingKind::Charset:
            store.set(s.storeKey, toUpperMultibyte(value ? *value : store.getString(s.storeKey), ini.charset));
            break;
        }
    }
}

void loadSystemIni()
{
    CIni ini;
    CQuorvelPackFile file;
    if (!file.open("system.ini")) {
        const unsigned size = file.getSize();
        std::string text;
        if (size != 0xFFFFFFFFu) {
            text.resize(size);
            text.resize(file.read(text.data(), text.size()));
        }
        file.close();
        // Anything that is not UTF-8 by the rule is read as Shift_JIS, so that a trail byte is never
        // taken for a separator or a space of the configuration syntax.
        if (isUtf8Text(text)) {
            ini.charset = CHARSET_UTF_8;
            if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
                text.erase(0, 3);
        } else {
            ini.charset = CHARSET_SHIFT_JIS;
        }
        ini.parse(text.c_str());
    }
    CDynamicVariables& store = *CDynamicVariables::getInstance();
    writeDefaults(store);
    applySystemIniSection(ini);
    currentCharset = store.getString("ini.Charset") == "UTF-8" ? CHARSET_UTF_8 : CHARSET_SHIFT_JIS;
}

} // namespace quorvel
