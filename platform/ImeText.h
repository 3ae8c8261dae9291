// The IME's messages and the text they carry. The system's text input (SDL's text-editing and
// text-input events) arrives as the window messages of an input method: a composition starts,
// changes and ends, and a result is committed. The strings travel beside the messages: each
// composition message's wParam names its string here, valid UTF-8, taken by its reader.
#pragma once

#include "platform/Messages.h"

#include <string>
#include <vector>

namespace quorvel {

constexpr UINT WM_IME_STARTCOMPOSITION = 0x010D;
constexpr UINT WM_IME_ENDCOMPOSITION = 0x010E;
constexpr UINT WM_IME_COMPOSITION = 0x010F;
constexpr UINT WM_IME_SETCONTEXT = 0x0281;
constexpr UINT WM_IME_NOTIFY = 0x0282;

// lParam bits of WM_IME_COMPOSITION.
constexpr LPARAM GCS_COMPSTR = 0x0008;
constexpr LPARAM GCS_RESULTSTR = 0x0800;

// wParam of WM_IME_NOTIFY.
constexpr WPARAM IMN_CHANGECANDIDATE = 0x0003;
constexpr WPARAM IMN_CLOSECANDIDATE = 0x0004;
constexpr WPARAM IMN_OPENCANDIDATE = 0x0005;
constexpr WPARAM IMN_SETOPENSTATUS = 0x0008;

// Keeps text (made valid UTF-8: a byte that is not part of a whole character becomes "?") and
// returns the wParam that names it. Only the newest strings are kept, so strings nobody takes
// cannot pile up.
WPARAM storeImeString(const std::string& text);
// The string a composition message names; empty when it is unknown or was taken already.
std::string takeImeString(WPARAM id);
// The candidates of the current conversion and the index of the selected one (-1: none), as the
// input method framework last showed them; empty without a framework that reports them.
std::vector<std::string> getImeCandidates(int& selection);
void setImeCandidates(std::vector<std::string> candidates, int selection);
// text with every byte that is not part of a whole UTF-8 character replaced by "?".
std::string toValidUtf8(const std::string& text);

} // namespace quorvel
