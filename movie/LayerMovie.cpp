#include "movie/LayerMovie.h"

#include "core/File.h"
#include "movie/Mja.h"
#include "movie/Theora.h"

#include <cstdio>

namespace quorvel {

std::shared_ptr<IVideoLayer> openLayerMovie(
    std::shared_ptr<ISurface> surface, std::shared_ptr<CFile> file, bool loop, bool* cannotPlay)
{
    if (cannotPlay)
        *cannotPlay = false;
    if (!surface || !file)
        return nullptr;
    auto mja = std::make_shared<CMja>();
    if (!mja->open(surface, file, loop))
        return mja;
    // The MJA reader left the file wherever its header check stopped.
    if (file->seek(0, SEEK_SET) != 0)
        return nullptr;
    auto theora = std::make_shared<CTheora>();
    if (!theora->open(surface, file, loop))
        return theora;
    if (cannotPlay)
        *cannotPlay = theora->couldNotStartDecoder();
    return nullptr;
}

} // namespace quorvel
