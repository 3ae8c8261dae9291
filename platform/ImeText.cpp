/*
 * Holds two process-wide stores, each behind its own mutex: composition strings waiting under an
 * id, and the latest candidate list with its selection. Strings are handed out once and then
 * erased, while candidates are copied out and stay until replaced. Both stores pass incoming text
 * through the same UTF-8 repair, so readers get whole characters only.
 */
#include "platform/ImeText.h"

#include <deque>
#include <mutex>
#include <utility>

namespace quorvel {

namespace {

// More than any frame's worth of text events.
constexpr size_t KEPT_STRINGS = 64;

struct ImeStrings {
    std::mutex mutex;
    std::deque<std::pair<WPARAM, std::string>> strings;
    WPARAM next = 1;
};

// Built on first use, which C++ makes thread-safe, so no start-up order matters.
ImeStrings& imeStrings()
{
    static ImeStrings store;
    return store;
}

// The length of the whole UTF-8 character at text[i], or 0 when the bytes there are not one.
size_t characterLength(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    uint32_t code = 0;
    // C0 and C1 are left out because they could only begin overlong forms; 80 to BF are
    // continuation bytes and cannot lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read, so a character cut off at the end of text is
    // never read past it.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are not characters.
    static const uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

} // namespace

std::string toValidUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = characterLength(text, i);
        if (length == 0) {
            out += '?';
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

WPARAM storeImeString(const std::string& text)
{
    ImeStrings& store = imeStrings();
    std::lock_guard<std::mutex> lock(store.mutex);
    // Ids start at 1 and skip 0 on wrapping, so 0 never names a string.
    const WPARAM id = store.next++;
    if (store.next == 0)
        store.next = 1;
    store.strings.emplace_back(id, toValidUtf8(text));
    // The 65th waiting string pushes out the oldest, whose id then reads as empty.
    while (store.strings.size() > KEPT_STRINGS)
        store.strings.pop_front();
    return id;
}

std::string takeImeString(WPARAM id)
{
    ImeStrings& store = imeStrings();
    std::lock_guard<std::mutex> lock(store.mutex);
    for (auto it = store.strings.begin(); it != store.strings.end(); ++it) {
        if (it->first == id) {
            std::string text = std::move(it->second);
            store.strings.erase(it);
            return text;
        }
    }
    return std::string();
}

namespace {

struct ImeCandidates {
    std::mutex mutex;
    std::vector<std::string> list;
    int selection = -1;
};

ImeCandidates& imeCandidates()
{
    static ImeCandidates store;
    return store;
}

} // namespace

std::vector<std::string> getImeCandidates(int& selection)
{
    ImeCandidates& store = imeCandidates();
    std::lock_guard<std::mutex> lock(store.mutex);
    selection = store.selection;
    return store.list;
}

void setImeCandidates(std::vector<std::string> candidates, int selection)
{
    // Repaired before the lock is taken, so readers wait only for the move.
    for (std::string& candidate : candidates)
        candidate = toValidUtf8(candidate);
    ImeCandidates& store = imeCandidates();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.list = std::move(candidates);
    // Stored unchecked; a reader must test it against the list's size.
    store.selection = selection;
}

} // namespace quorvel
