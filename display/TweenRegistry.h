// The process-wide registry of running tweens, advanced once per frame.
#pragma once

#include "display/ITween.h"

namespace quorvel {

// Takes ownership of tween and returns its number (from 1, never reused within a run). A tween
// registered while updateTweens runs waits in the pending map and gets its first update in the
// next pass. A null tween is refused with 0.
unsigned registerTween(ITween* tween);

// Cancel or finish a registered tween; it stays registered until the next updateTweens removes it.
// Numbers that are not registered are ignored.
void cancelTween(unsigned id);
void finishTween(unsigned id);

// The tween of that number, or null; valid until the next updateTweens.
ITween* findTween(unsigned id);

// Advances every registered tween to the millisecond tick now and destroys those that ended.
void updateTweens(unsigned now);

// Destroys every tween, running and pending, without a value or a callback. The engine calls it
// when it goes away, so that one process can run many engines.
void clearTweens();

} // namespace quorvel
