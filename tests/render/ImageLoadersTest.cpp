/*
 * Tests how a list of image loaders turns a file name into a picture. The first test uses fake
 * loaders that log their attempts, so the expected log spells out the search order; the second
 * runs the PNG, JPEG and PSD decoders on an archive built in a temporary folder. The last calls
 * the decoders directly with a surface whose allocation throws. Load calls return true for
 * failure, which is why success is asserted with EXPECT_FALSE or ASSERT_FALSE.
 */
#include "render/ImageLoaders.h"

#include "core/File.h"
#include "core/FileFactory.h"
#include "core/PackFile.h"
#include "core/QuorvelPackFileFactory.h"
#include "render/Jpg.h"
#include "render/Png.h"
#include "render/PsdLoader.h"
#include "render/Surface.h"
#include "tests/support/JpegWriter.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/PackWriter.h"
#include "tests/support/PngWriter.h"
#include "tests/support/PsdWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <new>

namespace quorvel {
namespace {

// Reads a file whose content is its tag, and records every attempt as "tag:file name".
class TaggedLoader : public IImageLoader {
public:
    // Keeps a reference to the caller's trace, so that vector has to outlive the loader. Both
    // loaders of a case share one trace, which preserves the order of attempts across them.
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
        // Starts from the first byte whatever position the file was left at, since one file may be
        // offered to several loaders in turn.
        file->seek(0, SEEK_SET);
        const size_t length = file->read(content, sizeof content);
        // True means failure: a file holding J makes the loader tagged P return true, and the list
        // goes on to its next choice.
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

    // Expected attempts, in order. For misnamed.png the loader claiming png fails first, then the
    // whole list is tried from its start, so P appears twice before J succeeds. For odd, the names
    // odd.png, odd.PNG and odd.jpg do not exist and leave no entry; odd.jpeg is the one that
    // opens.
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
        // addLoader also returns true for refusal. Had the second call listed P again, the trace
        // for odd would show P:odd twice.
        EXPECT_FALSE(loaders.addLoader(png));
        EXPECT_FALSE(loaders.addLoader(png)) << "a loader already listed is accepted but not added twice";
        EXPECT_TRUE(loaders.addLoader(nullptr));
        loaders.addLoader(std::make_shared<TaggedLoader>("J", std::vector<std::string> { "jpg", "jpeg" }, trace));
        const std::string name = (folder.path() / c.name).string();
        EXPECT_EQ(loaders.loadFile(std::make_shared<CSurface>(), name), c.failed);
        EXPECT_EQ(trace, c.trace);
    }
}

// The display root's list over the pack archive: names without extension find each format.
TEST(ImageLoadersTest, EngineLoadersReadEachFormatOutOfThePackArchive)
{
    CTempFolder folder;
    folder.enter();
    clearPackCaches();
    setPackFilePath("root.pfs");
    CPngWriter::Image png;
    png.width = 2;
    png.height = 1;
    // Colour type 2 is truecolour without alpha, three bytes a pixel, so one row of two pixels
    // needs six bytes. The first pixel 1, 2, 3 comes out as 0xFF010203, with opaque alpha filled
    // in.
    png.colorType = 2;
    png.rows = { 1, 2, 3, 4, 5, 6 };
    CPsdWriter::Document psd;
    psd.width = 1;
    psd.height = 1;
    psd.merged = { { 7 }, { 8 }, { 9 } };
    folder.write("root.pfs",
        CPackWriter::build(5,
            { { "image\\bg.png", CPngWriter::encode(png) },
                { "image\\face.JPG", CJpegWriter::encode(8, 8, 1, std::vector<uint8_t>(64, 90)) },
                { "image\\layered.psd", CPsdWriter::build(psd) } }));

    CImageLoaders loaders(std::make_shared<CQuorvelPackFileFactory>());
    loaders.addLoader(std::make_shared<CPng>());
    loaders.addLoader(std::make_shared<CJpg>());
    loaders.addLoader(std::make_shared<CPsdLoader>(true));
    const struct {
        const char* name;
        int width, format;
        unsigned firstPixel;
    } cases[] = {
        { "image\\bg", 2, ISurface::FORMAT_RGB32, 0xFF010203u },
        { "image\\face", 8, ISurface::FORMAT_GRAY8, 90u },
        { "image\\layered", 1, ISurface::FORMAT_RGB32, 0xFF070809u },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto surface = std::make_shared<CSurface>();
        ASSERT_FALSE(loaders.loadFile(surface, c.name));
        EXPECT_EQ(surface->getWidth(), c.width);
        EXPECT_EQ(surface->getFormat(), c.format);
        // The tolerance is for the lossy JPEG grey, 90 give or take 2. On a packed colour it
        // covers only the lowest byte, as one level of green is already a difference of 256. The
        // conversion to double is exact for 32-bit values.
        EXPECT_NEAR(double(surface->getPixel({ 0, 0 })), double(c.firstPixel), 2.0);
    }
    EXPECT_TRUE(loaders.loadFile(std::make_shared<CSurface>(), "image\\none"));
    clearPackCaches();
}

// A surface that never finds memory for its pixels.
class CNoMemorySurface : public CSurface {
public:
    // Throws where an ordinary create reports failure by returning true, so the loader has to
    // catch the exception to turn it into a failed load.
    bool create(int, int, int, unsigned) override { throw std::bad_alloc(); }
};

TEST(ImageLoadersTest, AFailedAllocationFailsTheLoadAndFreesTheDecoder)
{
    // Each decoder has read the header and made its state when the surface finds no memory; the
    // state is freed (the sanitizer build reports a leak otherwise) and the load fails.
    CPngWriter::Image picture;
    picture.width = picture.height = 8;
    picture.rows.assign(CPngWriter::rowBytes(picture) * 8, 0x40);
    const std::vector<uint8_t> grey(8 * 8, 0x80);
    const std::string jpeg = CJpegWriter::encode(8, 8, 1, grey);
    CPsdWriter::Document document;
    document.width = document.height = 8;
    document.merged.assign(3, grey);
    const struct {
        const char* what;
        std::shared_ptr<IImageLoader> loader;
        std::string bytes;
    } cases[] = {
        { "PNG", std::make_shared<CPng>(), CPngWriter::encode(picture) },
        { "JPEG", std::make_shared<CJpg>(), jpeg },
        { "PSD", std::make_shared<CPsdLoader>(false), CPsdWriter::build(document) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A first load into an ordinary surface proves that the bytes decode, which leaves the
        // surface as the reason for the failure below.
        ASSERT_FALSE(c.loader->load(std::make_shared<CSurface>(), memoryFile(c.bytes))) << "the file itself is good";
        // Starts false so that a throw, which skips the assignment, also fails the check on the
        // result.
        bool failed = false;
        EXPECT_NO_THROW(failed = c.loader->load(std::make_shared<CNoMemorySurface>(), memoryFile(c.bytes)));
        EXPECT_TRUE(failed);
    }

    // A JPEG with its alpha picture: both decoders' states are gone when the colour one fails.
    const std::string colour = CJpegWriter::encode(8, 8, 3, std::vector<uint8_t>(8 * 8 * 3, 0x60));
    CJpg jpg;
    bool failed = false;
    // The grey 8 x 8 JPEG from above serves as the alpha picture; its size matches the colour one,
    // so a mismatch cannot be what fails the call.
    EXPECT_NO_THROW(failed = jpg.decodeMemory(std::make_shared<CNoMemorySurface>(), reinterpret_cast<const uint8_t*>(colour.data()),
                        uint32_t(colour.size()), reinterpret_cast<const uint8_t*>(jpeg.data()), uint32_t(jpeg.size())));
    EXPECT_TRUE(failed);
}

} // namespace
} // namespace quorvel
