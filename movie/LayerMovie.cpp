#include "movie/LayerMovie.h"

#include "core/File.h"
#include "movie/Mja.h"
#include "movie/Theora.h"
#include "render/DecodeWatch.h"

#include <cstdio>
#include <new>

namespace quorvel {

namespace {

std::shared_ptr<IVideoLayer> openWithEitherPlayer(
    std::shared_ptr<ISurface> surface, std::shared_ptr<CFile> file, bool loop, EMovieFailure& failure)
{
    auto mja = std::make_shared<CMja>();
    if (!mja->open(surface, file, loop))
        return mja;
    // The MJA reader left the file wherever its header check stopped.
    if (file->seek(0, SEEK_SET) != 0)
        return nullptr;
    auto theora = std::make_shared<CTheora>();
    if (!theora->open(surface, file, loop))
        return theora;
    failure = theora->openFailure();
    return nullptr;
}

} // namespace

std::shared_ptr<IVideoLayer> openLayerMovie(
    std::shared_ptr<ISurface> surface, std::shared_ptr<CFile> file, bool loop, EMovieFailure* failure)
{
    EMovieFailure unused = EMovieFailure::NONE;
    EMovieFailure& told = failure ? *failure : unused;
    told = EMovieFailure::NOT_A_MOVIE;
    if (!surface || !file)
        return nullptr;
    try {
        const CDecodeWatch::CCancelCheck memory;
        std::shared_ptr<IVideoLayer> player = openWithEitherPlayer(std::move(surface), std::move(file), loop, told);
        if (player)
            told = EMovieFailure::NONE;
        // A picture without memory for its pixels fails its create rather than throwing.
        else if (memory.outOfMemory())
            told = EMovieFailure::NO_MEMORY;
        return player;
    } catch (const std::bad_alloc&) {
        // No memory for the picture or the decoder's planes: the file was read, it cannot be played.
        told = EMovieFailure::NO_MEMORY;
        return nullptr;
    }
}

} // namespace quorvel
