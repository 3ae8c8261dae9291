#include "platform/IbusInputContext.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>

namespace quorvel {

namespace {

const char* const IBUS_NAME = "org.freedesktop.IBus";
const char* const CONTEXT_INTERFACE = "org.freedesktop.IBus.InputContext";

// Capability bits: the program shows the preedit and the candidate table and tells focus changes.
constexpr uint32_t CAP_PREEDIT_TEXT = 1u << 0;
constexpr uint32_t CAP_LOOKUP_TABLE = 1u << 2;
constexpr uint32_t CAP_FOCUS = 1u << 3;

// A call (a key above all) waits this long for the framework's answer; an engine that is starting
// may take a while.
constexpr uint64_t ANSWER_LIMIT_USEC = 2000000;

// The address file is a few lines; a larger one is not the framework's.
constexpr size_t ADDRESS_FILE_LIMIT = 4096;

// Reads the framework's text object (type name, attachments, text, attributes) held in a variant
// at the current position; false when the message holds none there.
bool readText(sd_bus_message* message, std::string& text)
{
    const char* value = nullptr;
    if (sd_bus_message_enter_container(message, 'v', "(sa{sv}sv)") <= 0)
        return false;
    const bool read = sd_bus_message_enter_container(message, 'r', "sa{sv}sv") > 0
        && sd_bus_message_skip(message, "sa{sv}") >= 0 && sd_bus_message_read(message, "s", &value) > 0
        && sd_bus_message_skip(message, "v") >= 0 && sd_bus_message_exit_container(message) >= 0;
    if (!read || sd_bus_message_exit_container(message) < 0)
        return false;
    text = value;
    return true;
}

// Reads the candidate table object (type name, attachments, page size, cursor, cursor shown,
// round, orientation, candidates, labels) held in a variant.
bool readTable(sd_bus_message* message, std::vector<std::string>& candidates, int& selection)
{
    uint32_t pageSize = 0;
    uint32_t cursor = 0;
    int cursorShown = 0;
    int round = 0;
    int32_t orientation = 0;
    if (sd_bus_message_enter_container(message, 'v', "(sa{sv}uubbiavav)") <= 0
        || sd_bus_message_enter_container(message, 'r', "sa{sv}uubbiavav") <= 0
        || sd_bus_message_skip(message, "sa{sv}") < 0
        || sd_bus_message_read(message, "uubbi", &pageSize, &cursor, &cursorShown, &round, &orientation) <= 0
        || sd_bus_message_enter_container(message, 'a', "v") <= 0)
        return false;
    candidates.clear();
    std::string text;
    while (sd_bus_message_at_end(message, false) == 0) {
        if (!readText(message, text))
            return false;
        candidates.push_back(text);
    }
    if (sd_bus_message_exit_container(message) < 0 || sd_bus_message_skip(message, "av") < 0
        || sd_bus_message_exit_container(message) < 0 || sd_bus_message_exit_container(message) < 0)
        return false;
    // The cursor counts over every candidate. An engine may send the whole table or only the page
    // on show: the page holding the cursor is what is shown.
    size_t first = 0;
    if (pageSize > 0 && candidates.size() > pageSize) {
        first = std::min<size_t>(cursor - cursor % pageSize, candidates.size());
        const size_t last = std::min<size_t>(first + pageSize, candidates.size());
        candidates = std::vector<std::string>(candidates.begin() + static_cast<std::ptrdiff_t>(first),
                                              candidates.begin() + static_cast<std::ptrdiff_t>(last));
    }
    const size_t onPage = pageSize > 0 ? cursor % pageSize : cursor - first;
    selection = cursorShown && onPage < candidates.size() ? static_cast<int>(onPage) : -1;
    return true;
}

// A small file whole; "" when it cannot be read or is larger than ADDRESS_FILE_LIMIT bytes.
std::string readSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text(ADDRESS_FILE_LIMIT + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    const auto size = static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
    if (size > ADDRESS_FILE_LIMIT)
        return {};
    text.resize(size);
    return text;
}

// The lines of text, without their line feeds.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::string machineId()
{
    for (const char* path : { "/var/lib/dbus/machine-id", "/etc/machine-id" }) {
        const std::vector<std::string> found = lines(readSmallFile(path));
        if (!found.empty() && !found[0].empty())
            return found[0];
    }
    return {};
}

} // namespace

// The framework's signals reach the context through a filter of the connection.
struct CIbusSignals {
    static int filter(sd_bus_message* message, void* data, sd_bus_error*)
    {
        static_cast<CIbusInputContext*>(data)->handleSignal(message);
        return 0;
    }
};

std::string CIbusInputContext::findAddress(const std::string& display)
{
    if (const char* address = std::getenv("IBUS_ADDRESS"); address && *address)
        return address;
    // The file is named after the machine, the display's host ("unix" for a local one) and number.
    const std::string machine = machineId();
    const size_t colon = display.rfind(':');
    if (machine.empty() || machine.find('/') != std::string::npos || colon == std::string::npos)
        return {};
    const std::string host = colon == 0 ? "unix" : display.substr(0, colon);
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    if (host.find('/') != std::string::npos || number.empty() || number.find('/') != std::string::npos)
        return {};
    std::string folder;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        folder = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = std::string(home) + "/.config";
    else
        return {};
    for (const std::string& line : lines(readSmallFile(folder + "/ibus/bus/" + machine + "-" + host + "-" + number))) {
        if (line.rfind("IBUS_ADDRESS=", 0) == 0)
            return line.substr(13);
    }
    return {};
}

std::unique_ptr<CIbusInputContext> CIbusInputContext::connect(const std::string& address,
                                                              const std::function<void(const std::string&)>& log)
{
    sd_bus* bus = nullptr;
    int result = sd_bus_new(&bus);
    if (result >= 0)
        result = sd_bus_set_address(bus, address.c_str());
    if (result >= 0)
        result = sd_bus_set_bus_client(bus, 1);
    // Every call waits for its answer; a framework that hangs holds the window thread no longer.
    if (result >= 0)
        result = sd_bus_set_method_call_timeout(bus, ANSWER_LIMIT_USEC);
    if (result >= 0)
        result = sd_bus_start(bus);
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const char* path = nullptr;
    if (result >= 0)
        result = sd_bus_call_method(bus, IBUS_NAME, "/org/freedesktop/IBus", IBUS_NAME, "CreateInputContext", &error,
                                    &reply, "s", "quorvel");
    if (result >= 0)
        result = sd_bus_message_read(reply, "o", &path);
    std::unique_ptr<CIbusInputContext> context;
    if (result > 0)
        context.reset(new CIbusInputContext(bus, path));
    else
        log("the input method framework does not answer: no candidate list");
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (!context)
        sd_bus_unref(bus);
    return context;
}

CIbusInputContext::CIbusInputContext(sd_bus* bus_, std::string path_)
    : bus(bus_), path(std::move(path_))
{
    sd_bus_add_filter(bus, &signals, &CIbusSignals::filter, this);
    sd_bus_call_method(bus, IBUS_NAME, path.c_str(), CONTEXT_INTERFACE, "SetCapabilities", nullptr, nullptr, "u",
                       CAP_PREEDIT_TEXT | CAP_LOOKUP_TABLE | CAP_FOCUS);
}

CIbusInputContext::~CIbusInputContext()
{
    if (connected)
        sd_bus_call_method(bus, IBUS_NAME, path.c_str(), CONTEXT_INTERFACE, "Destroy", nullptr, nullptr, "");
    sd_bus_slot_unref(signals);
    sd_bus_close_unref(bus);
}

void CIbusInputContext::focus(bool in)
{
    if (connected)
        sd_bus_call_method(bus, IBUS_NAME, path.c_str(), CONTEXT_INTERFACE, in ? "FocusIn" : "FocusOut", nullptr,
                           nullptr, "");
}

bool CIbusInputContext::processKey(uint32_t keySymbol, uint32_t state)
{
    if (!connected)
        return false;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    int handled = 0;
    if (sd_bus_message_new_method_call(bus, &call, IBUS_NAME, path.c_str(), CONTEXT_INTERFACE, "ProcessKeyEvent") >= 0
        && sd_bus_message_append(call, "uuu", keySymbol, 0u, state) >= 0
        && sd_bus_call(bus, call, ANSWER_LIMIT_USEC, nullptr, &reply) >= 0)
        sd_bus_message_read(reply, "b", &handled);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return handled != 0;
}

void CIbusInputContext::pump()
{
    while (connected) {
        const int result = sd_bus_process(bus, nullptr);
        if (result < 0)
            connected = false;
        if (result <= 0)
            break;
    }
}

void CIbusInputContext::handleSignal(sd_bus_message* message)
{
    if (!sd_bus_message_is_signal(message, CONTEXT_INTERFACE, nullptr))
        return;
    const char* objectPath = sd_bus_message_get_path(message);
    if (!objectPath || path != objectPath)
        return;
    const char* member = sd_bus_message_get_member(message);
    const std::string name = member ? member : "";
    std::string text;
    if (name == "CommitText") {
        if (readText(message, text) && onCommit)
            onCommit(text);
    } else if (name == "UpdatePreeditText" || name == "UpdatePreeditTextWithMode") {
        uint32_t cursor = 0;
        int visible = 0;
        if (readText(message, text) && sd_bus_message_read(message, "ub", &cursor, &visible) > 0 && onPreedit)
            onPreedit(visible ? text : std::string());
    } else if (name == "HidePreeditText") {
        if (onPreedit)
            onPreedit(std::string());
    } else if (name == "UpdateLookupTable") {
        std::vector<std::string> candidates;
        int selection = -1;
        int visible = 0;
        if (readTable(message, candidates, selection) && sd_bus_message_read(message, "b", &visible) > 0
            && onCandidates)
            onCandidates(visible ? candidates : std::vector<std::string>(), selection);
    } else if (name == "HideLookupTable") {
        if (onCandidates)
            onCandidates({}, -1);
    }
}

} // namespace quorvel
