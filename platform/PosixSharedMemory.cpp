#include "platform/SharedMemory.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Room for the longest prefix the layer puts before a name ("sem.") within the file name limit.
const size_t SHARED_NAME_LIMIT = 200;

bool ownedRegularObject(int descriptor)
{
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

} // namespace

bool isSharedObjectName(const std::string& name)
{
    if (name.empty() || name.size() > SHARED_NAME_LIMIT || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

CSharedMemoryView::~CSharedMemoryView()
{
    if (bytes)
        ::munmap(bytes, length);
}

CSharedMemoryView::CSharedMemoryView(CSharedMemoryView&& other) noexcept : bytes(other.bytes), length(other.length)
{
    other.bytes = nullptr;
    other.length = 0;
}

CSharedMemoryView& CSharedMemoryView::operator=(CSharedMemoryView&& other) noexcept
{
    if (this != &other) {
        if (bytes)
            ::munmap(bytes, length);
        bytes = other.bytes;
        length = other.length;
        other.bytes = nullptr;
        other.length = 0;
    }
    return *this;
}

std::unique_ptr<CSharedMemory> CSharedMemory::create(const std::string& name, uint32_t size)
{
    if (!isSharedObjectName(name) || size == 0)
        return nullptr;
    const std::string objectName = "/" + name;
    // Mode 0600: only this user's processes may open the block. The umask can only narrow it.
    int descriptor = ::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0 && errno == EEXIST && ::shm_unlink(objectName.c_str()) == 0)
        descriptor = ::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return nullptr;
    if (::ftruncate(descriptor, static_cast<off_t>(size)) != 0) {
        ::close(descriptor);
        ::shm_unlink(objectName.c_str());
        return nullptr;
    }
    return std::unique_ptr<CSharedMemory>(new CSharedMemory(descriptor, objectName, true));
}

std::unique_ptr<CSharedMemory> CSharedMemory::open(const std::string& name)
{
    if (!isSharedObjectName(name))
        return nullptr;
    const std::string objectName = "/" + name;
    const int descriptor = ::shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (descriptor < 0)
        return nullptr;
    // Another user could have made an object under the same name first: never talk to it.
    if (!ownedRegularObject(descriptor)) {
        ::close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<CSharedMemory>(new CSharedMemory(descriptor, objectName, false));
}

CSharedMemory::~CSharedMemory()
{
    // A second tool may have replaced this block under the same name: its block is not ours to remove.
    if (owner) {
        struct stat mine {}, named {};
        const std::string path = "/dev/shm" + objectName;
        if (::fstat(descriptor, &mine) == 0 && ::stat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
            mine.st_ino == named.st_ino)
            ::shm_unlink(objectName.c_str());
    }
    ::close(descriptor);
}

uint64_t CSharedMemory::currentSize() const
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || status.st_size < 0)
        return 0;
    return static_cast<uint64_t>(status.st_size);
}

CSharedMemoryView CSharedMemory::map() const
{
    const uint64_t size = currentSize();
    if (size == 0 || size > SIZE_MAX)
        return {};
    void* bytes = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (bytes == MAP_FAILED)
        return {};
    return CSharedMemoryView(bytes, static_cast<size_t>(size));
}

} // namespace quorvel
