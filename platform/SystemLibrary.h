// Libraries of the system that only some games use, loaded by name when first needed instead of
// with the program: each library linked to the program is loaded and resolved at every start.
#pragma once

#include <mutex>

namespace quorvel {

// Loads the library by its file name (a soname such as "libfoo.so.1", found on the library search
// path) and keeps it for the rest of the process; null when it cannot be loaded. outOfMemory, where
// given, tells a library that could not be mapped for want of address space (it may load later)
// from one that is missing or broken.
void* openSystemLibrary(const char* fileName, bool* outOfMemory = nullptr);

// The library's exported symbol, or null.
void* findSystemSymbol(void* library, const char* name);

// Fills a table of one library's functions, each looked up by name; the table is usable only when
// every one was found.
class CSystemSymbols {
public:
    explicit CSystemSymbols(void* library)
        : library(library)
    {
    }

    template <typename Function> void find(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(findSystemSymbol(library, name));
        complete = complete && function;
    }

    bool foundAll() const { return complete; }

private:
    void* library;
    bool complete = true;
};

// Loads the library and fills a table of its functions by fill(CSystemSymbols&, Table&); the table,
// kept for the rest of the process, or null when the library or one of the functions is missing, or
// when the library found no memory (outOfMemory, as for openSystemLibrary).
template <typename Table, typename Fill>
const Table* loadSystemFunctions(const char* fileName, Fill fill, bool* outOfMemory = nullptr)
{
    void* library = openSystemLibrary(fileName, outOfMemory);
    if (!library)
        return nullptr;
    static Table table;
    CSystemSymbols symbols(library);
    fill(symbols, table);
    return symbols.foundAll() ? &table : nullptr;
}

// A table of loadSystemFunctions kept for the rest of the process (thread-safe): loaded by the first
// get, and by each later get while the loads so far found no memory, so that a library that could not
// be mapped under a tight address space is used once there is room.
template <typename Table> class CLoadedSystemFunctions {
public:
    using Load = const Table* (*)(bool* outOfMemory);
    explicit CLoadedSystemFunctions(Load load)
        : load(load)
    {
    }

    // The table, or null; outOfMemory (where given) tells a load of this call that found no memory.
    const Table* get(bool* outOfMemory = nullptr)
    {
        std::lock_guard<std::mutex> guard(lock);
        bool noMemory = false;
        if (!settled) {
            loaded = load(&noMemory);
            settled = !noMemory;
        }
        if (outOfMemory)
            *outOfMemory = noMemory;
        return loaded;
    }

private:
    Load load;
    std::mutex lock;
    const Table* loaded = nullptr;
    bool settled = false; // loaded, or missing for a reason more memory would not mend
};

} // namespace quorvel
