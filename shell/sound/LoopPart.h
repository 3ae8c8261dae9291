// The loop part of a two-part sound: "bgm/theme_a.ogg" plays on into "bgm/theme_b.ogg".
#pragma once

#include <memory>
#include <string>

namespace quorvel {

class CFile;

// The companion's name of a sound opened as name: the name without its extension must end in "_a";
// "" when it does not.
std::string loopPartName(const std::string& name);

// A file of the stream's own class opened on the companion of the stream's name; null when there is
// no companion name or it does not open.
std::shared_ptr<CFile> openLoopPartFile(const CFile& stream);

} // namespace quorvel
