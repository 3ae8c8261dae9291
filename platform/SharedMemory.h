// A named block of memory that processes of the same user share: the stand-in for a named file
// mapping in the paging file. The block is mapped for each access and unmapped when the view goes,
// and every view reports the size the block has at that moment, so readers clamp to what is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace quorvel {

// The whole block, mapped for reading and writing while this object lives.
class CSharedMemoryView {
public:
    CSharedMemoryView() = default;
    CSharedMemoryView(void* bytes, size_t size) : bytes(static_cast<unsigned char*>(bytes)), length(size) {}
    ~CSharedMemoryView();
    CSharedMemoryView(CSharedMemoryView&& other) noexcept;
    CSharedMemoryView& operator=(CSharedMemoryView&& other) noexcept;
    CSharedMemoryView(const CSharedMemoryView&) = delete;
    CSharedMemoryView& operator=(const CSharedMemoryView&) = delete;

    // Null when the block could not be mapped.
    unsigned char* data() const { return bytes; }
    size_t size() const { return length; }

private:
    unsigned char* bytes = nullptr;
    size_t length = 0;
};

class CSharedMemory {
public:
    // Makes the block, size bytes of zeros, readable and writable by the owner only. A block this
    // user left under the name (a tool that crashed) is removed first, so the new one starts clean;
    // one of another user cannot be removed and makes this fail. Null on failure or a bad name.
    static std::unique_ptr<CSharedMemory> create(const std::string& name, uint32_t size);
    // Opens the block another process made. Null when it is missing, is not a regular object owned
    // by the current user, or the name is bad.
    static std::unique_ptr<CSharedMemory> open(const std::string& name);

    // Closes the block; the side that made it also removes the name, unless a newer block has
    // taken the name since.
    ~CSharedMemory();
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    // The block's size now (the other side may have changed it); 0 when it cannot be read.
    uint64_t currentSize() const;
    // Maps the whole block as it is now; the view's data is null when that fails or it is empty.
    CSharedMemoryView map() const;

private:
    CSharedMemory(int descriptor, std::string objectName, bool owner)
        : descriptor(descriptor), objectName(std::move(objectName)), owner(owner) {}
    int descriptor;
    std::string objectName; // with the leading "/" the system wants
    bool owner;
};

// A name is usable for shared objects when it is a single component: non-empty, without "/", NUL
// or control bytes, and short enough for the system's name limit with room for a prefix.
bool isSharedObjectName(const std::string& name);

} // namespace quorvel
