/*
 * Stores one status word per key and tests a single bit of it for each query.
 */
#include "shell/input/KeyOverrides.h"

namespace quorvel {

bool CKeyOverrides::set(int key, int status)
{
    // Status 0 becomes 1, an override that answers no to every query, unlike a cleared entry,
    // which gives no answer.
    const int32_t entry = status == -1 ? 0 : ((status & 0x3E) | SET);
    if (key == -1) {
        entries.fill(entry);
        return false;
    }
    if (key < 0 || key >= KEY_COUNT)
        return true;
    entries[static_cast<size_t>(key)] = entry;
    return false;
}

std::optional<bool> CKeyOverrides::answer(int key, QUERY query) const
{
    if (key < 0 || key >= KEY_COUNT || entries[static_cast<size_t>(key)] == 0)
        return std::nullopt;
    return (entries[static_cast<size_t>(key)] & query) != 0;
}

} // namespace quorvel
