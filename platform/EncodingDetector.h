// Guessing the encoding of Japanese text whose encoding nobody told us.
#pragma once

#include "platform/CharsetConverter.h"

#include <cstddef>

namespace quorvel {

// The encoding the first bytes of data look like: UTF-8, CP932, EUC-JP or ISO-2022-JP. Plain ASCII,
// and text the detector cannot place among these, count as UTF-8.
TextEncoding detectTextEncoding(const void* data, std::size_t size);

} // namespace quorvel
