#include "render/ImageLoaders.h"

#include "core/File.h"
#include "core/FileFactory.h"
#include "render/Surface.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Reads a file whose content is its tag, and records every attempt as "tag:file name".
class TaggedLoader : public IImageLoader {
public:
    TaggedLoader(std::string tag, std::vector<std::string> extensions, std::vector<std::string>& trace)
        : tag(std::move(tag))
        , extensions(std::move(extensions))
        , trace(trace)
    {
    }
    void getExtensions(std::vector<std::string>& out) override { out = extensions; }
    bool load(const std::shared_ptr<ISurface>&, const std::shared_ptr<CFile>& file) override
    {
        const std::string& name = file->getName();
        trace.push_back(tag + ":" + name.substr(name.find_last_of('/') + 1));
        char content[8] = {};
        file->seek(0, SEEK_SET);
        const size_t length = file->read(content, sizeof content);
        return std::string(content, length) != tag;
    }

private:
    std::string tag;
    std::vector<std::string> extensions;
    std::vector<std::string>& trace;
};

TEST(ImageLoadersTest, LoadFileTriesTheExtensionThenEveryLoaderThenAppendedExtensions)
{
    CTempFolder folder;
    for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>> {
             { "a.png", "P" }, { "a.PNG", "P" }, { "a.Png", "P" }, { "misnamed.png", "J" }, { "only.jpg", "J" },
             { "bare", "P" }, { "odd", "X" }, { "odd.jpeg", "J" }, { "unread.png", "X" } })
        folder.write(name, content);

    const struct {
        const char* name;
        bool failed;
        std::vector<std::string> trace;
        const char* why;
    } cases[] = {
        { "a.png", false, { "P:a.png" }, "the loader of the extension first" },
        { "a.PNG", false, { "P:a.PNG" }, "upper-case extensions are claimed as well" },
        { "a.Png", false, { "P:a.Png" }, "mixed case finds no loader by extension but every loader is tried" },
        { "misnamed.png", false, { "P:misnamed.png", "P:misnamed.png", "J:misnamed.png" },
            "a file under a wrong extension is read by the loader that knows it" },
        { "only", false, { "J:only.jpg" }, "a name without extension finds the file with one appended" },
        { "bare", false, { "P:bare" }, "a file stored without extension is read as it is" },
        { "odd", false, { "P:odd", "J:odd", "J:odd.jpeg" },
            "a file no loader reads is tried again with the extensions appended" },
        { "unread.png", true, { "P:unread.png", "P:unread.png", "J:unread.png" }, "nothing reads it" },
        { "missing", true, {}, "no candidate opens" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> trace;
        CImageLoaders loaders(std::make_shared<CFileFactory>());
        auto png = std::make_shared<TaggedLoader>("P", std::vector<std::string> { "png", "PNG" }, trace);
        EXPECT_FALSE(loaders.addLoader(png));
        EXPECT_FALSE(loaders.addLoader(png)) << "a loader already listed is accepted but not added twice";
        EXPECT_TRUE(loaders.addLoader(nullptr));
        loaders.addLoader(std::make_shared<TaggedLoader>("J", std::vector<std::string> { "jpg", "jpeg" }, trace));
        const std::string name = (folder.path() / c.name).string();
        EXPECT_EQ(loaders.loadFile(std::make_shared<CSurface>(), name), c.failed);
        EXPECT_EQ(trace, c.trace);
    }
}

} // namespace
} // namespace quorvel
