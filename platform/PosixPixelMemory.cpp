#include "platform/PixelMemory.h"

#include <new>
#include <utility>

#include <sys/mman.h>

namespace quorvel {

namespace {

// The size of a huge page on x86-64; a block below it gains nothing from one.
constexpr size_t PIXEL_HUGE_PAGE = size_t(2) << 20;
// A zeroed block from this size on gets a mapping of its own; a smaller one is cleared on the
// heap, where its few pages are likely touched already.
constexpr size_t PIXEL_ZERO_MAPPING = size_t(64) << 10;

// A sanitizer build keeps every block on the heap, where reads past its end are caught.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVEL_PIXEL_MEMORY_ON_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(QUORVEL_PIXEL_MEMORY_ON_HEAP)
constexpr bool PIXEL_MAPPING_ALLOWED = false;
#else
constexpr bool PIXEL_MAPPING_ALLOWED = true;
#endif

} // namespace

CPixelMemory::CPixelMemory(size_t length)
{
    if (!PIXEL_MAPPING_ALLOWED || length < PIXEL_HUGE_PAGE) {
        bytes = new uint8_t[length];
        return;
    }
    map(length, true);
}

CPixelMemory CPixelMemory::zeroed(size_t length)
{
    CPixelMemory memory;
    if (!PIXEL_MAPPING_ALLOWED || length < PIXEL_ZERO_MAPPING)
        memory.bytes = new uint8_t[length]();
    else
        memory.map(length, length >= PIXEL_HUGE_PAGE); // a fresh anonymous mapping reads as zero
    return memory;
}

void CPixelMemory::map(size_t length, bool hugePages)
{
    if (!hugePages) {
        void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        mapping = block;
        mappedLength = length;
        bytes = static_cast<uint8_t*>(block);
        return;
    }
    // Whole huge pages, aligned to one: the mapping is one page larger so that an aligned start
    // lies inside it. The unused head and tail are address space only, never touched.
    const size_t rounded = (length + PIXEL_HUGE_PAGE - 1) & ~(PIXEL_HUGE_PAGE - 1);
    const size_t total = rounded + PIXEL_HUGE_PAGE;
    void* block = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    mapping = block;
    mappedLength = total;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + PIXEL_HUGE_PAGE - 1) & ~uintptr_t(PIXEL_HUGE_PAGE - 1);
    bytes = reinterpret_cast<uint8_t*>(start);
    // Advice only: where the system has no huge pages to give, the block stays in small ones.
    madvise(bytes, rounded, MADV_HUGEPAGE);
}

CPixelMemory::~CPixelMemory()
{
    release();
}

CPixelMemory::CPixelMemory(CPixelMemory&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr))
    , mapping(std::exchange(other.mapping, nullptr))
    , mappedLength(std::exchange(other.mappedLength, 0))
{
}

CPixelMemory& CPixelMemory::operator=(CPixelMemory&& other) noexcept
{
    if (this != &other) {
        release();
        bytes = std::exchange(other.bytes, nullptr);
        mapping = std::exchange(other.mapping, nullptr);
        mappedLength = std::exchange(other.mappedLength, 0);
    }
    return *this;
}

void CPixelMemory::release()
{
    if (mapping)
        munmap(mapping, mappedLength);
    else
        delete[] bytes;
    bytes = nullptr;
    mapping = nullptr;
    mappedLength = 0;
}

} // namespace quorvel
