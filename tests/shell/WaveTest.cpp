// RIFF WAVE files: which ones open, what they read, and two-part sounds.
#include "shell/sound/Wave.h"

#include "core/File.h"
#include "platform/SoundMixer.h"
#include "shell/sound/SoundPlayer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Format = CWaveWriter::Format;

// Builds RIFF WAVE files byte by byte, opens them through CFile and CWave, and checks which are
// accepted and which bytes come back. The fixture writes each file to a temporary folder and
// returns null when opening fails, so a table of cases can treat refusal as a plain value. Later
// tests cover rewinding, a data chunk cut short, and _a/_b pairs, first read directly and then
// played through CSoundPlayer into a mixer that the test advances by hand.
Format format(uint16_t channels, uint32_t rate, uint16_t bits)
{
    Format f;
    f.channels = channels;
    f.sampleRate = rate;
    f.bitsPerSample = bits;
    return f;
}

// Little-endian, as RIFF stores its sizes: 240 becomes the bytes F0 00 00 00.
std::string u32(uint32_t value)
{
    std::string out;
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

class WaveTest : public ::testing::Test {
protected:
    // Overwrites a file of the same name, so a wave from an earlier call should be released before
    // the name is used again.
    std::shared_ptr<CWave> open(const std::string& name, const std::string& bytes)
    {
        folder.write(name, bytes);
        return openExisting(name);
    }

    // Opens what is already on disk, which lets a test write both parts of a pair before the first
    // is opened. Both open calls return true on failure, and either failure gives null.
    std::shared_ptr<CWave> openExisting(const std::string& name)
    {
        auto file = std::make_shared<CFile>();
        if (file->open((folder.path() / name).string().c_str()))
            return nullptr;
        auto wave = std::make_shared<CWave>();
        return wave->open(file) ? nullptr : wave;
    }

    // A result of 0 or less ends the loop, so the sound must come to an end by itself. The chunk
    // size lets a test ask for amounts that do not match the frame size.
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

    CTempFolder folder;
};

TEST_F(WaveTest, AcceptedAndRefusedFiles)
{
    // 960 bytes are whole frames in every accepted row: 240 frames of 4 bytes, 160 of 6, or 960 of
    // 1. The length can therefore be compared with the full size, with no partial frame dropped.
    const std::string pcm(960, '\x11');
    // Stereo 16-bit at 44100 needs 44100 x 4 = 176400 bytes per second; this header claims 88200.
    Format wrongAverage = format(2, 44100, 16);
    wrongAverage.averageBytesPerSecond = 44100 * 2;
    // Two channels of 2 bytes make a 4-byte frame, so an alignment of 2 contradicts the other
    // fields.
    Format wrongAlign = format(2, 44100, 16);
    wrongAlign.blockAlign = 2;
    Format floating = format(2, 44100, 32);
    // Format tag 3 is IEEE floating point; integer PCM is tag 1.
    floating.formatTag = 3;
    const std::string fmt16 = CWaveWriter::formatChunk(format(2, 44100, 16));
    const std::string data = CWaveWriter::chunk("data", pcm);
    std::string shortFormat = CWaveWriter::formatChunk(format(2, 44100, 16));
    // Byte 4 is the lowest byte of the chunk's size, right after its 4-byte id. The basic fields
    // take 16 bytes.
    shortFormat[4] = 14; // the chunk claims 14 bytes: too short for the fields

    struct Case {
        const char* what;
        std::string bytes;
        bool opens;
        // Channels and bits are 0 in the refused rows because the loop skips them before
        // comparing.
        uint16_t channels;
        uint16_t bits;
    } cases[] = {
        { "plain 16-bit stereo", CWaveWriter::build(format(2, 44100, 16), pcm), true, 2, 16 },
        { "LIST before fmt, fact before data",
          CWaveWriter::riff(CWaveWriter::chunk("LIST", "INFOISFT" + u32(4) + std::string("abc", 4)) + fmt16 + CWaveWriter::chunk("fact", u32(240)) + data),
          true, 2, 16 },
        { "24-bit stereo, frames of 6 bytes", CWaveWriter::build(format(2, 48000, 24), pcm), true, 2, 24 },
        { "8-bit mono", CWaveWriter::build(format(1, 22050, 8), pcm), true, 1, 8 },
        { "32-bit integer", CWaveWriter::build(format(1, 44100, 32), pcm), true, 1, 32 },
        { "an 18-byte fmt with its extension size",
          CWaveWriter::riff(CWaveWriter::chunk("fmt ", fmt16.substr(8) + std::string(2, '\0')) + data), true, 2, 16 },
        { "odd chunk with its pad byte", CWaveWriter::riff(CWaveWriter::chunk("junk", "abc", true) + fmt16 + data), true, 2, 16 },
        { "odd chunk without its pad byte", CWaveWriter::riff(CWaveWriter::chunk("junk", "abc", false) + fmt16 + data), true, 2, 16 },
        { "odd chunk without its pad byte, where a shift by one reads printable bytes (IST and a size of 68, 'D')",
          CWaveWriter::riff(CWaveWriter::chunk("junk", "abc", false) + CWaveWriter::chunk("LIST", std::string(68, 'x')) + fmt16 + data),
          true, 2, 16 },
        { "odd chunk with a pad byte that is not 0, where the unpadded bytes are printable but no chunk",
          CWaveWriter::riff(CWaveWriter::chunk("junk", "abc", false) + "x" + fmt16 + data), true, 2, 16 },
        { "floating point", CWaveWriter::build(floating, pcm), false, 0, 0 },
        { "6 channels", CWaveWriter::build(format(6, 44100, 16), pcm), false, 0, 0 },
        { "12-bit", CWaveWriter::build(format(2, 44100, 12), pcm), false, 0, 0 },
        { "average bytes not rate x block align", CWaveWriter::build(wrongAverage, pcm), false, 0, 0 },
        { "block align not the frame size", CWaveWriter::build(wrongAlign, pcm), false, 0, 0 },
        { "rate 0", CWaveWriter::build(format(2, 0, 16), pcm), false, 0, 0 },
        { "fmt shorter than its fields", CWaveWriter::riff(shortFormat + data), false, 0, 0 },
        { "no data chunk", CWaveWriter::riff(fmt16), false, 0, 0 },
        { "no fmt chunk", CWaveWriter::riff(data), false, 0, 0 },
        { "a chunk reaching past the end", CWaveWriter::riff("LIST" + u32(0xFFFFFFF0u) + fmt16 + data), false, 0, 0 },
        { "not RIFF", "RIFX" + CWaveWriter::build(format(2, 44100, 16), pcm).substr(4), false, 0, 0 },
        { "not WAVE", CWaveWriter::build(format(2, 44100, 16), pcm).replace(8, 4, "AVI "), false, 0, 0 },
        { "empty", "", false, 0, 0 },
    };
    for (const Case& c : cases) {
        // The wave lives for one pass, so its file is released before the next row overwrites
        // case.wav.
        std::shared_ptr<CWave> wave = open("case.wav", c.bytes);
        ASSERT_EQ(wave != nullptr, c.opens) << c.what;
        if (!wave)
            continue;
        EXPECT_EQ(wave->getChannels(), c.channels) << c.what;
        EXPECT_EQ(wave->getBitsPerSample(), c.bits) << c.what;
        EXPECT_EQ(wave->getLength(), pcm.size()) << c.what;
        EXPECT_EQ(readAll(*wave), pcm) << c.what;
    }
}

TEST_F(WaveTest, ReadsAndRewindsTheDataOnly)
{
    const std::string pcm = CWaveWriter::sine16(1000, 2, 44100, 440.0);
    // The trailing LIST is a bare id with no size behind it. It must neither stop the open nor
    // show up among the samples.
    std::shared_ptr<CWave> wave = open("tone.wav", CWaveWriter::build(format(2, 44100, 16), pcm) + "LIST");
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->getSampleRate(), 44100u);
    EXPECT_EQ(readAll(*wave, 1000), pcm) << "chunks after the data are not read";
    EXPECT_EQ(wave->read(nullptr, 0), 0);
    wave->rewind();
    // 333 is no multiple of the 4-byte frame, yet the joined pieces must still equal the 4000
    // bytes of data.
    EXPECT_EQ(readAll(*wave, 333), pcm);

    CWave closed;
    char buffer[4];
    EXPECT_EQ(closed.read(buffer, 4), 0) << "a wave that is not open reads nothing";
}

TEST_F(WaveTest, ATruncatedDataChunkReadsTheWholeFramesThatAreThere)
{
    // 402 bytes are 100 stereo frames of 4 bytes and half of another.
    const std::string pcm(402, '\x22');
    std::string bytes = CWaveWriter::build(format(2, 44100, 16), pcm);
    // The data chunk's size field is the 4 bytes just before the samples, which are the last thing
    // in the file. The claim becomes almost 2 GB while 402 bytes are there.
    bytes.replace(bytes.size() - pcm.size() - 4, 4, u32(0x7FFFFFF0u));
    std::shared_ptr<CWave> wave = open("cut.wav", bytes);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->getLength(), 400u) << "the declared size never sizes a buffer; the half frame is dropped";
    EXPECT_EQ(readAll(*wave), pcm.substr(0, 400));
}

TEST_F(WaveTest, TwoPartSoundsPlayTheIntroOnceThenLoopTheSecondPart)
{
    // 300 stereo frames make 1200 bytes and the loop's 200 make 800. Each part holds one constant
    // value, so a single sample tells which part is playing.
    const std::string intro = CWaveWriter::pcm16(std::vector<int16_t>(2 * 300, 1000));
    const std::string loop = CWaveWriter::pcm16(std::vector<int16_t>(2 * 200, -3000));
    folder.write("bgm/theme_a.wav", CWaveWriter::build(format(2, 48000, 16), intro));
    folder.write("bgm/theme_b.wav", CWaveWriter::build(format(2, 48000, 16), loop));
    folder.write("bgm/solo_a.wav", CWaveWriter::build(format(2, 48000, 16), intro));

    std::shared_ptr<CWave> wave = openExisting("bgm/theme_a.wav");
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->getLength(), intro.size());
    EXPECT_EQ(wave->getLoopLength(), loop.size());
    // The read asks for 2100 bytes and must return 2000: CWave joins the two parts but leaves the
    // repeating to the player.
    std::string buffer(intro.size() + loop.size() + 100, '\0');
    EXPECT_EQ(wave->read(buffer.data(), static_cast<unsigned>(buffer.size())), static_cast<int>(intro.size() + loop.size()));
    EXPECT_EQ(buffer.substr(0, intro.size() + loop.size()), intro + loop);
    wave->rewind();
    EXPECT_EQ(readAll(*wave), loop) << "once in the loop part, rewinding restarts only it";

    EXPECT_EQ(openExisting("bgm/solo_a.wav")->getLoopLength(), 0u) << "no companion";
    EXPECT_EQ(openExisting("bgm/theme_b.wav")->getLoopLength(), 0u) << "a second part has none";

    // Through a looping player: the intro once, then the loop part again and again.
    auto mixer = CSoundMixer::openManual();
    {
        // This scope destroys the player before the silence player and the mixer are released
        // below.
        CSoundPlayer player(nullptr);
        ASSERT_FALSE(player.open(openExisting("bgm/theme_a.wav"), 100));
        ASSERT_FALSE(player.play(true));
        std::vector<float> out;
        // 25 steps of 480 frames mix 12000 frames: 300 of intro, then 11700 of loop, which is 58
        // and a half rounds of 200. The player is updated between steps so that it can keep up
        // with what was mixed.
        for (int i = 0; i < 25; ++i) {
            const std::vector<float> part = mixer->mix(480);
            out.insert(out.end(), part.begin(), part.end());
            player.update();
        }
        for (size_t frame = 0; frame < out.size() / 2; ++frame) {
            // Both values are integers over a power of two and so exact in a float, which allows
            // the equality check. The switch at frame 300 also requires one mixed frame for each
            // file frame.
            const float expected = frame < 300 ? 1000 / 32768.0f : -3000 / 32768.0f;
            ASSERT_EQ(out[2 * frame], expected) << frame;
        }
    }
    // The silence player belongs to the class and outlives the player above, so it is released
    // while the mixer still exists.
    CSoundPlayer::releaseSilencePlayer();
    mixer.reset();
    CSoundMixer::shutdown();
}

} // namespace
} // namespace quorvel
