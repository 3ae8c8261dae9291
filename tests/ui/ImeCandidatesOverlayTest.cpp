/*
 * Checks that the candidate list of an input method finds a glyph for each candidate among the
 * installed fonts. The test font configuration has to be in force before the font catalog is made.
 * Candidates then go through setImeCandidates and a WM_IME_NOTIFY message into a composition, are
 * laid out, painted into a plain pixel buffer and judged by the dark pixels in each label. A last
 * step draws one of the same characters through the painter directly and expects no ink.
 */
#include "ui/ImeCandidatesOverlay.h"

#include "platform/ImeText.h"
#include "platform/SystemFontFace.h"
#include "tests/support/StageFixture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Points fontconfig at the IPA Gothic family, which the controls' face stands for, and the test
// font, which has a simplified Han character the IPA families lack.
class CTestFontConfig {
public:
    CTestFontConfig()
    {
        // The old value is copied into a string, since the pointer from getenv may not outlast the
        // setenv below; hadConfig tells an unset variable from an empty one.
        const char* old = std::getenv("FONTCONFIG_FILE");
        hadConfig = old != nullptr;
        previous = old ? old : "";
        folder.write("cache/.keep", "");
        folder.write("fonts.conf", "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                                   "  <dir>" QUORVEL_UI_TEST_FONTS "</dir>\n"
                                   "  <dir>/usr/share/fonts/opentype/ipafont-gothic</dir>\n"
                                   "  <cachedir>" + (folder.path() / "cache").string() + "</cachedir>\n</fontconfig>\n");
        setenv("FONTCONFIG_FILE", (folder.path() / "fonts.conf").c_str(), 1);
    }
    ~CTestFontConfig()
    {
        if (hadConfig)
            setenv("FONTCONFIG_FILE", previous.c_str(), 1);
        else
            unsetenv("FONTCONFIG_FILE");
    }

private:
    CTempFolder folder;
    std::string previous;
    bool hadConfig = false;
};

// Dark pixels of text in a rectangle of the picture.
int inkIn(const std::vector<uint32_t>& pixels, int pitch, const RECT& r)
{
    // A pixel is dark when its low byte is below 0x60. The rectangle must lie inside the picture,
    // as nothing is clipped here.
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            count += (pixels[static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x)] & 0xFF) < 0x60;
    return count;
}

// The list stands for the system's own candidate window: each candidate is drawn, from an installed
// face that has its glyphs where the controls' face lacks them. The controls' own text keeps its face.
TEST(ImeCandidatesOverlay, EachCandidateIsDrawnFromAnInstalledFaceThatHasItsGlyphs)
{
    // Declared first, so the variable is set before the catalog is created and put back only after
    // the catalog and the painter are gone.
    CTestFontConfig config;
    std::shared_ptr<CSystemFontCatalog> fonts = CSystemFontCatalog::create();
    ASSERT_TRUE(fonts);
    CControlPainter painter(fonts);
    CStageFixture stage(64, 64);
    CImeCandidatesOverlay overlay(*stage.stage, painter, "candidates");

    struct Case {
        const char* why;
        const char* candidate;
        bool drawn;
    } cases[] = {
        { "a character of the controls' face", "\xE6\x97\xA5", true }, // 日
        { "a simplified character only another installed face has", "\xE6\x97\xB7", true }, // 旷
        { "a character no installed face has stays a blank cell", "\xF3\xB0\x80\x80", false }, // U+F0000
    };
    std::vector<std::string> candidates;
    for (const Case& c : cases)
        candidates.push_back(c.candidate);
    setImeCandidates(candidates, -1);
    CImeComposition composition;
    composition.follow(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0);
    // Emptying the source shows that the composition keeps its own candidates: the next check
    // still finds three.
    setImeCandidates({}, -1);
    ASSERT_EQ(composition.getCandidates().size(), std::size(cases));

    constexpr int FONT_HEIGHT = 20;
    const CImeCandidatesOverlay::CList list = overlay.layOut(composition, FONT_HEIGHT, 1000);
    ASSERT_EQ(list.labels.size(), std::size(cases));
    const int width = static_cast<int>(list.box.cx), height = static_cast<int>(list.box.cy);
    // The buffer starts as zeros, which inkIn counts as dark, so the blank cell gets a count of 0
    // only if paint covers its label with a light background.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    overlay.paint(composition, list, FONT_HEIGHT, CControlPainter::CCanvas { pixels.data(), width, height, width });
    for (size_t i = 0; i < std::size(cases); ++i) {
        const RECT& label = list.labels[i];
        EXPECT_GE(label.right - label.left, FONT_HEIGHT) << cases[i].why << ": the label holds a whole cell";
        const int ink = inkIn(pixels, width, label);
        if (cases[i].drawn)
            EXPECT_GT(ink, 20) << cases[i].why;
        else
            EXPECT_EQ(ink, 0) << cases[i].why;
    }

    // White to begin with, and the text is black, so any solid stroke of U+65F7, the second case's
    // character, would show in the count.
    std::vector<uint32_t> field(40 * 30, 0xFFFFFFFF);
    painter.drawText(CControlPainter::CCanvas { field.data(), 40, 30, 40 }, U"\u65F7", 2, 2, RECT { 0, 0, 40, 30 },
                     FONT_HEIGHT, 0xFF000000);
    EXPECT_EQ(inkIn(field, 40, RECT { 0, 0, 40, 30 }), 0) << "an entry's own text keeps the controls' face";
}

} // namespace
} // namespace quorvel
