// Installed fonts opened by family name and rasterised into grey glyphs, in the shape the engine's
// system-font code expects of the system: a cell height, outline metrics measured upward from the
// baseline, and 65-level (0 to 64) grey bitmaps with rows padded to four bytes.
#pragma once

#include "platform/FontCatalog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

struct SystemFontMetrics {
    int ascent = 0;
    int descent = 0;
    int aveCharWidth = 0;
    int strikeoutSize = 0;
    int strikeoutPosition = 0; // upward from the baseline
    int underscoreSize = 0;
    int underscorePosition = 0; // upward from the baseline, negative below it
};

struct SystemGlyphMetrics {
    int blackBoxX = 0;
    int blackBoxY = 0;
    int originX = 0; // left column relative to the pen
    int originY = 0; // top row upward from the baseline
    int cellIncX = 0;
};

class CSystemFontFace {
public:
    // Result of getGlyphGray8 for a code the face lacks, or a bitmap larger than the buffer.
    static constexpr uint32_t GLYPH_ERROR = 0xFFFFFFFF;

    virtual ~CSystemFontFace() = default;
    const SystemFontMetrics& getMetrics() const { return metrics; }
    // Writes the glyph of the Unicode code point as grey levels 0 to 64, rows padded to four bytes,
    // and returns the bytes written: 0 for a glyph without pixels (its metrics are still set).
    virtual uint32_t getGlyphGray8(uint32_t codePoint, SystemGlyphMetrics& glyph, uint8_t* buffer, uint32_t bufferSize) = 0;

protected:
    SystemFontMetrics metrics;
};

// The installed fonts as one font configuration, read when made.
class CSystemFontCatalog {
public:
    // Null when the font configuration cannot be read, or there is no room in memory to read it;
    // noRoom, when given, tells the second.
    static std::shared_ptr<CSystemFontCatalog> create(bool* noRoom = nullptr);
    // The catalog the program's boxes and its text share: read once, at the start where the program
    // has a display (prepareMessageBoxes), and kept. A read that found no room is tried again at the
    // next call, whose noRoom tells whether it found none again; one that could not read the
    // configuration is kept. forgetShared lets the next call read the configuration anew.
    static std::shared_ptr<CSystemFontCatalog> shared(bool* noRoom = nullptr);
    static void forgetShared();
    virtual ~CSystemFontCatalog() = default;
    // The Windows family names games ask for that stand here for an installed family (UTF-8).
    virtual std::vector<std::string> aliasNames() const = 0;
    // The installed families of this configuration, as installedFontFamilies lists them.
    virtual std::vector<InstalledFontFamily> families() const = 0;
    // The scalable face of the family (UTF-8, an alias or an installed name) with its cell height
    // height pixels; bold and italic are made up when the family has no such face. Null on failure.
    virtual std::unique_ptr<CSystemFontFace> openFace(const std::string& family, int height, bool bold, bool italic) = 0;
    // An installed family (UTF-8) with a scalable face that has the code point's glyph, the system's
    // preferred sans-serif families first; empty when none has it.
    virtual std::string familyCovering(char32_t codePoint) const = 0;
};

} // namespace quorvel
