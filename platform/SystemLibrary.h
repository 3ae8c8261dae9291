// Libraries of the system that only some games use, loaded by name when first needed instead of
// with the program: each library linked to the program is loaded and resolved at every start.
#pragma once

namespace quorvel {

// Loads the library by its file name (a soname such as "libfoo.so.1", found on the library search
// path) and keeps it for the rest of the process; null when it cannot be loaded.
void* openSystemLibrary(const char* fileName);

// The library's exported symbol, or null.
void* findSystemSymbol(void* library, const char* name);

} // namespace quorvel
