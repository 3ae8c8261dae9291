// The icon the program carries: the window's icon and the one a desktop shows for the game.
#pragma once

#include "platform/Messages.h"

namespace quorvel {

// The program's icon of that number (1 is the main icon); null for a number it does not carry.
HICON loadProgramIcon(int number);

} // namespace quorvel
