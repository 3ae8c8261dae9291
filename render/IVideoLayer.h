// What the layer tree needs of a movie that plays into a layer: a step that draws the current
// frame into the layer's picture, whether it still plays, and a call at its end.
#pragma once

#include <functional>
#include <memory>

namespace quorvel {

class CFile;
class ISurface;

class IVideoLayer {
public:
    virtual ~IVideoLayer() = default;
    // Starts playing file into surface (which the player sizes); true on failure. The players
    // override it; a movie made some other way (a test's) cannot open files.
    virtual bool open(std::shared_ptr<ISurface> /*surface*/, std::shared_ptr<CFile> /*file*/, bool /*loop*/)
    {
        return true;
    }
    // Draws the frame the clock has reached into the picture; true when the picture changed since
    // the last update (a movie at 15 frames a second leaves most of a 60 Hz screen's frames alone).
    virtual bool update() = 0;
    virtual bool isPlaying() = 0;
    // How late (milliseconds) the picture may fall behind the clock before frames are skipped;
    // -1 never skips. Players that choose frames by the clock alone ignore it.
    virtual void setDelayMargin(int /*milliseconds*/) { }
    // Called once, from update, when a movie that does not loop reaches its end; an empty
    // function removes it.
    virtual void setFinishedCallback(std::function<void()> callback) = 0;
};

} // namespace quorvel
