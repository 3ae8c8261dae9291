// A full page of 400 Japanese characters with ruby, laid out and drawn on the CPU into a
// 1280 x 720 screen, with the glyphs already in the cache (the steady state of a game).
#include "core/Charset.h"
#include "core/FileFactory.h"
#include "render/Surface.h"
#include "tests/support/FakeRenderer.h"
#include "text/FontRenderer.h"
#include "text/FreeTypeFont.h"
#include "text/TextLayer.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace quorvel {
namespace {

const char* const GOTHIC = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

void BM_LayOutAndDrawAFullPage(benchmark::State& state)
{
    if (!std::filesystem::exists(GOTHIC)) {
        state.SkipWithError("IPA Gothic is not installed");
        return;
    }
    currentCharset = CHARSET_UTF_8;
    auto renderer = std::make_shared<CFakeRenderer>(1280, 720);
    auto font = std::make_shared<CFreeTypeFont>(std::make_shared<CFileFactory>());
    auto fontRenderer = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>> { font },
                                                        std::static_pointer_cast<IGraphicsRenderer>(renderer));
    CTextLayer layer(fontRenderer, renderer);
    layer.property.face = GOTHIC;
    layer.property.rubyface = GOTHIC;
    layer.property.width = 1200;
    layer.property.height = 700;
    layer.property.size = 24;
    layer.property.rubysize = 10;
    // 100 blocks of four kanji, each with a two-character reading.
    const char* const kanji[] = { "春夏秋冬", "東西南北", "山川草木", "日月星辰" };
    auto fill = [&] {
        layer.clearPageNow();
        for (int i = 0; i < 100; ++i) {
            if (layer.addBlock(kanji[i % 4], "よみ") < 0)
                state.SkipWithError("the page is too small for the text");
        }
    };
    fill(); // the glyphs go into the cache once
    for (auto _ : state) {
        fill();
        layer.update(CMatrix2D(), 1.0f);
        layer.render(CMatrix2D(), 1.0f);
        layer.clearDirtyFlags();
        benchmark::ClobberMemory();
    }
    state.counters["chars"] = 400;
}
BENCHMARK(BM_LayOutAndDrawAFullPage)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quorvel
