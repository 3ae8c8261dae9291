// Layered pictures of the PSD format, 8-bit RGB only: the merged picture as an image loader, and
// every layer as a renderer layer of its own.
#pragma once

#include "render/IImageLoader.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

class IGraphicsRenderer;
class ILayer;

class CPsdLoader : public IImageLoader {
public:
    // removeWhiteMatte undoes the white background that editors blend into half-transparent pixels.
    explicit CPsdLoader(bool removeWhiteMatte);
    ~CPsdLoader() override;

    void getExtensions(std::vector<std::string>& extensions) override;
    // The merged picture. True on failure.
    bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;
    // Every layer with its name, position, opacity and blend mode; the canvas size goes to width and
    // height. True on failure (layers is then empty, or untouched when the header is refused).
    virtual bool loadLayers(std::vector<std::pair<std::string, std::shared_ptr<ILayer>>>& layers, int& width,
        int& height, const std::shared_ptr<CFile>& file, const std::shared_ptr<IGraphicsRenderer>& renderer);

private:
    // The readers behind load and loadLayers; they hold nothing an exception would leak.
    bool readMerged(ISurface& surface, CFile& file);
    bool readLayers(std::vector<std::pair<std::string, std::shared_ptr<ILayer>>>& layers, int& width, int& height,
        CFile& file, const std::shared_ptr<IGraphicsRenderer>& renderer);

    bool removeWhiteMatte;
};

} // namespace quorvel
