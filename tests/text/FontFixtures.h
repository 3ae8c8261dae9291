// Shared pieces of the font tests: the generated test fonts, and a font configuration of the
// tests' own that lists those fonts and the installed IPA families.
#pragma once

#include "core/FileFactory.h"
#include "text/FontState.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace quorvel {

// QuorvelTest: an em of 1000 units, ascender 800, descender -200; "A" is the box x 100..500,
// y 0..700 with advance 600, U+3042 the box 100..900 x -100..700 with advance 1000, U+FF71 the
// box 50..450 x 0..600 with advance 500, U+20B9F the whole cell, U+65F7 (which the IPA families lack)
// the box of U+3042; the two spaces have no outline.
// Underline 50 thick at -100, strikeout 50 at 300. QuorvelThin: the same with an underline
// 10 thick at -300.
inline std::string testFontPath(const char* family)
{
    return std::string(QUORVEL_TEST_FONTS) + "/" + family + ".ttf";
}

inline std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Points fontconfig at a configuration that holds only the test fonts and the IPA Gothic
// family, and forgets every font the process has read so far.
class FontTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("FONTCONFIG_FILE");
        previousConfig = old ? old : "";
        hadConfig = old != nullptr;
        folder.write("cache/.keep", "");
        folder.write("fonts.conf",
                     "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                     "  <dir>" QUORVEL_TEST_FONTS "</dir>\n"
                     "  <dir>/usr/share/fonts/opentype/ipafont-gothic</dir>\n"
                     "  <cachedir>" + (folder.path() / "cache").string() + "</cachedir>\n</fontconfig>\n");
        setenv("FONTCONFIG_FILE", (folder.path() / "fonts.conf").c_str(), 1);
        CFontState::instance().reset();
    }
    void TearDown() override
    {
        CFontState::instance().reset();
        if (hadConfig)
            setenv("FONTCONFIG_FILE", previousConfig.c_str(), 1);
        else
            unsetenv("FONTCONFIG_FILE");
    }

    CTempFolder folder;
    std::shared_ptr<CFileFactory> files = std::make_shared<CFileFactory>();

private:
    std::string previousConfig;
    bool hadConfig = false;
};

} // namespace quorvel
