/*
 * Resolves a picture name to an open file and hands it to the registered decoders until one
 * succeeds; a true result means failure throughout. Both named loads run through one candidate
 * search: the name as given, first with decoders claiming its extension and then with the whole
 * list, and after that the name with each decoder's extensions appended. Decoders are consulted in
 * the order they were added, so that order settles which one wins. A caller's stamp can end the
 * search early, before anything is decoded.
 */
#include "render/ImageLoaders.h"

#include "core/Charset.h"
#include "core/FileFactory.h"

#include <algorithm>

namespace quorvel {

CImageLoaders::CImageLoaders(std::shared_ptr<CFileFactory> factory)
    : factory(std::move(factory))
{
}

CImageLoaders::~CImageLoaders() = default;

void CImageLoaders::getExtensions(std::vector<std::string>&) { }

bool CImageLoaders::load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file)
{
    for (const auto& loader : loaders) {
        if (!loader->load(surface, file))
            return false;
    }
    return true;
}

bool CImageLoaders::addLoader(const std::shared_ptr<IImageLoader>& loader)
{
    if (!loader)
        return true;
    if (std::find(loaders.begin(), loaders.end(), loader) == loaders.end())
        loaders.push_back(loader);
    return false;
}

// For example "a.b/c" gives an empty string, because the separator forgets the earlier dot, while
// "x.tar.gz" gives "gz" and "name." gives an empty string.
std::string CImageLoaders::extensionOf(const std::string& name, int charset)
{
    // Lead and trail bytes of double-byte characters are stepped over whole, so a trail byte
    // equal to '.', '/' or '\' never splits the name.
    size_t componentStart = 0;
    size_t lastDot = std::string::npos;
    for (size_t i = 0; i < name.size();) {
        const size_t length = charLengthAt(name.data() + i, name.size() - i, charset);
        if (length == 1) {
            if (name[i] == '/' || name[i] == '\\') {
                componentStart = i + 1;
                lastDot = std::string::npos;
            } else if (name[i] == '.') {
                lastDot = i;
            }
        }
        i += length;
    }
    if (lastDot == std::string::npos || lastDot < componentStart)
        return {};
    return name.substr(lastDot + 1);
}

bool CImageLoaders::loadFile(const std::shared_ptr<ISurface>& surface, const std::string& name)
{
    bool unchanged = false;
    // Without a stamp the unchanged test never succeeds, so the picture is decoded every time.
    return loadCandidates(surface, name, nullptr, unchanged);
}

bool CImageLoaders::loadFileUnlessUnchanged(const std::shared_ptr<ISurface>& surface, const std::string& name,
    SNativeFileStamp& stamp, bool& unchanged)
{
    return loadCandidates(surface, name, &stamp, unchanged);
}

bool CImageLoaders::loadCandidates(const std::shared_ptr<ISurface>& surface, const std::string& name,
    SNativeFileStamp* stamp, bool& unchanged)
{
    unchanged = false;
    if (!factory)
        return true;
    // The candidates are tried in a fixed order, so the first one that opens, unchanged and the
    // very file decoded before, decodes as it did then: before it no candidate opened, and it
    // decoded.
    bool opened = false;
    // Counts every opened candidate, even without a stamp, so only the first can match: a later
    // one is reached only after an earlier file failed to decode.
    auto sameAsBefore = [&](const CFile& file) {
        const bool first = !opened;
        opened = true;
        SNativeFileStamp now;
        return first && stamp && file.getStamp(now) && stamp->provesUnchanged(now);
    };
    auto decoded = [&](const CFile& file) {
        if (stamp && !file.getStamp(*stamp))
            *stamp = SNativeFileStamp {};
        return false;
    };
    std::vector<std::string> extensions;
    auto file = factory->createFile();
    if (file && !file->open(name.c_str())) {
        if (sameAsBefore(*file)) {
            unchanged = true;
            return false;
        }
        const std::string extension = extensionOf(name, file->getCharset());
        if (!extension.empty()) {
            for (const auto& loader : loaders) {
                // Cleared here because a loader may leave the vector untouched, as this class's
                // own getExtensions does.
                extensions.clear();
                loader->getExtensions(extensions);
                // The comparison is exact, so "Jpg" misses a decoder listing only "jpg" and "JPG";
                // the full pass below still tries it.
                if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()
                    && !loader->load(surface, file))
                    return decoded(*file);
            }
        }
        if (!load(surface, file))
            return decoded(*file);
    }
    // Also reached when the plain name opened but nothing could decode it. For "bg", a decoder
    // listing "jpg" and "jpeg" tries "bg.jpg", then "bg.jpeg".
    for (const auto& loader : loaders) {
        extensions.clear();
        loader->getExtensions(extensions);
        for (const auto& extension : extensions) {
            auto candidate = factory->createFile();
            if (!candidate || candidate->open((name + "." + extension).c_str()))
                continue;
            if (sameAsBefore(*candidate)) {
                unchanged = true;
                return false;
            }
            if (!loader->load(surface, candidate))
                return decoded(*candidate);
        }
    }
    // The stamp keeps its earlier value on failure.
    return true;
}

} // namespace quorvel
