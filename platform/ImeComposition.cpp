/*
 * Turns an input method's window messages into the text and candidates to show. A composition
 * message's wParam names a string to take out of the shared store, while a candidate notice only
 * prompts a fresh copy of the shared list. Text, list and selection change together, and follow
 * reports whether they did.
 */
#include "platform/ImeComposition.h"

#include "platform/ImeText.h"

namespace quorvel {

void CImeComposition::clear()
{
    text.clear();
    candidates.clear();
    selection = -1;
}

bool CImeComposition::endComposition()
{
    // Read before clear, after which empty() is true whatever was shown.
    const bool shown = !empty();
    clear();
    return shown;
}

bool CImeComposition::follow(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_IME_STARTCOMPOSITION:
        // Nothing is shown until the composition has text.
        clear();
        return false;
    case WM_IME_ENDCOMPOSITION:
        return endComposition();
    case WM_IME_COMPOSITION:
        // Plain typing arrives as results too, with nothing composed before it.
        if (lParam & GCS_RESULTSTR)
            return endComposition();
        if (lParam & GCS_COMPSTR) {
            std::string value = takeImeString(wParam);
            // An unknown or already taken id gives an empty string, and the text shown before
            // stays.
            if (value.empty())
                return false;
            text = std::move(value);
            return true;
        }
        return false;
    case WM_IME_NOTIFY:
        if (wParam == IMN_OPENCANDIDATE || wParam == IMN_CHANGECANDIDATE) {
            int selected = -1;
            std::vector<std::string> list = getImeCandidates(selected);
            if (list.empty())
                return false;
            candidates = std::move(list);
            // An index outside the list counts as none: 5 with three candidates becomes -1, which
            // leaves text empty while the list still shows.
            selection = selected >= 0 && static_cast<size_t>(selected) < candidates.size() ? selected : -1;
            text = selection >= 0 ? candidates[static_cast<size_t>(selection)] : std::string();
            return true;
        }
        // The text stays as the last selected candidate; only the list goes.
        if (wParam == IMN_CLOSECANDIDATE && !candidates.empty()) {
            candidates.clear();
            selection = -1;
            return true;
        }
        return false;
    default:
        return false;
    }
}

std::string CImeComposition::candidateLabel(size_t index) const
{
    if (index >= candidates.size())
        return std::string();
    return isSelected(index) ? "[" + candidates[index] + "]" : candidates[index];
}

} // namespace quorvel
