// Pixel operations on a picture and the editing of layers whose pictures may be shared.
#include "render/PixelOperations.h"

#include "render/AnimationLayer.h"
#include "render/Layer.h"
#include "render/Surface.h"

#include <gtest/gtest.h>

#include <set>

namespace quorvel {
namespace {

// create reports failure with a true result, so EXPECT_FALSE asks for success. An ASSERT cannot be
// used in a function that returns a value, so a failed create is recorded and the fill still runs.
std::shared_ptr<CSurface> picture(int w, int h, int format, uint32_t fill)
{
    auto s = std::make_shared<CSurface>();
    EXPECT_FALSE(s->create(w, h, format, 0));
    s->fill(fill);
    return s;
}

// For a four-byte format the value reads as 0xAARRGGBB; for a grey picture it is the single byte,
// so 0x55 comes back as 0x55.
uint32_t at(ISurface& s, int x, int y) { return s.getPixel(TPoint<int>(x, y)); }

TEST(PixelOperations, ColourOperations)
{
    // before fills the whole picture and after is the value wanted in each pixel checked, both
    // written as 0xAARRGGBB.
    struct Case {
        PixelParams params;
        uint32_t before, after;
        const char* why;
    };
    // The products are shifted down by 8, not divided by 255: multiplying 0xFF8040 by 808080 gives
    // 0xFF * 0x80 >> 8 = 0x7F, then 0x40 and 0x20, and white times white loses one step. With add,
    // alpha is summed too, while multiply leaves it alone even for a six-digit colour. In the
    // saturation case 0xF8 + 0x10 = 0x108 must stop at 0xFF and not carry into green.
    const Case cases[] = {
        { { { "mode", "negative" } }, 0x80102030, 0x80EFDFCF, "complement of B, G, R; alpha kept" },
        { { { "mode", "gray" } }, 0x40FF0000, 0x404C4C4C, "red: (int)(255 * 0.298912) = 76" },
        { { { "mode", "gray" } }, 0x400000FF, 0x401D1D1D, "blue: (int)(255 * 0.114478) = 29" },
        { { { "mode", "sepia" } }, 0x7FFFFFFF, 0x7FEFC790, "white becomes 239, 199, 144" },
        { { { "mode", "add" }, { "color", "000010" } }, 0x00102030, 0xFF102040,
            "blue 0x30 + 0x10; six digits make it opaque" },
        { { { "mode", "add" }, { "color", "000010" } }, 0x001020F8, 0xFF1020FF, "blue saturates by itself" },
        { { { "mode", "add" }, { "color", "FF000000" } }, 0x00102030, 0xFF102030,
            "eight digits: alpha as written, colours unchanged" },
        { { { "mode", "add" }, { "color", "000000" } }, 0x00102030, 0xFF102030, "six zero digits still opaque" },
        { { { "mode", "add" }, { "color", "0x000001" } }, 0x00102030, 0xFF102031, "0x and six digits is opaque" },
        { { { "mode", "add" }, { "color", "80FF0000" } }, 0x00000000, 0x80FF0000, "red at alpha 0x80" },
        { { { "mode", "multiply" }, { "color", "FFFFFF" } }, 0x80FFFFFF, 0x80FEFEFE, "255 * 255 >> 8 = 254" },
        { { { "mode", "multiply" }, { "color", "808080" } }, 0x12FF8040, 0x127F4020, "halves; alpha kept" },
        { { { "mode", "Negative" } }, 0x80102030, 0x80102030, "capitalised modes are not recognised" },
        { {}, 0x80102030, 0x80102030, "no mode" },
    };
    for (const Case& c : cases) {
        // Width and height differ and the far corner is read as well, so a loop that swaps them or
        // stops early shows.
        auto s = picture(5, 3, ISurface::FORMAT_ARGB32, c.before);
        // The old text must be gone after the call: drawImage has to clear the error on success,
        // even when the mode is missing or unknown.
        std::string error = "stale";
        drawImage(error, s, c.params, nullptr);
        EXPECT_EQ(error, "") << c.why;
        EXPECT_EQ(at(*s, 0, 0), c.after) << c.why;
        EXPECT_EQ(at(*s, 4, 2), c.after) << c.why << " (last pixel)";
    }
}

TEST(PixelOperations, GreyPictureIsRefusedByColourOperations)
{
    for (const char* mode : { "negative", "gray", "sepia", "add", "multiply" }) {
        // Exactly sized, so that a four-byte walk would be caught by the address checker.
        auto s = picture(3, 1, ISurface::FORMAT_GRAY8, 0x55);
        std::string error;
        drawImage(error, s, { { "mode", mode }, { "color", "FFFFFF" } }, nullptr);
        // The message says that this layer cannot take pixel operations. It is compared literally,
        // so a change of wording has to be made here too.
        EXPECT_EQ(error, "このレイヤーはピクセル操作できません。") << mode;
        EXPECT_EQ(at(*s, 2, 0), 0x55u) << mode;
    }
}

TEST(PixelOperations, BlendDrawsAnImageClipped)
{
    // Each source pixel stores its own position as y << 8 | x, so a result tells which source
    // pixel landed there. The top byte stays 0, which means the 0xFF expected later must come from
    // the blend.
    auto image = picture(20, 20, ISurface::FORMAT_RGB32, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            reinterpret_cast<uint32_t*>(image->getRow(y))[x] = uint32_t(y << 8 | x);
    std::set<std::string> asked;
    // Notes each name it is asked for and knows just "pic"; a null result stands for a file that
    // could not be loaded.
    auto load = [&](const std::string& file) -> std::shared_ptr<ISurface> {
        asked.insert(file);
        return file == "pic" ? image : nullptr;
    };
    struct Case {
        std::string left, top;
        int x, y;
        uint32_t want;
        const char* why;
    };
    // With left and top at -10, target pixel (7, 7) takes source pixel (17, 17), that is 0x1111. A
    // left of 8 is the first column outside the 8-pixel target. A left of 2147483647 is the
    // largest int, so adding the image's width of 20 to it in int would overflow.
    const Case cases[] = {
        { "-10", "-10", 0, 0, 0xFF000A0A, "the part from (10, 10) at the top-left, made opaque onto ARGB" },
        { "-10", "-10", 7, 7, 0xFF001111, "and on" },
        { "2", "1", 2, 1, 0xFF000000, "placed inside" },
        { "2", "1", 1, 1, 0x11223344, "left of it unchanged" },
        { "8", "0", 0, 0, 0x11223344, "wholly outside: nothing, no error" },
        { "2147483647", "0", 0, 0, 0x11223344, "a far position must not overflow the rectangle" },
        { "", "", 0, 0, 0xFF000000, "missing positions read as 0" },
    };
    for (const Case& c : cases) {
        auto s = picture(8, 8, ISurface::FORMAT_ARGB32, 0x11223344);
        std::string error;
        drawImage(error, s, { { "mode", "blend" }, { "file", "pic" }, { "left", c.left }, { "top", c.top } }, load);
        EXPECT_EQ(error, "") << c.why;
        EXPECT_EQ(at(*s, c.x, c.y), c.want) << c.why;
    }
    EXPECT_EQ(asked, std::set<std::string>({ "pic" }));

    auto s = picture(8, 8, ISurface::FORMAT_ARGB32, 0);
    std::string error;
    // load returns null for "none", and the expected message says the file was not found or has an
    // unsupported format.
    drawImage(error, s, { { "mode", "blend" }, { "file", "none" } }, load);
    EXPECT_EQ(error, "指定されたファイルは見つからないか、非対応形式です。");
    auto economized = std::make_shared<CSurface>(); // a picture whose pixels were not kept
    // Here the loader does return a surface, but one without pixels, so a different message is
    // wanted: the picture is in use by another layer that loaded it with economize="1". The lambda
    // ignores the name, so no file parameter is needed.
    drawImage(error, s, { { "mode", "blend" } }, [&](const std::string&) { return economized; });
    EXPECT_EQ(error, "この画像は別のレイヤーに economize=\"1\" で読み込まれているため、使用できません。");
}

// A surface manager as editing sees it: use counts by surface, and what it was told.
struct FakeUses {
    // Reading a surface that is not listed inserts it with 0, so tests that set no count present
    // their pictures as having no uses.
    std::map<const ISurface*, int> counts;
    // Both lists keep the order and the repeats of the calls; released also records a call made
    // when the count is already 0.
    std::vector<const ISurface*> released, discarded;

    SSurfaceUses uses()
    {
        // The callbacks are, in order, give back a use, ask for the count, and discard. They hold
        // this, so the FakeUses object must outlive the returned value.
        return { [this](const ISurface* s) {
                    released.push_back(s);
                    if (counts[s] > 0)
                        --counts[s];
                },
            [this](const ISurface* s) { return counts[s]; }, [this](const ISurface* s) { discarded.push_back(s); } };
    }
};

// This mode names no file, which is why the editing tests can pass nullptr as the loader.
const PixelParams NEGATIVE = { { "mode", "negative" } };

TEST(PixelOperations, EditingAPictureNobodyElseShows)
{
    auto pic = picture(2, 2, ISurface::FORMAT_RGB32, 0x00000000);
    CLayer layer;
    layer.setSurface(pic);
    FakeUses manager;
    manager.counts[pic.get()] = 1; // the layer's own use
    std::string error;
    // A count of 1 is the layer's own use, so no copy is needed and the same surface must still be
    // set afterwards.
    editPixels(error, layer, &layer, NEGATIVE, manager.uses(), nullptr, nullptr);
    EXPECT_EQ(error, "");
    EXPECT_EQ(layer.getSurface(), pic) << "edited in place";
    // Only blue, green and red are complemented: the top byte was 0 and stays 0.
    EXPECT_EQ(at(*pic, 1, 1), 0x00FFFFFFu);
    EXPECT_EQ(manager.discarded, std::vector<const ISurface*>({ pic.get() })) << "never handed out again by name";
}

TEST(PixelOperations, EditingASharedPictureCopiesItAndKeepsTheMask)
{
    auto pic = picture(2, 2, ISurface::FORMAT_ARGB32, 0xFF000000);
    auto mask = picture(2, 2, ISurface::FORMAT_GRAY8, 0x80);
    CLayer layer;
    layer.setSurface(pic);
    layer.setMaskSurface(mask);
    // Checked beforehand so that the later mask check cannot fail merely because the mask was
    // never accepted.
    ASSERT_EQ(layer.getMaskSurface(), mask);
    FakeUses manager;
    // More than one use is what makes editPixels work on a copy; with 1 it would change the
    // picture the other layer shows.
    manager.counts[pic.get()] = 2; // another layer shows it too
    std::string error;
    editPixels(error, layer, &layer, NEGATIVE, manager.uses(), nullptr, nullptr);
    EXPECT_EQ(error, "");
    ASSERT_NE(layer.getSurface(), pic);
    EXPECT_EQ(at(*layer.getSurface(), 1, 1), 0xFFFFFFFFu) << "the copy is edited";
    EXPECT_EQ(at(*pic, 1, 1), 0xFF000000u) << "the shared picture is not";
    EXPECT_EQ(layer.getMaskSurface(), mask) << "setting the copy must not lose the mask";
    EXPECT_EQ(manager.released, std::vector<const ISurface*>({ pic.get() })) << "only the picture's use is given back";
    // The original is unchanged, so it may still be handed out by name, unlike a picture edited in
    // place.
    EXPECT_TRUE(manager.discarded.empty());
}

TEST(PixelOperations, EditingErrors)
{
    FakeUses manager;
    std::string error;
    CLayer empty;
    // The expected message says that this layer has no surface, which is told apart from the next
    // case, where a surface exists but has no pixels.
    editPixels(error, empty, &empty, NEGATIVE, manager.uses(), nullptr, nullptr);
    EXPECT_EQ(error, "このレイヤーにはサーフェイスがありません。");

    CLayer bare;
    bare.setSurface(std::make_shared<CSurface>()); // never created: no pixels
    editPixels(error, bare, &bare, NEGATIVE, manager.uses(), nullptr, nullptr);
    EXPECT_EQ(error, "このレイヤーはピクセル操作できません。");

    CLayer grey;
    auto greyPic = picture(2, 2, ISurface::FORMAT_GRAY8, 0);
    grey.setSurface(greyPic);
    // Two uses would lead to a copy if the format were accepted, so this case shows that the
    // format is checked before copying. The manager is shared by all three cases, so the empty
    // released list covers them all.
    manager.counts[greyPic.get()] = 2;
    editPixels(error, grey, &grey, NEGATIVE, manager.uses(), nullptr, nullptr);
    EXPECT_EQ(error, "このレイヤーはピクセル操作できません。");
    EXPECT_EQ(grey.getSurface(), greyPic) << "refused before anything was copied";
    EXPECT_TRUE(manager.released.empty()) << "or given back";
}

TEST(PixelOperations, EditingFrames)
{
    // A null argument gives a frame layer without a surface. That is not the same as passing
    // nullptr to addFrame: the first is an error, the second marks the end of the pass.
    auto frameWith = [](std::shared_ptr<ISurface> s) {
        auto f = std::make_shared<CLayer>();
        if (s)
            f->setSurface(std::move(s));
        return f;
    };
    FakeUses manager;
    // None of these pictures has a count in the manager, so the uses read as 0 and the frames are
    // edited in place, which lets the checks look at a and b directly.
    auto a = picture(1, 1, ISurface::FORMAT_RGB32, 0), b = picture(1, 1, ISurface::FORMAT_RGB32, 0);
    auto late = picture(1, 1, ISurface::FORMAT_RGB32, 0);
    {
        auto anim = std::make_shared<CAnimationLayer>();
        anim->setFirstFrame(frameWith(a));
        anim->addFrame(frameWith(b), 100);
        anim->addFrame(nullptr, 200); // end of the pass: the walk stops here
        anim->addFrame(frameWith(late), 300);
        std::string error = "stale";
        editPixels(error, *anim, anim.get(), NEGATIVE, manager.uses(), nullptr, nullptr);
        EXPECT_EQ(error, "");
        EXPECT_EQ(at(*a, 0, 0), 0x00FFFFFFu);
        EXPECT_EQ(at(*b, 0, 0), 0x00FFFFFFu);
        EXPECT_EQ(at(*late, 0, 0), 0u) << "after the end mark";
    }
    {
        auto anim = std::make_shared<CAnimationLayer>();
        anim->setFirstFrame(frameWith(a));
        anim->addFrame(frameWith(nullptr), 100);
        std::string error;
        editPixels(error, *anim, anim.get(), NEGATIVE, manager.uses(), nullptr, nullptr);
        EXPECT_EQ(error, "このアニメーションレイヤーにはサーフェイスが含まれていないフレームがあります。");
        // The first block left a at 0x00FFFFFF, so 0 here means it was complemented a second time,
        // not that it was untouched. There is no rollback when a later frame fails.
        EXPECT_EQ(at(*a, 0, 0), 0u) << "frames before the failing one stay changed";
    }
}

} // namespace
} // namespace quorvel
