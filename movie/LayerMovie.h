// The player for a movie shown in a layer: the file is offered to the MJA player first and, when
// that refuses it, from its beginning to the Theora player.
#pragma once

#include <memory>

namespace quorvel {

class CFile;
class ISurface;
class IVideoLayer;

// The playing movie, or null when neither player can play the file; cannotPlay, when given, tells
// whether a player read the file but could not start playing it (no thread to decode on, no memory
// for its pictures).
std::shared_ptr<IVideoLayer> openLayerMovie(
    std::shared_ptr<ISurface> surface, std::shared_ptr<CFile> file, bool loop, bool* cannotPlay = nullptr);

} // namespace quorvel
