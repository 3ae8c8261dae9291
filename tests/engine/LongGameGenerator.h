// Writes games whose scripts are long enough to be parsed in parts (256 KiB to a few MiB): a short boot
// file with the Lua the games call, and one or two long files whose story jumps, calls and loops across
// the shares of their parse, with parse errors in every share and next to the shares' edges, labels met
// twice, line tags, comments, macros, saves, loads and restarts while the rest of a file waits. Each file
// is a list of pieces, so that a game that runs differently can be cut down piece by piece. The same seed
// gives the same games with every standard library: the numbers come from the generator's own arithmetic.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace quorvel {

class CLongGameGenerator {
public:
    struct CPiece {
        std::string text; // UTF-8, lines ending in "\n"
        // Set for the bulk that only makes the file long: printed as this instead of its text.
        std::string summary;
    };
    struct CFile {
        std::string name;
        std::vector<CPiece> pieces;
        bool crlf = false;
        bool bom = false; // UTF-8 only
        bool packed = false; // in the game's root.pfs instead of the folder
    };
    struct CGame {
        bool shiftJis = false;
        std::vector<CFile> files; // the boot file main.vsc first
        int clickEvery = 3; // a click in every such frame
        int maxFrames = 400;
        // What the game holds, by name, for the run's tally.
        std::set<std::string> kinds;

        // The file's bytes as the game folder holds them: line ends, byte order mark and charset applied.
        std::string bytesOf(const CFile& file) const;
        // The game as text, the bulk summarized.
        std::string describe() const;
    };

    explicit CLongGameGenerator(uint32_t seed);
    CGame next();

    // The game of one long boot file: its pieces, with nothing else around them.
    static CGame singleFile(std::vector<CPiece> pieces);
    // Lines "[var name=f.n data=N]" from N = first on, up to about bytes of them.
    static CPiece varLines(size_t bytes, int first);

private:
    CFile mainFile(CGame& game, bool logFilter);
    CFile longFile(CGame& game, const std::string& name, size_t size, bool boot, bool macroFile);
    // A short run of executed script; mayLeave: it may call the other file, restart, save or load.
    std::string action(CGame& game, const std::string& file, bool mayLeave);
    // Bytes of script that run nothing (comments, an if that never holds), with parse errors, labels
    // and line tags among them, thicker next to the shares' edges that lie within [at, at + bytes).
    CPiece filler(CGame& game, size_t at, size_t bytes, bool executed);
    std::string parseError(CGame& game);
    std::string storyText();

    int number(int low, int high);
    bool chance(int percent);

    uint64_t random;
    int labelCount = 0;
    int functionCount = 0;
    bool secondFile = false;
    bool secondFilePacked = false;
};

} // namespace quorvel
