// One glyph record of a pre-rendered font file (<face>_<size>.rft) seen as a file of its own, so
// that the image loaders read it like any picture file.
//
// Layout: a four-letter magic, then an index of (u32 offset, u32 length) entries, one per code of
// the format's code ranges in order, then the records. "rft3" files start their ranges with code 0,
// whose record is an INI header (section FONT: CHARSET, COLOR_32 and the line metrics).
#pragma once

#include "core/File.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

class CFileFactory;

class CRenderedFontFile : public CFile {
public:
    explicit CRenderedFontFile(std::shared_ptr<CFileFactory> fileFactory);
    ~CRenderedFontFile() override;

    std::unique_ptr<CFile> clone(bool copyState) const override;
    // A view opens only through openGlyph.
    bool open(const char* fileName) override;
    size_t read(void* buffer, size_t n) override;
    int seek(int offset, int origin) override;
    int tell() override;
    unsigned getSize() override;
    int close() override;

    // Opens the .rft file (the name as given, else with ".rft" appended) and places the view on
    // the record of the code. True when the file, its magic or the code's entry is missing.
    virtual bool openGlyph(const char* fileName, uint32_t code);
    virtual int getFormatVersion() const { return formatVersion; }
    // Set by "rft2": 32-bit glyph pictures without a header.
    virtual bool getFormatFlag() const { return formatFlag; }

    // Where the index entry of the code lies in a file of the format, or 0 when no range has it.
    static uint64_t entryPosition(int formatVersion, bool hasWideSpace, bool unicode, uint32_t code);

protected:
    bool isOpen() const override { return inner != nullptr; }

private:
    bool readHeaderFlag();

    std::shared_ptr<CFileFactory> fileFactory;
    std::shared_ptr<CFile> inner;
    uint32_t recordOffset = 0;
    uint32_t recordSize = 0;
    int formatVersion = 0;
    bool formatFlag = false;
};

} // namespace quorvel
