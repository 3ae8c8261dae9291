// The ordered list of image decoders: picks one by the name's extension, falls back to every
// decoder, and finds files named without their extension.
#pragma once

#include "platform/FileSystem.h"
#include "render/IImageLoader.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CFileFactory;

class CImageLoaders : public IImageLoader {
public:
    explicit CImageLoaders(std::shared_ptr<CFileFactory> factory);
    ~CImageLoaders() override;

    // The list claims no extensions of its own.
    void getExtensions(std::vector<std::string>& extensions) override;
    // Every decoder in turn; the first that reads the file wins.
    bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;
    // True for a null loader; a loader already in the list is not added twice (false).
    virtual bool addLoader(const std::shared_ptr<IImageLoader>& loader);
    // Opens name through the factory and decodes it; then name + "." + each decoder's extensions.
    // True when no candidate opens and decodes.
    virtual bool loadFile(const std::shared_ptr<ISurface>& surface, const std::string& name);
    // As loadFile, but first the file the name opens first is held against stamp, the stamp of the
    // file an earlier load of the same name decoded: when that proves it the same file, unchanged,
    // its picture would be the same, and nothing is decoded (unchanged is set). Otherwise stamp
    // becomes the stamp of the file decoded now (an unsettled one when it cannot be told).
    virtual bool loadFileUnlessUnchanged(const std::shared_ptr<ISurface>& surface, const std::string& name,
        SNativeFileStamp& stamp, bool& unchanged);

private:
    // The text after the last '.' of the last path component; empty when that has no '.'.
    static std::string extensionOf(const std::string& name, int charset);
    // loadFile, with loadFileUnlessUnchanged's test when stamp is given.
    bool loadCandidates(const std::shared_ptr<ISurface>& surface, const std::string& name, SNativeFileStamp* stamp,
        bool& unchanged);

    std::shared_ptr<CFileFactory> factory;
    std::vector<std::shared_ptr<IImageLoader>> loaders;
};

} // namespace quorvel
