// A named auto-reset event that processes of the same user share, made from a named semaphore.
// Nothing here waits: a wait is a test that takes the event when it is set. Setting an event that
// is already set leaves it set once, as an auto-reset event does, so the semaphore never counts
// above 1 while each event has one setter (the channel's design: one side sets each event).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace quorvel {

class CNamedEvent {
public:
    // Makes the event, not set, usable by the owner only. An event this user left under the name
    // is removed first; one of another user makes this fail. Null on failure or a bad name.
    static std::unique_ptr<CNamedEvent> create(const std::string& name);
    // Opens the event another process made. Null when it is missing, not owned by the current
    // user, or the name is bad.
    static std::unique_ptr<CNamedEvent> open(const std::string& name);

    // Closes the event; the side that made it also removes the name, unless a newer event has
    // taken the name since.
    ~CNamedEvent();
    CNamedEvent(const CNamedEvent&) = delete;
    CNamedEvent& operator=(const CNamedEvent&) = delete;

    // Sets the event; false when the system refused.
    bool set();
    // A wait with a zero time-out: true when the event was set, which resets it.
    bool tryWait();

private:
    CNamedEvent(void* semaphore, std::string objectName, bool owner, uint64_t fileId)
        : semaphore(semaphore), objectName(std::move(objectName)), owner(owner), fileId(fileId) {}
    void* semaphore; // the system's semaphore handle, kept opaque here
    std::string objectName; // with the leading "/" the system wants
    bool owner;
    uint64_t fileId; // the creator's: the file number of the event it made
};

} // namespace quorvel
