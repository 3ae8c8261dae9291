// What the layer tree needs of a movie that plays into a layer: a step that draws the current
// frame into the layer's picture, and whether it still plays.
#pragma once

namespace quorvel {

class IVideoLayer {
public:
    virtual ~IVideoLayer() = default;
    virtual void update() = 0;
    virtual bool isPlaying() = 0;
};

} // namespace quorvel
