// Opens the movies that play in layers: the movie subsystem tries its player kinds in its order
// (the MJA player before the Theora player), each from the start of the file.
#pragma once

#include "render/MovieFailure.h"

#include <memory>
#include <optional>

namespace quorvel {

class CFile;
class ISurface;
class IVideoLayer;

class IVideoLayerFactory {
public:
    virtual ~IVideoLayerFactory() = default;
    // A player of the movie in file that draws its frames into surface (and gives it the movie's
    // size), or null when no player kind reads the file, or when one reads it but cannot play it
    // (no memory for its pictures, no thread to decode on): failure then says which. delayMargin,
    // when set, is how late in milliseconds a frame may be before the player skips frames to catch up.
    virtual std::shared_ptr<IVideoLayer> open(const std::shared_ptr<ISurface>& surface, std::unique_ptr<CFile> file,
        bool loop, std::optional<int> delayMargin, EMovieFailure& failure)
        = 0;
};

} // namespace quorvel
