/*
 * Feeds bytes piece by piece into a boost SHA-1 state held behind a pointer, then unpacks the
 * result into 20 bytes.
 */
#include "core/Sha1.h"

#include <boost/uuid/detail/sha1.hpp>

namespace quorvel {

struct CSha1::State {
    boost::uuids::detail::sha1 hash;
};

CSha1::CSha1()
    : state_(std::make_unique<State>())
{
}

// Defaulted here, not in the header, because unique_ptr can delete State only where that type is
// complete.
CSha1::~CSha1() = default;

void CSha1::update(const void* data, std::size_t size)
{
    if (size > 0)
        state_->hash.process_bytes(data, size);
}

Sha1Digest CSha1::finish()
{
    boost::uuids::detail::sha1::digest_type words;
    state_->hash.get_digest(words);
    // boost hands back five host-order words; the digest's bytes are those words big-endian.
    Sha1Digest digest;
    // A word of 0x67452301 at i = 0 gives the bytes 67 45 23 01.
    for (std::size_t i = 0; i < 5; ++i) {
        digest[i * 4 + 0] = static_cast<std::uint8_t>(words[i] >> 24);
        digest[i * 4 + 1] = static_cast<std::uint8_t>(words[i] >> 16);
        digest[i * 4 + 2] = static_cast<std::uint8_t>(words[i] >> 8);
        digest[i * 4 + 3] = static_cast<std::uint8_t>(words[i]);
    }
    return digest;
}

Sha1Digest sha1Digest(const void* data, std::size_t size)
{
    CSha1 hash;
    hash.update(data, size);
    return hash.finish();
}

} // namespace quorvel
