#include "text/RenderedFont.h"

#include "core/Charset.h"
#include "core/Ini.h"
#include "core/Number.h"
#include "render/ImageLoaders.h"
#include "render/Surface.h"
#include "text/RenderedFontFile.h"

#include <algorithm>
#include <vector>

namespace quorvel {

CRenderedFont::CRenderedFont(std::shared_ptr<CImageLoaders> imageLoaders_, std::shared_ptr<CFileFactory> fileFactory_)
    : imageLoaders(std::move(imageLoaders_))
    , fileFactory(std::move(fileFactory_))
    , glyphSurface(std::make_shared<CSurface>())
{
}

CRenderedFont::~CRenderedFont() = default;

bool CRenderedFont::open(const char* face, int, uint8_t newSize, bool, bool)
{
    const std::string name = std::string(face) + "_" + std::to_string(newSize) + ".rft";
    if (name == fileName)
        return false;
    auto view = std::make_shared<CRenderedFontFile>(fileFactory);
    int underSize = 0, underPosition = 0, strikeSize = 0, strikePosition = 0;
    bool wide = false;
    if (view->openGlyph(name.c_str(), 0)) {
        // No header: a file is there when it has the letter A.
        if (view->openGlyph(name.c_str(), 'A'))
            return true;
        wide = view->getFormatFlag();
    } else {
        // openGlyph keeps the record inside the file, so its length is bounded by the file's.
        std::vector<char> text(view->getSize() + size_t{1}, '\0');
        text.resize(view->read(text.data(), text.size() - 1));
        text.push_back('\0');
        view->close();
        CIni ini;
        ini.parse(text.data());
        auto number = [&](const char* key) { return parseSigned32(ini.getValue("FONT", key).c_str(), 10); };
        strikeSize = number("STRIKEOUT_SIZE");
        strikePosition = number("STRIKEOUT_POSITION");
        underSize = number("UNDERSCORE_SIZE");
        underPosition = number("UNDERSCORE_POSITION");
        wide = !ini.getValue("FONT", "COLOR_32").empty() && number("COLOR_32") != 0;
    }
    // Lines stay inside the cell whatever the header says.
    auto row = [&](int value) { return std::clamp(value, 0, static_cast<int>(newSize)); };
    strikeoutSize = row(strikeSize);
    strikeoutPosition = row(strikePosition);
    underscoreSize = row(underSize);
    underscorePosition = row(underPosition);
    color32 = wide;
    fileName = name;
    size = newSize;
    return false;
}

bool CRenderedFont::getGlyph(uint32_t code, CGlyph& out)
{
    if (fileName.empty())
        return true;
    auto view = std::make_shared<CRenderedFontFile>(fileFactory);
    if (view->openGlyph(fileName.c_str(), code)) {
        // Spaces have no entry: their advance follows from the size.
        const bool wideSpace = code == 0x3000 || (charset == CHARSET_SHIFT_JIS && code == 0x8140);
        if (code != 32 && !wideSpace)
            return true;
        out = CGlyph();
        out.advance = code == 32 ? (size + 1) / 2 : size;
        return false;
    }
    if (!imageLoaders || imageLoaders->load(glyphSurface, view))
        return true;
    out = CGlyph();
    out.bits = glyphSurface->getRow(0);
    out.width = glyphSurface->getWidth();
    out.height = glyphSurface->getHeight();
    out.advance = out.width;
    // The layout of the decoded picture, whatever the header promised: a grey picture in a
    // 32-bit font is still one byte per pixel.
    out.bytesPerPixel = glyphSurface->getBytesPerPixel();
    out.pitch = glyphSurface->getPitch();
    return false;
}

} // namespace quorvel
