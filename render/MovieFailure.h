// Why a movie did not open: the player hears the cause it can act on, not only that it failed.
#pragma once

namespace quorvel {

enum class EMovieFailure {
    NONE,
    NOT_A_MOVIE, // no player reads the file
    CANNOT_PLAY, // it was read but cannot be played, for a reason not known here
    NO_MEMORY, // no memory for its pictures, its decoder or its thread's stack
    NO_THREAD, // no thread to decode on (a process-count limit)
};

} // namespace quorvel
