// The player for a movie shown in a layer: the file is offered to the MJA player first and, when
// that refuses it, from its beginning to the Theora player.
#pragma once

#include "render/MovieFailure.h"

#include <memory>

namespace quorvel {

class CFile;
class ISurface;
class IVideoLayer;

// The playing movie, or null when neither player can play the file; failure, when given, then tells
// why: no player reads it, or one read it but could not start playing it (no memory for its
// pictures, no thread to decode on).
std::shared_ptr<IVideoLayer> openLayerMovie(
    std::shared_ptr<ISurface> surface, std::shared_ptr<CFile> file, bool loop, EMovieFailure* failure = nullptr);

} // namespace quorvel
