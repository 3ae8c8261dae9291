// What an input method is composing, as its window messages tell it: the composition string, and the
// candidates of its conversion with the selected one. Every entry that draws a composition follows
// the messages through one of these, so they all show the same thing at the same time.
#pragma once

#include "platform/Messages.h"

#include <string>
#include <vector>

namespace quorvel {

class CImeComposition {
public:
    // Reads a composition message; true when what is shown changed. A result (GCS_RESULTSTR) ends the
    // composition but its string is left for the entry to take.
    bool follow(UINT message, WPARAM wParam, LPARAM lParam);
    void clear();

    // UTF-8; while candidates are listed, the selected one stands for the composition.
    const std::string& getText() const { return text; }
    const std::vector<std::string>& getCandidates() const { return candidates; }
    // The candidate as listed: the selected one in brackets.
    std::string candidateLabel(size_t index) const;
    bool isSelected(size_t index) const { return static_cast<int>(index) == selection; }
    bool empty() const { return text.empty() && candidates.empty(); }

private:
    // Clears the composition; true when one was shown.
    bool endComposition();

    std::string text;
    std::vector<std::string> candidates;
    int selection = -1;
};

} // namespace quorvel
