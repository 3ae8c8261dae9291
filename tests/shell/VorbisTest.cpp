// Ogg Vorbis through vorbisfile: lengths, decoding, two-part sounds and the in-memory mode.
#include "shell/sound/Vorbis.h"

#include "core/File.h"
#include "tests/support/TempFolder.h"
#include "tests/support/VorbisWriter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/LeakChecker.h"
#ifdef QUORVEL_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace quorvel {
namespace {

// Writes generated Ogg streams into a temporary folder, opens them through CFile and CVorbis, and
// compares the decoded bytes with computed sizes or with a second decode. The open helper turns a
// failure at either step into a null pointer, and readAll drains a sound until it reports its end.
// Files named _a and _b are paired on disk, so a test picks a two-part or a one-part sound by what
// it writes first. The last tests use damaged streams, where opening must fail or decoding must
// stop early.
class VorbisTest : public ::testing::Test {
protected:
    // Both open calls return true on failure, hence the inverted checks. A null result does not
    // tell a file that could not be opened from a stream that was refused.
    std::shared_ptr<CVorbis> open(const std::string& name)
    {
        auto file = std::make_shared<CFile>();
        if (file->open((folder.path() / name).string().c_str()))
            return nullptr;
        auto vorbis = std::make_shared<CVorbis>();
        return vorbis->open(file) ? nullptr : vorbis;
    }

    // Stops at 0 as well as at a negative result, so an error ends the text just as the end of the
    // sound does. It relies on read reaching an end instead of looping by itself.
    static std::string readAll(ISound& sound, unsigned chunk = 4096)
    {
        std::string out;
        std::string buffer(chunk, '\0');
        for (;;) {
            const int got = sound.read(buffer.data(), chunk);
            if (got <= 0)
                return out;
            out.append(buffer.data(), static_cast<size_t>(got));
        }
    }

    // Root mean square on a scale where full amplitude is 1. An odd last byte is ignored, and
    // empty input gives 0 instead of a division by zero.
    static double rms(const std::string& pcm)
    {
        double sum = 0.0;
        const size_t samples = pcm.size() / 2;
        for (size_t i = 0; i < samples; ++i) {
            // Low byte first. Without the unsigned casts a low byte of 0x80 or more would be
            // sign-extended and overwrite the high one. The bytes 00 C0 make 0xC000, which is
            // -16384, or -0.5 after scaling.
            const int16_t value = static_cast<int16_t>(static_cast<uint8_t>(pcm[2 * i]) | (static_cast<uint8_t>(pcm[2 * i + 1]) << 8));
            sum += (value / 32768.0) * (value / 32768.0);
        }
        return samples ? std::sqrt(sum / samples) : 0.0;
    }

    CTempFolder folder;
};

TEST_F(VorbisTest, DecodesTheWholeStreamAsSixteenBitPcm)
{
    folder.write("tone.ogg", CVorbisWriter::sine(1, 22050, 4410, 441.0, 0.5));
    std::shared_ptr<CVorbis> vorbis = open("tone.ogg");
    ASSERT_TRUE(vorbis);
    EXPECT_EQ(vorbis->getSampleRate(), 22050u);
    EXPECT_EQ(vorbis->getChannels(), 1u);
    EXPECT_EQ(vorbis->getBitsPerSample(), 16u);
    // Lengths are in decoded bytes: 4410 mono frames of 2 bytes give 8820.
    EXPECT_EQ(vorbis->getLength(), 4410u * 2);
    EXPECT_EQ(vorbis->getLoopLength(), 0u);

    // Odd request sizes still come back as whole frames of what was decoded.
    const std::string pcm = readAll(*vorbis, 1001);
    EXPECT_EQ(pcm.size(), 4410u * 2);
    // A sine's RMS is its amplitude over the root of 2, here about 0.354; the tolerance is there
    // because Vorbis is lossy.
    EXPECT_NEAR(rms(pcm), 0.5 / std::sqrt(2.0), 0.05) << "a sine of amplitude 0.5";
    vorbis->rewind();
    EXPECT_EQ(readAll(*vorbis), pcm) << "rewinding decodes the same again";
}

TEST_F(VorbisTest, TwoPartSoundsRunIntoTheLoopPartAndRewindThere)
{
    folder.write("theme_a.ogg", CVorbisWriter::sine(2, 44100, 1000, 300.0));
    folder.write("theme_b.ogg", CVorbisWriter::sine(2, 44100, 3000, 600.0));
    folder.write("lone_a.ogg", CVorbisWriter::sine(2, 44100, 1000, 300.0));
    std::shared_ptr<CVorbis> vorbis = open("theme_a.ogg");
    ASSERT_TRUE(vorbis);
    // Stereo 16-bit frames take 4 bytes, so 1000 frames give 4000 and the 3000 of the second part
    // give 12000.
    EXPECT_EQ(vorbis->getLength(), 4000u);
    EXPECT_EQ(vorbis->getLoopLength(), 12000u);

    const std::string intro = readAll(*open("lone_a.ogg"));
    const std::string loop = readAll(*open("theme_b.ogg"));
    // The 64 spare bytes show that one read crosses from intro to loop part, then stops at 16000
    // instead of starting the loop again.
    std::string both(16000 + 64, '\0');
    ASSERT_EQ(vorbis->read(both.data(), 16000 + 64), 16000);
    EXPECT_EQ(both.substr(0, 16000), intro + loop);
    vorbis->rewind();
    EXPECT_EQ(readAll(*vorbis), loop);

    EXPECT_EQ(open("lone_a.ogg")->getLoopLength(), 0u);
    EXPECT_EQ(open("theme_b.ogg")->getLoopLength(), 0u);
}

TEST_F(VorbisTest, InMemoryDecodingMatchesTheStream)
{
    folder.write("music_a.ogg", CVorbisWriter::sine(2, 32000, 5000, 500.0));
    folder.write("music_b.ogg", CVorbisWriter::sine(2, 32000, 2000, 250.0));
    // With music_b.ogg beside it, this holds both parts: 7000 frames, 28000 bytes.
    const std::string streamed = readAll(*open("music_a.ogg"));

    std::shared_ptr<CVorbis> vorbis = open("music_a.ogg");
    ASSERT_TRUE(vorbis);
    std::string some(1000, '\0');
    // Moves the position 250 frames in, so the comparison below would fail if loading kept the old
    // position.
    vorbis->read(some.data(), 1000);
    vorbis->loadIntoMemory();
    EXPECT_EQ(readAll(*vorbis), streamed) << "from the start of the copy";
    vorbis->rewind();
    EXPECT_EQ(readAll(*vorbis), readAll(*open("music_b.ogg"))) << "the loop part was loaded too";
}

TEST_F(VorbisTest, BrokenSourcesFailOrEndCleanly)
{
    CVorbis unopened;
    char buffer[16];
    EXPECT_EQ(unopened.read(buffer, 16), -1) << "no source";

    // A sine packs into few pages: cutting the last 3000 bytes leaves whole pages of audio behind the headers.
    const std::string good = CVorbisWriter::sine(2, 44100, 200000, 440.0);
    folder.write("garbage.ogg", std::string(4096, 'O'));
    folder.write("headers_only.ogg", good.substr(0, 200));
    folder.write("cut.ogg", good.substr(0, good.size() - 3000));
    EXPECT_FALSE(open("garbage.ogg"));
    EXPECT_FALSE(open("headers_only.ogg"));
    std::shared_ptr<CVorbis> cut = open("cut.ogg");
    ASSERT_TRUE(cut) << "the pages that are there still play";
    const std::string pcm = readAll(*cut);
    EXPECT_GT(pcm.size(), 0u);
    EXPECT_LT(pcm.size(), 200000u * 4);
    EXPECT_EQ(pcm.size() % 4, 0u);
}

TEST_F(VorbisTest, AFailedOpenLeavesNothingBehind)
{
    // A page that begins another stream after the first one's pages makes the open look for a second
    // link, whose headers are not there: the open fails, over and over as the sound is played.
    const std::string headers = CVorbisWriter::headers(1, 22050);
    const std::string other = CVorbisWriter::beginningPage(0x77, "other");
    folder.write("then_other.ogg", headers + other);
    folder.write("then_three.ogg",
        headers + other + CVorbisWriter::beginningPage(0x78, "x") + CVorbisWriter::beginningPage(0x79, "y"));
    folder.write("sound_then_other.ogg", CVorbisWriter::sine(1, 22050, 4410, 441.0) + other);
    for (const char* name : { "then_other.ogg", "then_three.ogg", "sound_then_other.ogg" }) {
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(open(name)) << name;
        auto file = std::make_shared<CFile>();
        ASSERT_FALSE(file->open((folder.path() / name).string().c_str()));
        CVorbis vorbis;
        EXPECT_TRUE(vorbis.open(file));
        // The null buffer is deliberate: read has to return -1 before it writes anything.
        EXPECT_EQ(vorbis.read(nullptr, 16), -1) << name << ": nothing is left to decode";
        EXPECT_EQ(file->seek(0, 0), 0) << name << ": the caller's file stays usable for the next loader";
    }
#ifdef QUORVEL_LEAK_CHECKER
    // Reports leaks without ending the process and returns nonzero if it found some.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the leak checker reported above what the opens left";
#endif
}

} // namespace
} // namespace quorvel
