// Pixel operations scripts apply to a layer's picture: negative, grey, sepia, adding or multiplying
// a colour, and drawing another image into it; and the editing of a layer's pictures that keeps
// pictures shared through the surface manager intact.
#pragma once

#include "render/ISurface.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quorvel {

class IGraphicsRenderer;
class ILayer;

using PixelParams = std::map<std::string, std::string>;
// Finds the picture of an image file for "blend"; null when there is none. The caller hands back
// any use it takes at once: the picture is needed only for the call.
using ImageSource = std::function<std::shared_ptr<ISurface>(const std::string& file)>;

// Applies params["mode"] to every pixel of surface. error is "" on success and for a mode that is
// not recognised (nothing changes then), else the message for the error log.
void drawImage(std::string& error, const std::shared_ptr<ISurface>& surface, const PixelParams& params,
    const ImageSource& loadImage);

// What editing needs of the surface manager: giving back a use, the uses left, and forgetting a
// released picture so that its edited pixels are never handed out under the file's name again.
struct SSurfaceUses {
    std::function<void(const ISurface*)> release;
    std::function<int(const ISurface*)> useCount;
    std::function<void(const ISurface*)> discardCached;
};

// Applies drawImage to the picture of layer, or to every frame when forePage is a frame
// animation. A picture another layer still shows is copied first and the copy put in its place
// (with the layer's mask kept); one nobody else uses is taken out of the manager's cache.
void editPixels(std::string& error, ILayer& layer, ILayer* forePage, const PixelParams& params,
    const SSurfaceUses& uses, IGraphicsRenderer* renderer, const ImageSource& loadImage);

} // namespace quorvel
