// The display power watch on X11. The screen saver tells its changes by events; the power level has
// no events in the protocol version here, so it is asked for, at most a few times a second.
#include "platform/ScreenWatch.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <chrono>

namespace quorvel {

namespace {

constexpr std::chrono::milliseconds DPMS_QUERY_INTERVAL { 200 };

class CX11DisplayPowerWatch : public IScreenWatch {
public:
    // Takes the connection; saverEventBase is negative without the screen saver extension.
    CX11DisplayPowerWatch(Display* display, bool hasDpms, int saverEventBase)
        : display(display), hasDpms(hasDpms), saverEventBase(saverEventBase)
    {
        if (saverEventBase >= 0)
            XScreenSaverSelectInput(display, DefaultRootWindow(display), ScreenSaverNotifyMask);
        // The state when watching starts is no change: a monitor already off ends no movie.
        monitorOff = queryMonitorOff();
        XSync(display, False);
    }
    ~CX11DisplayPowerWatch() override { XCloseDisplay(display); }
    CX11DisplayPowerWatch(const CX11DisplayPowerWatch&) = delete;
    CX11DisplayPowerWatch& operator=(const CX11DisplayPowerWatch&) = delete;

    unsigned takeEvents() override
    {
        unsigned events = 0;
        // XPending reads what has arrived without waiting for more.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (saverEventBase >= 0 && event.type == saverEventBase + ScreenSaverNotify
                && reinterpret_cast<const XScreenSaverNotifyEvent&>(event).state == ScreenSaverOn)
                events |= EVENT_MONITOR_OFF;
        }
        const auto now = std::chrono::steady_clock::now();
        if (hasDpms && now >= nextDpmsQuery) {
            nextDpmsQuery = now + DPMS_QUERY_INTERVAL;
            const bool off = queryMonitorOff();
            if (off && !monitorOff)
                events |= EVENT_MONITOR_OFF;
            monitorOff = off;
        }
        return events;
    }

private:
    // Power management is on and has left the "on" level (standby, suspend and off all darken).
    bool queryMonitorOff()
    {
        if (!hasDpms)
            return false;
        CARD16 level = DPMSModeOn;
        BOOL enabled = False;
        return DPMSInfo(display, &level, &enabled) && enabled && level != DPMSModeOn;
    }

    Display* display;
    bool hasDpms;
    int saverEventBase;
    bool monitorOff = false;
    std::chrono::steady_clock::time_point nextDpmsQuery;
};

} // namespace

std::unique_ptr<IScreenWatch> watchDisplayPower(const std::string& displayName, const ScreenWatchLog& log)
{
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) {
        log("no X display: a monitor switched off or a screen saver does not end a movie");
        return nullptr;
    }
    int eventBase = 0;
    int errorBase = 0;
    const bool hasDpms = DPMSQueryExtension(display, &eventBase, &errorBase) && DPMSCapable(display);
    if (!hasDpms)
        log("the X server has no display power management: a monitor switched off does not end a movie");
    int saverEventBase = -1;
    if (XScreenSaverQueryExtension(display, &eventBase, &errorBase))
        saverEventBase = eventBase;
    else
        log("the X server has no screen saver extension: a screen saver does not end a movie");
    if (!hasDpms && saverEventBase < 0) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<CX11DisplayPowerWatch>(display, hasDpms, saverEventBase);
}

} // namespace quorvel
