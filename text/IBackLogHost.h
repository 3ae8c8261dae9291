// The seam between the backlog and the game it belongs to.
#pragma once

#include "core/Rect.h"

namespace quorvel {

class CFontProperty;
class CLinkableTextLayer;
class CMatrix2D;
class CScriptBlock;

// What the history needs of the game it belongs to; the engine provides it. Without a host (a
// history made alone) voice links play nothing and the list view lays out on its prototype's area.
class IBackLogHost {
public:
    virtual ~IBackLogHost() = default;
    // Plays a filed voice block again, as the tag that played it first.
    virtual void replayVoice(const CScriptBlock& voice) = 0;
    // The message layer in use, which list pages copy when the history has no prototype; may be null.
    virtual CLinkableTextLayer* currentMessageLayer() = 0;
    // The game area and the matrix that places it on the screen; false when there is no stage.
    virtual bool getGameArea(TRect<float>& area, CMatrix2D& screen) = 0;
    // The style a [fontinit] on a page goes back to.
    virtual const CFontProperty& defaultStyle() = 0;
};

} // namespace quorvel
