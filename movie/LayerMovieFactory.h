// The program's maker of layer movies: each file goes to the MJA player, then to the Theora player.
#pragma once

#include "render/IVideoLayerFactory.h"

namespace quorvel {

class CLayerMovieFactory : public IVideoLayerFactory {
public:
    std::shared_ptr<IVideoLayer> open(const std::shared_ptr<ISurface>& surface, std::unique_ptr<CFile> file, bool loop,
        std::optional<int> delayMargin, EMovieFailure& failure) override;
};

} // namespace quorvel
