// The session lock watch on the system bus. The login manager signals Lock on the object of the
// session to lock; this process's session is the one the manager's "auto" session names for it
// (its own session, or its user's graphical one when it runs outside any). Only signals sent by the
// login manager's name count: any client of the bus may send a signal that looks like one.
#include "platform/ScreenWatch.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <cstring>

namespace quorvel {

namespace {

const char* const LOGIN_MANAGER = "org.freedesktop.login1";
const char* const SESSION_INTERFACE = "org.freedesktop.login1.Session";
const char* const SESSION_PREFIX = "/org/freedesktop/login1/session";
const char* const AUTO_SESSION = "/org/freedesktop/login1/session/auto";

class CLogindSessionWatch : public IScreenWatch {
public:
    // Takes the started connection; asks for the session and listens for Lock without waiting.
    CLogindSessionWatch(sd_bus* bus, ScreenWatchLog log)
        : bus(bus), log(std::move(log))
    {
        int result = sd_bus_match_signal_async(bus, &lockMatch, LOGIN_MANAGER, nullptr, SESSION_INTERFACE, "Lock",
                                               &CLogindSessionWatch::onLock, &CLogindSessionWatch::onMatchAdded, this);
        if (result >= 0)
            result = sd_bus_call_method_async(bus, &sessionQuery, LOGIN_MANAGER, AUTO_SESSION,
                                              "org.freedesktop.DBus.Properties", "Get", &CLogindSessionWatch::onSessionId,
                                              this, "ss", SESSION_INTERFACE, "Id");
        if (result < 0)
            stop("the system bus refused a request");
    }
    ~CLogindSessionWatch() override
    {
        sd_bus_slot_unref(sessionQuery);
        sd_bus_slot_unref(lockMatch);
        sd_bus_close_unref(bus);
    }
    CLogindSessionWatch(const CLogindSessionWatch&) = delete;
    CLogindSessionWatch& operator=(const CLogindSessionWatch&) = delete;

    unsigned takeEvents() override
    {
        while (!stopped) {
            const int result = sd_bus_process(bus, nullptr);
            if (result < 0)
                stop("the system bus connection ended");
            if (result <= 0)
                break;
        }
        const unsigned events = locked ? unsigned(EVENT_SESSION_LOCKED) : 0u;
        locked = false;
        return events;
    }

private:
    // Leaves the notification out from now on, saying why once.
    void stop(const char* why)
    {
        if (stopped)
            return;
        stopped = true;
        log(std::string(why) + ": locking the session does not end a movie");
    }

    static int onMatchAdded(sd_bus_message* reply, void* self, sd_bus_error*)
    {
        if (sd_bus_message_is_method_error(reply, nullptr))
            static_cast<CLogindSessionWatch*>(self)->stop("the system bus refused to pass on the login manager's signals");
        return 0;
    }

    static int onSessionId(sd_bus_message* reply, void* data, sd_bus_error*)
    {
        auto* self = static_cast<CLogindSessionWatch*>(data);
        const char* id = nullptr;
        char* path = nullptr;
        if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "v", "s", &id) < 0
            || sd_bus_path_encode(SESSION_PREFIX, id, &path) < 0) {
            self->stop("no login session for this program");
            return 0;
        }
        self->sessionPath = path;
        std::free(path);
        return 0;
    }

    static int onLock(sd_bus_message* signal, void* data, sd_bus_error*)
    {
        auto* self = static_cast<CLogindSessionWatch*>(data);
        const char* path = sd_bus_message_get_path(signal);
        if (!self->sessionPath.empty() && path && self->sessionPath == path)
            self->locked = true;
        return 0;
    }

    sd_bus* bus;
    ScreenWatchLog log;
    sd_bus_slot* lockMatch = nullptr;
    sd_bus_slot* sessionQuery = nullptr;
    std::string sessionPath;
    bool locked = false;
    bool stopped = false;
};

} // namespace

std::unique_ptr<IScreenWatch> watchSessionLock(const std::string& busAddress, const ScreenWatchLog& log)
{
    sd_bus* bus = nullptr;
    int result = 0;
    if (busAddress.empty()) {
        result = sd_bus_open_system(&bus);
    } else {
        result = sd_bus_new(&bus);
        if (result >= 0)
            result = sd_bus_set_address(bus, busAddress.c_str());
        if (result >= 0)
            result = sd_bus_set_bus_client(bus, 1);
        if (result >= 0)
            result = sd_bus_start(bus);
    }
    if (result < 0) {
        sd_bus_unref(bus);
        log(std::string("no system bus (") + std::strerror(-result) + "): locking the session does not end a movie");
        return nullptr;
    }
    return std::make_unique<CLogindSessionWatch>(bus, log);
}

} // namespace quorvel
