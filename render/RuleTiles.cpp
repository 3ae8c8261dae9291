/*
 * Narrows the redraw after a rule wipe's step to the tiles that can look different. build scans
 * the rule's pixels and keeps the darkest and lightest grey of each tile; changedGreys compares
 * the alpha tables of two steps and yields a grey range; collect tests that range against the
 * stored ones and turns the hits into rectangles. build has to come before collect, which appends
 * nothing while there are no tiles.
 */
#include "render/RuleTiles.h"

#include "render/ISurface.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

void CRuleTiles::alphaTable(int vague, int step, uint8_t (&alphaOf)[256])
{
    // 64-bit sums: the step and softness come from scripts.
    const int64_t v = vague, s = step;
    // With vague 0 the two outer cases below take every grey level, so k goes unused and 0 just
    // avoids the division. With vague 64 and step 100, k is 2: grey 36 gives 255, 37 gives 254,
    // 163 gives 2 and 164 gives 0.
    const float k = v > 0 ? 256.0f / float(2 * v) : 0.0f;
    for (int64_t grey = 0; grey < 256; ++grey) {
        int value;
        if (grey <= s - v)
            value = 255;
        else if (grey >= s + v)
            value = 0;
        else
            value = int(std::floor(float(s + v - grey) * k));
        alphaOf[grey] = uint8_t(value);
    }
}

bool CRuleTiles::changedGreys(int vague, int fromStep, int toStep, int& lowest, int& highest)
{
    uint8_t from[256];
    uint8_t to[256];
    alphaTable(vague, fromStep, from);
    alphaTable(vague, toStep, to);
    // When no alpha differs these values stay, a range that no tile meets.
    lowest = 256;
    highest = -1;
    for (int grey = 0; grey < 256; ++grey) {
        if (from[grey] != to[grey]) {
            lowest = std::min(lowest, grey);
            highest = grey;
        }
    }
    return highest >= 0;
}

void CRuleTiles::build(ISurface& rule)
{
    rule.beginCpuAccess();
    width = rule.getWidth();
    height = rule.getHeight();
    if (rule.getBytesPerPixel() != 1 || width <= 0 || height <= 0 || !rule.getRow(0)) {
        columns = rows = 0;
        lowestGrey.clear();
        highestGrey.clear();
        return;
    }
    columns = (width + TILE - 1) / TILE;
    rows = (height + TILE - 1) / TILE;
    // Each range starts inverted, so the first pixel read sets both ends.
    lowestGrey.assign(static_cast<size_t>(columns) * rows, 255);
    highestGrey.assign(static_cast<size_t>(columns) * rows, 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = rule.getRow(y);
        uint8_t* low = &lowestGrey[static_cast<size_t>(y / TILE) * columns];
        uint8_t* high = &highestGrey[static_cast<size_t>(y / TILE) * columns];
        for (int column = 0; column < columns; ++column) {
            const int right = std::min(width, (column + 1) * TILE);
            uint8_t lo = low[column], hi = high[column];
            for (int x = column * TILE; x < right; ++x) {
                lo = std::min(lo, line[x]);
                hi = std::max(hi, line[x]);
            }
            low[column] = lo;
            high[column] = hi;
        }
    }
}

void CRuleTiles::collect(int lowest, int highest, std::vector<CScreenComposer::SArea>& areas) const
{
    for (int row = 0; row < rows; ++row) {
        const size_t first = static_cast<size_t>(row) * columns;
        const int top = row * TILE;
        const int bottom = std::min(height, top + TILE);
        int runStart = -1;
        // One column past the end never meets, which closes a run that reaches the right edge.
        for (int column = 0; column <= columns; ++column) {
            const bool meets = column < columns && lowestGrey[first + column] <= highest
                && highestGrey[first + column] >= lowest;
            if (meets && runStart < 0) {
                runStart = column;
            } else if (!meets && runStart >= 0) {
                areas.push_back({ runStart * TILE, top, std::min(width, column * TILE), bottom });
                runStart = -1;
            }
        }
    }
}

} // namespace quorvel
