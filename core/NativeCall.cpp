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

std::string callNative(const std::string& module, const std::string& method, const std::string& param)
{
    void* handle = nullptr;
    if (auto found = nativeModules.find(module); found != nativeModules.end()) {
        handle = found->second;
    } else {
        handle = openNativeModule(module);
        if (handle == nullptr)
            return "";
        nativeModules.emplace(module, handle);
    }
    void* function = findNativeSymbol(handle, method);
    if (function == nullptr)
        return "";
    char* result = reinterpret_cast<NativeFunction>(function)(param.c_str());
    if (result == nullptr)
        return "";
    std::string copy(result);
    void* release = findNativeSymbol(handle, "Delete");
    if (release == nullptr)
        return "";
    reinterpret_cast<NativeDelete>(release)(result);
    return copy;
}

void freeNativeModules()
{
    for (auto& [name, handle] : nativeModules)
        closeNativeModule(handle);
    nativeModules.clear();
}

} // namespace quorvel
