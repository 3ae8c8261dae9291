// Calls into native libraries by name, for scripts. A called function takes one NUL-terminated
// text and returns a NUL-terminated text the library allocated (or null); the library's export
// "Delete" takes that text back and frees it.
#pragma once

#include <string>

namespace quorvel {

// Why callNative gave the empty text.
enum class NativeCallFailure {
    None,
    RefusedName, // the module name could reach outside the program's folder: never looked up
    NotLoadable, // no such module, or the loader refused it (tried again next call)
    NoFunction,
    NullResult,
    NoDelete,    // the text then stays with the module
};

// Loads the module once (platform/NativeModule.h: the program's folder only) and keeps it,
// calls method with param and returns a copy of its text, handing the original to "Delete".
// "" for every failure, whose reason goes to failure when given. Window thread only.
std::string callNative(const std::string& module, const std::string& method, const std::string& param,
                       NativeCallFailure* failure = nullptr);

// Unloads every module callNative loaded; called once when the program ends.
void freeNativeModules();

} // namespace quorvel
