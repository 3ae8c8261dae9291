// Guessing the encoding of Japanese text whose encoding nobody stated.
#pragma once

#include "platform/CharsetConverter.h"

#include <cstddef>
#include <optional>

namespace quorvel {

// The encoding the statistical detector finds in the bytes, when it is one the engine converts
// (Shift_JIS, EUC-JP, ISO-2022-JP, UTF-8; plain ASCII counts as UTF-8). Empty when the detector
// names another encoding or none, as it may for a text of a few characters.
std::optional<TextEncoding> detectTextEncoding(const void* data, std::size_t size);

} // namespace quorvel
