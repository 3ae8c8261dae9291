// Parsing a generated 20 MB scenario in each character set (text lines, tags with parameters, labels, flow,
// comments) into blocks. Reports the bytes parsed per second and the heap the finished blocks hold
// per byte of script text (targets: 50 MB/s on one core, at most 4 bytes of blocks per byte of text).
// BM_ParseStartScript parses the 10,000-line script of the start-up benchmark's game (written by
// tools/make_bench_games.py), as the engine loads it before its first page.
#include "engine/QuorvelParser.h"

#include "core/Charset.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

std::string generateScenario(std::size_t size, int charset)
{
    std::vector<std::string> lines = {
        "「おはようございます。今日はいい天気ですね、散歩にでも行きませんか。」@",
        "窓の外では桜の花びらが風に舞っていた。[r]",
        "彼女は少し考えてから、小さく頷いた。[p]",
        "「……そうね。でも、その前にひとつだけ聞いてもいい？」",
        "表示される文章の最後で待つ。@",
    };
    for (std::string& line : lines)
        line = convertCharset(line, CHARSET_UTF_8, charset);
    const char* const tags[] = {
        "[lytween id=chara.1 param=alpha from=0 to=255 time=500 ease=3]\n",
        "[lyprop id=chara.1 file=\"ch/taro_smile.png\" left=320 top=0 visible=1]\n",
        "[se file=\"se/door_open.ogg\" loop=0 volume=80]\n",
        "[wait time=300 canskip=1]\n",
        "[var name=f.count data=\"$f.count + 1\"]\n",
    };
    std::string text;
    text.reserve(size + 4096);
    uint32_t random = 12345;
    auto next = [&random](uint32_t range) {
        random = random * 1103515245u + 12345u;
        return (random >> 16) % range;
    };
    for (int scene = 0; text.size() < size; ++scene) {
        text += "*scene" + std::to_string(scene) + "\n";
        text += "; scene " + std::to_string(scene) + "\n";
        for (int i = 0; i < 12; ++i) {
            if (next(3) == 0)
                text += tags[next(5)];
            text += lines[next(static_cast<uint32_t>(lines.size()))] + "\n";
        }
        text += "[if exp=\"$f.count > " + std::to_string(scene % 7) + "\"]\n" + lines[0] + "\n[else]\n" + lines[4]
            + "\n[/if]\n";
        text += "[loop exp=\"$t.i < 3\"]\n" + lines[1] + "\n[/loop]\n\n";
    }
    return text;
}

std::size_t heapInUse()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_ParseScenario(benchmark::State& state)
{
    currentCharset = static_cast<int>(state.range(0));
    const std::string text = generateScenario(20u << 20, currentCharset);
    std::size_t blockBytes = 0;
    std::size_t blockCount = 0;
    for (auto _ : state) {
        std::size_t before = heapInUse();
        CScriptBlockList blocks;
        {
            auto parser = std::make_shared<CQuorvelParser>(nullptr);
            parser->setSource(text.c_str());
            parser->parse();
            blocks.swap(parser->blocks);
            // The loader would move the labels too; they are a few bytes per scene.
        }
        // The blocks themselves live in chunks of the slot pools' runs, outside the heap.
        const std::size_t chunks = (blocks.size() + CScriptBlockList::BLOCKS_PER_CHUNK - 1)
            / CScriptBlockList::BLOCKS_PER_CHUNK;
        blockBytes = heapInUse() - before + chunks * CSlotPool::WHOLE_RUN_BYTES;
        blockCount = blocks.size();
        benchmark::DoNotOptimize(&blocks.back());
        state.PauseTiming();
        blocks.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["blocks"] = static_cast<double>(blockCount);
    state.counters["blockBytesPerTextByte"] = static_cast<double>(blockBytes) / static_cast<double>(text.size());
}
// 0 Shift_JIS, 1 EUC-JP, 2 UTF-8.
BENCHMARK(BM_ParseScenario)->Arg(CHARSET_SHIFT_JIS)->Arg(CHARSET_EUC_JP)->Arg(CHARSET_UTF_8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The script of the start-up benchmark's long game, made by the same generator; empty when it fails.
std::string startScript()
{
    char name[] = "/tmp/quorvel-parser-bench-XXXXXX";
    if (!mkdtemp(name))
        return {};
    const std::filesystem::path folder = name;
    const std::string command =
        "python3 '" QUORVEL_SOURCE_DIR "/tools/make_bench_games.py' page '" + folder.string() + "' 10000";
    std::string text;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(folder / "main.vsc", std::ios::binary);
        std::ostringstream whole;
        whole << in.rdbuf();
        text = whole.str();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return text;
}

void BM_ParseStartScript(benchmark::State& state)
{
    currentCharset = CHARSET_UTF_8; // the game's system.ini says so
    const std::string text = startScript();
    if (text.empty()) {
        state.SkipWithError("tools/make_bench_games.py wrote no script");
        return;
    }
    std::size_t blockCount = 0;
    for (auto _ : state) {
        // As the loader does: a parser of its own for the file, whose blocks and labels it keeps.
        auto parser = std::make_unique<CQuorvelParser>(nullptr);
        parser->setSource(text.c_str());
        parser->parse();
        CScriptBlockList blocks;
        blocks.swap(parser->blocks);
        auto labels = std::move(parser->labels);
        parser.reset();
        blockCount = blocks.size();
        benchmark::DoNotOptimize(labels);
        state.PauseTiming();
        blocks.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["blocks"] = static_cast<double>(blockCount);
}
BENCHMARK(BM_ParseStartScript)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
