// Native libraries that scripts call by name. They are loaded only from the program's own
// folder, never from the current folder, the save folder or the library search path, so a
// file dropped next to a save cannot be run.
#pragma once

#include <string>

namespace quorvel {

// Loads lib<name>.so from the program's folder, name as scripts give it: a trailing ".dll" is
// dropped and the file is matched ignoring ASCII case when no exact one exists. A refused name
// (below) is never looked up. Null on failure.
void* openNativeModule(const std::string& name);

// A name that could reach outside the program's folder, or names no module at all: empty (also
// after dropping ".dll"), or with a path separator or a NUL byte.
bool isRefusedNativeModuleName(const std::string& name);

// The exported symbol, or null.
void* findNativeSymbol(void* module, const std::string& symbol);

void closeNativeModule(void* module);

} // namespace quorvel
