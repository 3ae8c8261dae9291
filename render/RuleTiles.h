// A rule picture's grey range per tile. A rule wipe's alpha is a function of the grey level, the
// step and the softness alone, so when only the step moves, the pixels that change are those whose
// grey lies in the range where the old and the new alpha differ: the tiles whose range meets it.
#pragma once

#include "render/ScreenComposer.h"

#include <cstdint>
#include <vector>

namespace quorvel {

class ISurface;

class CRuleTiles {
public:
    static constexpr int TILE = 64;

    // The alpha of every grey level at a step with a soft edge 2 vague grey levels wide: the rule
    // reveals the picture where its grey is below the step.
    static void alphaTable(int vague, int step, uint8_t (&alphaOf)[256]);
    // The grey levels whose alpha differs between two steps of the same softness, as the range
    // [lowest, highest]; false when every alpha is the same.
    static bool changedGreys(int vague, int fromStep, int toStep, int& lowest, int& highest);

    // Reads the grey range of every tile of a grey rule; forgets it when the rule is not grey.
    void build(ISurface& rule);
    bool isBuilt() const { return columns > 0; }
    // The tiles whose grey range meets [lowest, highest], a run of touching tiles per tile row,
    // appended to areas in the rule's pixels.
    void collect(int lowest, int highest, std::vector<CScreenComposer::SArea>& areas) const;

private:
    int width = 0;
    int height = 0;
    int columns = 0;
    int rows = 0;
    std::vector<uint8_t> lowestGrey; // per tile, row by row
    std::vector<uint8_t> highestGrey;
};

} // namespace quorvel
