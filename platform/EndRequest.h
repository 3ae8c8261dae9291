// The one "end requested" state of the process. SIGTERM, SIGINT and SIGHUP (the system, an interrupt,
// a closed terminal or a logout) all ask the program to end as a session end does, with its exit save;
// the main window asks the same way for every other end (its close button or Alt+F4 that the game does
// not take, the screen saver's input, the display gone).
// The handlers only set the state and wake the waits on its descriptor; every loop that waits reads
// it: the window system's message peek (which tells the main window), message boxes, picture decoders
// on any thread, the frame pacer's sleep and blocking HTTP requests. A wait cut short by it is
// cancelled, not failed (nothing blames the server or the game's files), and the script's status
// machine runs no further block. It stays set once set.
#pragma once

#include <cstdint>

namespace quorvel {

// Installs the handlers, each only where nobody chose what the signal does (nohup ignores SIGHUP),
// while at least one caller watches: the last stopWatchingEndSignals puts the defaults back.
void watchEndSignals();
void stopWatchingEndSignals();

// True from the first of those signals or requests on, on every thread.
bool isEndRequested();

// Asks for the end from inside the program, as a signal does; any thread.
void requestEnd();

// True when a signal asked: the system ends the program and nobody is there to answer a box. An end
// the player asked for (requestEnd) still shows the boxes of the exit save until answered.
bool isEndForced();

// No end requested: for a process that runs one game after another (tests of the main window).
void resetEndRequest();

// Sleeps for that long, or less when the end is requested before or meanwhile (then true).
bool sleepUnlessEndRequested(uint32_t milliseconds);

} // namespace quorvel
