// Delta debugging over a list of pieces: the shortest sublist found that still shows a fault, for
// a test that prints a failing generated case cut down to what matters.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quorvel::test {

// Drops ever smaller runs of pieces while stillFails(rest) holds, in order, down to one piece at a
// time (the list is kept when no single piece can go). stillFails is given the pieces that would
// remain; pieces stay in their order.
template <class Piece, class StillFails>
std::vector<Piece> fewestFailingPieces(std::vector<Piece> pieces, StillFails stillFails)
{
    size_t parts = 2;
    while (pieces.size() >= 2) {
        const size_t chunk = (pieces.size() + parts - 1) / parts;
        bool reduced = false;
        for (size_t start = 0; start < pieces.size(); start += chunk) {
            std::vector<Piece> rest(pieces.begin(), pieces.begin() + static_cast<ptrdiff_t>(start));
            rest.insert(rest.end(), pieces.begin() + static_cast<ptrdiff_t>(std::min(start + chunk, pieces.size())),
                        pieces.end());
            if (stillFails(rest)) {
                pieces = std::move(rest);
                parts = std::max<size_t>(parts - 1, 2);
                reduced = true;
                break;
            }
        }
        if (reduced)
            continue;
        if (parts >= pieces.size())
            break;
        parts = std::min(parts * 2, pieces.size());
    }
    return pieces;
}

} // namespace quorvel::test
