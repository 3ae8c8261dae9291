#include "platform/SystemFontFace.h"

#include "platform/AddressSpaceRoom.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Family names Windows games use, and the installed families that stand in for them. Without them
// the default text style would open no font and show nothing.
struct FamilyAlias {
    const char* windowsName;
    const char* installedName;
};

constexpr FamilyAlias FAMILY_ALIASES[] = {
    {"ＭＳ ゴシック", "IPAGothic"},
    {"MS Gothic", "IPAGothic"},
    {"ＭＳ Ｐゴシック", "IPAPGothic"},
    {"MS PGothic", "IPAPGothic"},
    {"MS UI Gothic", "IPAPGothic"},
    {"ＭＳ 明朝", "IPAMincho"},
    {"MS Mincho", "IPAMincho"},
    {"ＭＳ Ｐ明朝", "IPAPMincho"},
    {"MS PMincho", "IPAPMincho"},
};

const char* installedNameOf(const std::string& family)
{
    for (const auto& alias : FAMILY_ALIASES)
        if (family == alias.windowsName)
            return alias.installedName;
    return family.c_str();
}

class CFreeTypeSystemFontFace : public CSystemFontFace {
public:
    ~CFreeTypeSystemFontFace() override
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }

    bool open(const std::string& path, int index, int height, bool bold, bool italic)
    {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            return true;
        }
        if (openStream(path)) {
            face = nullptr;
            return true;
        }
        FT_Open_Args arguments {};
        arguments.flags = FT_OPEN_STREAM;
        arguments.stream = &stream;
        if (FT_Open_Face(library, &arguments, index, &face) != 0) {
            face = nullptr;
            return true;
        }
        if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0)
            return true; // bitmap faces have no outline metrics
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_CELL;
        request.height = static_cast<FT_Long>(height) * 64;
        if (FT_Request_Size(face, &request) != 0)
            return true;
        emboldenGlyphs = bold && !(face->style_flags & FT_STYLE_FLAG_BOLD);
        slantGlyphs = italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);

        const FT_Size_Metrics& size = face->size->metrics;
        auto scaleY = [&](long units) { return static_cast<int>(FT_MulFix(units, size.y_scale) >> 6); };
        auto roundY = [&](long units) { return static_cast<int>((FT_MulFix(units, size.y_scale) + 32) >> 6); };
        metrics.ascent = static_cast<int>((size.ascender + 63) >> 6);
        metrics.descent = static_cast<int>((-size.descender + 63) >> 6);
        metrics.underscoreSize = roundY(face->underline_thickness);
        metrics.underscorePosition = roundY(face->underline_position);
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (os2 && os2->version != 0xFFFF) {
            metrics.aveCharWidth = static_cast<int>((FT_MulFix(os2->xAvgCharWidth, size.x_scale) + 32) >> 6);
            metrics.strikeoutSize = roundY(os2->yStrikeoutSize);
            metrics.strikeoutPosition = roundY(os2->yStrikeoutPosition);
        } else {
            // What the system falls back to without the table: half an em wide, the line at a third.
            metrics.aveCharWidth = static_cast<int>(size.x_ppem / 2);
            metrics.strikeoutSize = metrics.underscoreSize;
            metrics.strikeoutPosition = scaleY(face->ascender) / 3;
        }
        return false;
    }

    uint32_t getGlyphGray8(uint32_t codePoint, SystemGlyphMetrics& glyph, uint8_t* buffer, uint32_t bufferSize) override
    {
        const FT_UInt index = FT_Get_Char_Index(face, codePoint);
        if (index == 0)
            return GLYPH_ERROR;
        bool outlined = false;
        if (renderGlyph(index, FT_LOAD_NO_BITMAP, outlined))
            return GLYPH_ERROR;
        FT_GlyphSlot slot = face->glyph;
        // A font's own hints can snap a stroke thinner than a pixel (an underscore at some sizes) to
        // nothing: such a glyph is drawn with light hinting, its strongest pixel as dark as a full one.
        const bool collapsed = (slot->bitmap.rows == 0 || slot->bitmap.width == 0) && outlined;
        if (collapsed && renderGlyph(index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT, outlined))
            return GLYPH_ERROR;
        const FT_Bitmap& bitmap = slot->bitmap;
        glyph.blackBoxX = static_cast<int>(bitmap.width);
        glyph.blackBoxY = static_cast<int>(bitmap.rows);
        glyph.originX = slot->bitmap_left;
        glyph.originY = slot->bitmap_top;
        glyph.cellIncX = static_cast<int>((slot->advance.x + 32) >> 6);
        if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.buffer == nullptr)
            return 0;
        const uint64_t pitch = (static_cast<uint64_t>(bitmap.width) + 3) & ~uint64_t{3};
        const uint64_t bytes = pitch * bitmap.rows;
        if (buffer == nullptr || bytes > bufferSize)
            return GLYPH_ERROR;
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        for (unsigned y = 0; y < bitmap.rows; ++y) {
            const uint8_t* from = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
            uint8_t* to = buffer + y * pitch;
            for (unsigned x = 0; x < bitmap.width; ++x)
                to[x] = static_cast<uint8_t>((from[x] * 64 + 127) / 255);
        }
        if (collapsed) {
            const uint8_t strongest = *std::max_element(buffer, buffer + bytes);
            if (strongest > 0 && strongest < 64)
                for (uint64_t i = 0; i < bytes; ++i)
                    buffer[i] = static_cast<uint8_t>(buffer[i] * 64 / strongest);
        }
        return static_cast<uint32_t>(bytes);
    }

private:
    // The file is read through its descriptor a table and a glyph at a time, not mapped whole: a
    // Japanese face is megabytes, and a face held for the whole run (the message boxes') should cost
    // the address space next to nothing. True on failure.
    bool openStream(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (fd < 0 || fstat(fd, &status) != 0 || status.st_size <= 0) {
            if (fd >= 0)
                ::close(fd);
            return true;
        }
        stream.size = static_cast<unsigned long>(status.st_size);
        stream.descriptor.value = fd;
        stream.read = readStream;
        stream.close = closeStream;
        return false;
    }

    // A read of count bytes at offset, or with count 0 a seek, which fails (non-zero) past the end.
    static unsigned long readStream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
    {
        if (count == 0)
            return offset > stream->size ? 1 : 0;
        unsigned long done = 0;
        while (done < count) {
            const ssize_t got = pread(static_cast<int>(stream->descriptor.value), buffer + done, count - done,
                                      static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<unsigned long>(got);
        }
        return done;
    }

    // FreeType calls it when the face goes, or when the face could not be opened.
    static void closeStream(FT_Stream stream)
    {
        if (stream->descriptor.value >= 0)
            ::close(static_cast<int>(stream->descriptor.value));
        stream->descriptor.value = -1;
    }

    // Loads and renders the glyph into the face's slot, slanted and emboldened as the face asks; true on
    // failure. outlined tells whether the glyph has an outline to fill.
    bool renderGlyph(FT_UInt index, FT_Int32 flags, bool& outlined)
    {
        if (FT_Load_Glyph(face, index, flags) != 0)
            return true;
        FT_GlyphSlot slot = face->glyph;
        outlined = slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours > 0;
        if (slantGlyphs)
            FT_GlyphSlot_Oblique(slot);
        if (emboldenGlyphs)
            FT_GlyphSlot_Embolden(slot);
        return FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0;
    }

    FT_Library library = nullptr;
    FT_StreamRec stream {};
    FT_Face face = nullptr;
    bool emboldenGlyphs = false;
    bool slantGlyphs = false;
};

class CFontconfigCatalog : public CSystemFontCatalog {
public:
    explicit CFontconfigCatalog(FcConfig* config_)
        : config(config_)
    {
    }
    ~CFontconfigCatalog() override { FcConfigDestroy(config); }

    std::vector<std::string> aliasNames() const override
    {
        std::vector<std::string> names;
        for (const auto& alias : FAMILY_ALIASES)
            if (hasFamily(alias.installedName))
                names.push_back(alias.windowsName);
        return names;
    }

    std::vector<InstalledFontFamily> families() const override { return installedFontFamilies(config); }

    std::unique_ptr<CSystemFontFace> openFace(const std::string& family, int height, bool bold, bool italic) override
    {
        if (height <= 0)
            return nullptr;
        std::string path;
        int index = 0;
        if (!findFace(installedNameOf(family), bold, italic, path, index))
            return nullptr;
        auto face = std::make_unique<CFreeTypeSystemFontFace>();
        if (face->open(path, index, height, bold, italic))
            return nullptr;
        return face;
    }

    std::string familyCovering(char32_t codePoint) const override
    {
        std::string family;
        FcPattern* pattern = FcPatternCreate();
        FcCharSet* wanted = FcCharSetCreate();
        if (pattern && wanted && FcCharSetAddChar(wanted, codePoint)
            && FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"))
            && FcPatternAddCharSet(pattern, FC_CHARSET, wanted) && FcConfigSubstitute(config, pattern, FcMatchPattern)) {
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            // Sorted as fontconfig would fall back; the first scalable face that has the glyph wins.
            if (FcFontSet* fonts = FcFontSort(config, pattern, FcFalse, nullptr, &result)) {
                for (int i = 0; i < fonts->nfont && family.empty(); ++i) {
                    FcPattern* font = fonts->fonts[i];
                    FcBool outline = FcFalse;
                    FcCharSet* has = nullptr;
                    FcChar8* name = nullptr;
                    if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && outline
                        && FcPatternGetCharSet(font, FC_CHARSET, 0, &has) == FcResultMatch
                        && FcCharSetHasChar(has, codePoint)
                        && FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch)
                        family = reinterpret_cast<const char*>(name);
                }
                FcFontSetDestroy(fonts);
            }
        }
        if (wanted)
            FcCharSetDestroy(wanted);
        if (pattern)
            FcPatternDestroy(pattern);
        return family;
    }

private:
    // The faces of exactly this family (fontconfig compares family names without case), never a
    // substitute: a name the system does not have must fail.
    FcFontSet* listFamily(const char* family) const
    {
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_OUTLINE, nullptr);
        FcFontSet* fonts = nullptr;
        if (pattern && objects && FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family)))
            fonts = FcFontList(config, pattern, objects);
        if (objects)
            FcObjectSetDestroy(objects);
        if (pattern)
            FcPatternDestroy(pattern);
        return fonts;
    }

    bool hasFamily(const char* family) const
    {
        FcFontSet* fonts = listFamily(family);
        const bool found = fonts && fonts->nfont > 0;
        if (fonts)
            FcFontSetDestroy(fonts);
        return found;
    }

    bool findFace(const char* family, bool bold, bool italic, std::string& path, int& index) const
    {
        FcFontSet* fonts = listFamily(family);
        if (!fonts)
            return false;
        const int wantWeight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
        int best = -1;
        int bestScore = 0;
        for (int i = 0; i < fonts->nfont; ++i) {
            FcPattern* font = fonts->fonts[i];
            FcBool outline = FcFalse;
            FcChar8* file = nullptr;
            if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline
                || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
                continue;
            int weight = FC_WEIGHT_REGULAR;
            int slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(font, FC_SLANT, 0, &slant);
            const int score = std::abs(weight - wantWeight) + (((slant != FC_SLANT_ROMAN) != italic) ? 1000 : 0);
            if (best < 0 || score < bestScore) {
                best = i;
                bestScore = score;
            }
        }
        if (best >= 0) {
            FcChar8* file = nullptr;
            FcPatternGetString(fonts->fonts[best], FC_FILE, 0, &file);
            path = reinterpret_cast<const char*>(file);
            index = 0;
            FcPatternGetInteger(fonts->fonts[best], FC_INDEX, 0, &index);
        }
        FcFontSetDestroy(fonts);
        return best >= 0;
    }

    FcConfig* config;
};

} // namespace

namespace {

// Fontconfig does not survive an allocation that fails while it reads its configuration and caches:
// it is not started without room for them in the address space (a player's `ulimit -v`, a program
// near its end of memory). With 28 faces installed, reading it and listing them takes a quarter of
// a megabyte (a megabyte when its caches must be written first); a system with thousands of faces
// maps caches many times that, which the room asked for leaves. It is small enough for a program
// started under a limit of 60 MB (which maps nearly 40 MB of libraries) to read it at its start,
// with 22 MB to spare; by its first page such a program may have less than one left, which is why
// the program reads it at its start and keeps it (shared). Address space only is taken, and given
// back at once.
constexpr size_t FONTCONFIG_ROOM = size_t(16) << 20;

} // namespace

std::shared_ptr<CSystemFontCatalog> CSystemFontCatalog::create(bool* noRoom)
{
    const bool room = addressSpaceHasRoom(FONTCONFIG_ROOM);
    if (noRoom)
        *noRoom = !room;
    if (!room)
        return nullptr;
    // A configuration of its own, read now: FONTCONFIG_FILE and the installed fonts as they are.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr)
        return nullptr;
    return std::make_shared<CFontconfigCatalog>(config);
}

namespace {

std::mutex sharedMutex;
std::shared_ptr<CSystemFontCatalog> sharedCatalog;
bool sharedRead = false; // read, or found unreadable; not when there was no room

} // namespace

std::shared_ptr<CSystemFontCatalog> CSystemFontCatalog::shared(bool* noRoom)
{
    std::lock_guard lock(sharedMutex);
    bool lacked = false;
    if (!sharedRead) {
        sharedCatalog = create(&lacked);
        sharedRead = !lacked;
    }
    if (noRoom)
        *noRoom = lacked;
    return sharedCatalog;
}

void CSystemFontCatalog::forgetShared()
{
    std::lock_guard lock(sharedMutex);
    sharedCatalog.reset();
    sharedRead = false;
}

} // namespace quorvel
