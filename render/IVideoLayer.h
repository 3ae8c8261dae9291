// What the layer tree needs of a movie that plays into a layer: a step that draws the current
// frame into the layer's picture, whether it still plays, and a call at its end.
#pragma once

#include <functional>

namespace quorvel {

class IVideoLayer {
public:
    virtual ~IVideoLayer() = default;
    virtual void update() = 0;
    virtual bool isPlaying() = 0;
    // Called once, from update, when a movie that does not loop reaches its end; an empty
    // function removes it.
    virtual void setFinishedCallback(std::function<void()> callback) = 0;
};

} // namespace quorvel
