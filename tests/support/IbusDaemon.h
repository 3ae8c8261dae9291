// An input method framework of its own for a test: ibus-daemon without panel or configuration
// service, its home in a fresh folder, on a private session bus; engines are chosen by name.
#pragma once

#include "tests/support/PrivateBus.h"

#include <string>

namespace quorvel {

class CIbusDaemon {
public:
    CIbusDaemon();
    // Ends the daemon and the engines it started.
    ~CIbusDaemon();
    CIbusDaemon(const CIbusDaemon&) = delete;
    CIbusDaemon& operator=(const CIbusDaemon&) = delete;

    // The address its clients connect to; "" when it did not start.
    const std::string& address() const { return ibusAddress; }
    // The session bus it is on, for clients that look for it there.
    const std::string& sessionBusAddress() const { return sessionBus.address(); }
    // Makes the engine (for example "table:cangjie5") the one every focused context uses; true when
    // the daemon was asked.
    bool setEngine(const std::string& name);

private:
    CPrivateBus sessionBus;
    std::string home;
    int pid = 0;
    std::string ibusAddress;
};

} // namespace quorvel
