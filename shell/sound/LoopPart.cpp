/*
 * Derives the name of a sound's second part from the first part's name and opens it.
 */
#include "shell/sound/LoopPart.h"

#include "core/File.h"
#include "core/FileName.h"

namespace quorvel {

std::string loopPartName(const std::string& name)
{
    const CFileName fileName(name);
    const std::string base = fileName.getWithoutExtension();
    // The size test comes first, since size() - 2 would wrap around for a shorter name.
    if (base.size() < 2 || base.compare(base.size() - 2, 2, "_a") != 0)
        return std::string();
    // A name without extension keeps the dot: theme_a pairs with "theme_b.".
    return base.substr(0, base.size() - 2) + "_b." + fileName.getExtension();
}

std::shared_ptr<CFile> openLoopPartFile(const CFile& stream)
{
    const std::string companion = loopPartName(stream.getName());
    if (companion.empty())
        return nullptr;
    std::shared_ptr<CFile> file(stream.clone(false));
    // open answers true on failure, so a missing companion ends here as null.
    if (!file || file->open(companion.c_str()))
        return nullptr;
    return file;
}

} // namespace quorvel
