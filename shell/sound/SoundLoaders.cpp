/*
 * Finds a sound's file and hands it to the loaders in the order they were added until one decodes
 * it. loadFile works from a name and may try several files, load works on a stream already open,
 * and both share tryLoaders. Success is false throughout, and out is emptied after a failed
 * attempt so that no half-made sound reaches the caller.
 */
#include "shell/sound/SoundLoaders.h"

#include "core/File.h"
#include "core/FileFactory.h"
#include "core/FileName.h"
#include "shell/sound/VorbisLoader.h"
#include "shell/sound/WaveLoader.h"

#include <algorithm>

namespace quorvel {

CSoundLoaders::CSoundLoaders(std::shared_ptr<CFileFactory> fileFactory)
    : fileFactory(std::move(fileFactory))
{
}

std::shared_ptr<CSoundLoaders> CSoundLoaders::forGameSounds(std::shared_ptr<CFileFactory> fileFactory)
{
    auto loaders = std::make_shared<CSoundLoaders>(std::move(fileFactory));
    loaders->addLoader(std::make_shared<CVorbisLoader>());
    loaders->addLoader(std::make_shared<CWaveLoader>());
    return loaders;
}

bool CSoundLoaders::addLoader(std::shared_ptr<ISoundLoader> loader)
{
    if (!loader)
        return true;
    // Compares pointers, so two separate loaders of the same class can both be in the chain.
    if (std::find(loaders.begin(), loaders.end(), loader) == loaders.end())
        loaders.push_back(std::move(loader));
    return false;
}

bool CSoundLoaders::tryLoaders(std::shared_ptr<ISound>& out, const std::shared_ptr<CFile>& file, const std::string* extension)
{
    std::vector<std::string> extensions;
    for (const auto& loader : loaders) {
        // With an extension, loaders that do not list it exactly, case included, are skipped; a
        // null extension tries the whole chain.
        if (extension) {
            loader->getExtensions(extensions);
            if (std::find(extensions.begin(), extensions.end(), *extension) == extensions.end())
                continue;
        }
        if (!loader->load(out, file))
            return false;
        out.reset();
        // The failed loader may have read part of the file, and the next one must see it from the
        // start.
        file->seek(0, 0);
    }
    return true;
}

bool CSoundLoaders::load(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> stream)
{
    out.reset();
    if (!stream)
        return true;
    return tryLoaders(out, stream, nullptr);
}

bool CSoundLoaders::loadFile(std::shared_ptr<ISound>& out, const char* name)
{
    out.reset();
    if (!name || !fileFactory)
        return true;
    std::shared_ptr<CFile> file = fileFactory->createFile();
    if (!file)
        return true;
    if (!file->open(name)) {
        // The extension picks the loaders to try first; content decides after that, so a file
        // named for one format that holds another still plays.
        const std::string extension = CFileName(name).getExtension();
        if (!extension.empty() && !tryLoaders(out, file, &extension))
            return false;
        // This pass runs the whole chain, including the loaders that just failed. If it fails too,
        // the search goes on with the longer names below.
        if (!tryLoaders(out, file, nullptr))
            return false;
    }
    // Scripts may leave the extension out: name.ogg, name.OGG, name.wav, name.WAV in loader order.
    std::vector<std::string> extensions;
    for (const auto& loader : loaders) {
        loader->getExtensions(extensions);
        for (const std::string& extension : extensions) {
            // The extension is added even to a name that has one: "bell" gives "bell.ogg", and
            // "bell.ogg" gives "bell.ogg.ogg".
            const std::string candidate = std::string(name) + "." + extension;
            if (file->open(candidate.c_str()))
                continue;
            // Only the loader that supplied the extension is tried here, so content does not
            // override the name as it does above.
            if (!loader->load(out, file))
                return false;
            out.reset();
        }
    }
    return true;
}

} // namespace quorvel
