// What the system tells a program that plays a movie over its whole window: the monitor went dark
// (switched off, or blanked by the screen saver) or the user's session was locked. Each watch is
// polled on the window thread and never waits. A notification the system cannot give here (no X
// display, a server without the extension, no system bus or login manager) is left out: its watch
// says so once through the log and reports nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace quorvel {

class IScreenWatch {
public:
    enum EVENT : unsigned {
        EVENT_MONITOR_OFF = 1,
        EVENT_SESSION_LOCKED = 2,
    };
    virtual ~IScreenWatch() = default;
    // The events (EVENT bits) seen since the previous call: each is a change of state, so a
    // monitor that stays off is reported once.
    virtual unsigned takeEvents() = 0;
};

// Where a watch writes the line that tells why its notification is left out.
using ScreenWatchLog = std::function<void(const std::string& line)>;

// The X server's display power (DPMS) and screen saver (MIT-SCREEN-SAVER) on a connection of its
// own to display ("" is $DISPLAY). Null, after logging, when neither can be watched.
std::unique_ptr<IScreenWatch> watchDisplayPower(const std::string& display, const ScreenWatchLog& log);

// The login manager's Lock signal for this process's session, on the system bus, or on the bus at
// busAddress when it is not empty. Null, after logging, when there is no bus to connect to; a bus
// without the login manager logs when its answer comes.
std::unique_ptr<IScreenWatch> watchSessionLock(const std::string& busAddress, const ScreenWatchLog& log);

} // namespace quorvel
