// Glyph rendering into the atlas (24 px, outline 2, from the installed IPA Gothic file through
// FreeType) and the cost of a glyph that is already cached.
#include "core/Charset.h"
#include "core/FileFactory.h"
#include "render/Surface.h"
#include "text/FontRenderer.h"
#include "text/FontState.h"
#include "text/FreeTypeFont.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace quorvel {
namespace {

const char* const GOTHIC = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// Returns null once the state has been marked as skipped, so a caller must test the result and
// return before entering its timing loop.
std::unique_ptr<CFontRenderer> makeRenderer(benchmark::State& state)
{
    if (!std::filesystem::exists(GOTHIC)) {
        state.SkipWithError("IPA Gothic is not installed");
        return nullptr;
    }
    currentCharset = CHARSET_UTF_8;
    auto font = std::make_shared<CFreeTypeFont>(std::make_shared<CFileFactory>());
    auto renderer = std::make_unique<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font},
                                                    [] { return std::make_shared<CSurface>(); });
    // A nonzero result from selectFont means failure.
    if (renderer->selectFont(GOTHIC, 24, false, false)) {
        state.SkipWithError("IPA Gothic does not open");
        return nullptr;
    }
    renderer->outline = 2;
    return renderer;
}

// 2,000 distinct kanji, each rendered once into an empty cache.
void BM_RenderDistinctGlyphsWithOutline(benchmark::State& state)
{
    auto renderer = makeRenderer(state);
    if (!renderer)
        return;
    CFontState& fonts = CFontState::instance();
    for (auto _ : state) {
        // Emptying both shared containers is kept off the clock. The renderer itself survives from
        // one iteration to the next, so opening the font is not measured either.
        state.PauseTiming();
        fonts.charSurfaceCache.clear();
        fonts.atlasRegistry.clear();
        state.ResumeTiming();
        for (uint32_t code = 0x4E00; code < 0x4E00 + 2000; ++code)
            benchmark::DoNotOptimize(renderer->renderChar(code, 0xFFFFFF, 0, 0x000000));
    }
    // kIsRate divides the total by the measured time: 10 iterations in half a second would give
    // 40,000 glyphs/s.
    state.counters["glyphs/s"] = benchmark::Counter(2000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The font state is a shared instance that outlives this function, so it is reset here before
    // the next benchmark uses it.
    fonts.reset();
}
BENCHMARK(BM_RenderDistinctGlyphsWithOutline)->Unit(benchmark::kMillisecond);

void BM_CachedGlyphLookup(benchmark::State& state)
{
    auto renderer = makeRenderer(state);
    if (!renderer)
        return;
    // Warms the cache with the same colour and style arguments as the timed call, so that the loop
    // below asks just for glyphs already rendered.
    for (uint32_t code = 0x3041; code < 0x3041 + 80; ++code)
        renderer->renderChar(code, 0xFFFFFF, 0, 0);
    uint32_t code = 0x3041;
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderer->renderChar(code, 0xFFFFFF, 0, 0));
        // Steps through 0x3041 to 0x3090 and wraps to the start, never leaving the 80 warmed
        // codes.
        code = code == 0x3041 + 79 ? 0x3041 : code + 1;
    }
    CFontState::instance().reset();
}
BENCHMARK(BM_CachedGlyphLookup);

} // namespace
} // namespace quorvel
