/*
 * Runs a script's call into a native library and returns a copy of the resulting text. Handles are
 * cached by exact module name in a map that has no lock. Closing the modules also empties that
 * map.
 */
#include "core/NativeCall.h"

#include "platform/NativeModule.h"

#include <map>

namespace quorvel {

namespace {

using NativeFunction = char* (*)(const char*);
using NativeDelete = void (*)(char*);

// Module name, exact text, to its handle; modules stay until freeNativeModules.
std::map<std::string, void*> nativeModules;

} // namespace

std::string callNative(const std::string& module, const std::string& method, const std::string& param,
                       NativeCallFailure* failure)
{
    auto fail = [&](NativeCallFailure why) {
        if (failure)
            *failure = why;
        return std::string();
    };
    // Set before anything can fail and not touched on success, so an empty text with None is a
    // genuine result.
    if (failure)
        *failure = NativeCallFailure::None;
    void* handle = nullptr;
    if (auto found = nativeModules.find(module); found != nativeModules.end()) {
        handle = found->second;
    } else {
        // Only a first load checks the name; a cached one has already passed.
        if (isRefusedNativeModuleName(module))
            return fail(NativeCallFailure::RefusedName);
        handle = openNativeModule(module);
        if (handle == nullptr)
            return fail(NativeCallFailure::NotLoadable);
        nativeModules.emplace(module, handle);
    }
    void* function = findNativeSymbol(handle, method);
    if (function == nullptr)
        return fail(NativeCallFailure::NoFunction);
    char* result = reinterpret_cast<NativeFunction>(function)(param.c_str());
    if (result == nullptr)
        return fail(NativeCallFailure::NullResult);
    // Copied first, because result must not be read once "Delete" has freed it.
    std::string copy(result);
    void* release = findNativeSymbol(handle, "Delete");
    if (release == nullptr)
        return fail(NativeCallFailure::NoDelete);
    reinterpret_cast<NativeDelete>(release)(result);
    return copy;
}

void freeNativeModules()
{
    for (auto& [name, handle] : nativeModules)
        closeNativeModule(handle);
    // Drops the closed handles, so a later call loads the module again instead of using a dead
    // one.
    nativeModules.clear();
}

} // namespace quorvel
