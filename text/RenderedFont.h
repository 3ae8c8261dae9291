// Fonts of pre-rendered glyph pictures: the face at a size is the file <face>_<size>.rft, whose
// records are small image files decoded by the image loaders.
#pragma once

#include "text/Font.h"

#include <memory>
#include <string>

namespace quorvel {

class CFileFactory;
class CImageLoaders;
class CSurface;

class CRenderedFont : public CFont {
public:
    CRenderedFont(std::shared_ptr<CImageLoaders> imageLoaders, std::shared_ptr<CFileFactory> fileFactory);
    ~CRenderedFont() override;

    // Bold and italic are whatever the pictures show.
    bool open(const char* face, int gdiCharset, uint8_t size, bool bold, bool italic) override;
    bool getGlyph(uint32_t code, CGlyph& out) override;

    const std::string& getFileName() const { return fileName; }

private:
    std::shared_ptr<CImageLoaders> imageLoaders;
    std::shared_ptr<CFileFactory> fileFactory;
    std::string fileName;
    bool color32 = false;
    std::shared_ptr<CSurface> glyphSurface;
};

} // namespace quorvel
