// SHA-1 in the standard byte order, for HMAC and for the pack archive's content key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvel {

constexpr std::size_t SHA1_DIGEST_SIZE = 20;
using Sha1Digest = std::array<std::uint8_t, SHA1_DIGEST_SIZE>;

// Incremental SHA-1: update any number of times, then finish once.
class CSha1 {
public:
    CSha1();
    ~CSha1();
    CSha1(const CSha1&) = delete;
    CSha1& operator=(const CSha1&) = delete;

    void update(const void* data, std::size_t size);
    Sha1Digest finish();

private:
    struct State;
    std::unique_ptr<State> state_; // keeps boost out of every includer
};

// SHA-1 of one buffer.
Sha1Digest sha1Digest(const void* data, std::size_t size);

} // namespace quorvel
