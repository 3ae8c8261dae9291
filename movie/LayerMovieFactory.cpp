/*
 * Adapts the layer movie opener to the factory interface, turning the file's sole ownership into
 * the shared ownership the players take.
 */
#include "movie/LayerMovieFactory.h"

#include "core/File.h"
#include "movie/LayerMovie.h"
#include "render/IVideoLayer.h"

namespace quorvel {

std::shared_ptr<IVideoLayer> CLayerMovieFactory::open(const std::shared_ptr<ISurface>& surface,
    std::unique_ptr<CFile> file, bool loop, std::optional<int> delayMargin, EMovieFailure& failure)
{
    std::shared_ptr<IVideoLayer> player
        = openLayerMovie(surface, std::shared_ptr<CFile>(std::move(file)), loop, &failure);
    // Without a margin the player's own delay setting stays untouched.
    if (player && delayMargin)
        player->setDelayMargin(*delayMargin);
    return player;
}

} // namespace quorvel
