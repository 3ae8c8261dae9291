// The loader chain of the sound managers: files are opened through the engine's file factory, so
// they come from loose files, the pack archive or an alias, and decoded by the first loader that
// takes them (loaders for the file's extension first).
#pragma once

#include "shell/sound/SoundInterfaces.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CFileFactory;

class CSoundLoaders : public ISoundLoader {
public:
    explicit CSoundLoaders(std::shared_ptr<CFileFactory> fileFactory);
    // The chain the program plays the game's sounds with (Ogg Vorbis, then WAVE), so that every
    // reader of them looks a name up as the program does.
    static std::shared_ptr<CSoundLoaders> forGameSounds(std::shared_ptr<CFileFactory> fileFactory);

    // The chain handles whatever its loaders handle; it names no extension of its own.
    void getExtensions(std::vector<std::string>&) const override { }
    // Each loader in order; the stream is sought back to the start after each failure.
    bool load(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> stream) override;
    // True for a null loader; a loader already in the chain is not added again (and answers false).
    virtual bool addLoader(std::shared_ptr<ISoundLoader> loader);
    // Opens name (trying name + "." + each loader's extensions when name itself does not open or
    // does not load); true on failure.
    virtual bool loadFile(std::shared_ptr<ISound>& out, const char* name);

private:
    // The loaders in order on an open file; after each failure the file is sought back to the start.
    bool tryLoaders(std::shared_ptr<ISound>& out, const std::shared_ptr<CFile>& file, const std::string* extension);

    std::shared_ptr<CFileFactory> fileFactory;
    std::vector<std::shared_ptr<ISoundLoader>> loaders;
};

} // namespace quorvel
