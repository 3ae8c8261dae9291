// An input context of the IBus input method framework, spoken to over its own message bus. The
// context declares that the program draws the preedit and the candidate list itself, so the
// framework sends both here instead of showing its own windows. Keys are given to it one at a time
// and its answer is waited for; what it sends back (committed text, the preedit, the candidate
// table) is read by pump, without waiting, and handed to the callbacks. Window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct sd_bus sd_bus;
typedef struct sd_bus_slot sd_bus_slot;
typedef struct sd_bus_message sd_bus_message;

namespace quorvel {

class CIbusInputContext {
public:
    // Modifier bits of a key's state, as the framework numbers them.
    enum STATE : uint32_t {
        STATE_SHIFT = 1u << 0,
        STATE_LOCK = 1u << 1,
        STATE_CONTROL = 1u << 2,
        STATE_ALT = 1u << 3,
        STATE_RELEASE = 1u << 30,
    };

    // The address of the user's framework for display: $IBUS_ADDRESS, else the address file the
    // framework writes for that display. "" when there is none.
    static std::string findAddress(const std::string& display);
    // Connects to the framework at address and makes a context; null, after logging why, when the
    // framework does not answer.
    static std::unique_ptr<CIbusInputContext> connect(const std::string& address,
                                                      const std::function<void(const std::string&)>& log);
    ~CIbusInputContext();
    CIbusInputContext(const CIbusInputContext&) = delete;
    CIbusInputContext& operator=(const CIbusInputContext&) = delete;

    void focus(bool in);
    // Gives a key (an X key symbol and the state bits) to the framework: true when it took the key,
    // which then produces no text of its own.
    bool processKey(uint32_t keySymbol, uint32_t state);
    // Hands over what the framework sent since the last call.
    void pump();

    std::function<void(const std::string& text)> onCommit;
    // The preedit as it stands; an empty or hidden one ends the composition.
    std::function<void(const std::string& text)> onPreedit;
    // The candidates on show and the index of the selected one (-1: none); an empty list when the
    // table is hidden.
    std::function<void(const std::vector<std::string>& candidates, int selection)> onCandidates;

private:
    CIbusInputContext(sd_bus* bus, std::string path);
    friend struct CIbusSignals;
    void handleSignal(sd_bus_message* message);

    sd_bus* bus;
    std::string path;
    sd_bus_slot* signals = nullptr;
    bool connected = true;
};

} // namespace quorvel
