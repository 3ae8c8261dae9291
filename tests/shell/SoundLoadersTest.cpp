// Which loader gets a file, and which names are tried.
#include "tests/shell/SoundTestBench.h"

#include "core/File.h"
#include "core/PackFile.h"
#include "core/QuorvelPackFileFactory.h"
#include "shell/sound/Vorbis.h"
#include "shell/sound/Wave.h"
#include "tests/support/PackWriter.h"
#include "tests/support/VorbisWriter.h"

namespace quorvel {
namespace {

// Files that record every name they are asked to open, and open only names of real files.
class CRecordingFile : public CFile {
public:
    explicit CRecordingFile(std::vector<std::string>& names) : names(names) { }
    bool open(const char* fileName) override
    {
        // The name is recorded before the attempt, so names that fail to open are listed too.
        names.push_back(fileName);
        return CFile::open(fileName);
    }

private:
    // A reference to the factory's list, so the factory must outlive its files. One list shared by
    // the files keeps the order of attempts across them, even if each attempt uses a new file.
    std::vector<std::string>& names;
};

class CRecordingFileFactory : public CFileFactory {
public:
    std::shared_ptr<CFile> createFile() override { return std::make_shared<CRecordingFile>(names); }
    // Grows over lookups; a test that looks up twice clears it in between.
    std::vector<std::string> names;
};

class SoundLoadersTest : public SoundTestBench {
protected:
    std::shared_ptr<ISound> loadFile(const std::string& name)
    {
        std::shared_ptr<ISound> sound;
        // These calls answer false for success. A failure here doesn't end the test, but the sound
        // then stays null and the caller's cast to a sound type fails as well.
        EXPECT_FALSE(loaders->loadFile(sound, name.c_str())) << name;
        return sound;
    }

    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
};

TEST_F(SoundLoadersTest, NamesWithoutAWorkingFileAreTriedWithEachLoadersExtensions)
{
    auto factory = std::make_shared<CRecordingFileFactory>();
    CSoundLoaders recording(factory);
    recording.addLoader(std::make_shared<CVorbisLoader>());
    recording.addLoader(std::make_shared<CWaveLoader>());
    std::shared_ptr<ISound> sound;
    const std::string base = path("bgm");
    EXPECT_TRUE(recording.loadFile(sound, base.c_str()));
    EXPECT_FALSE(sound);
    // The bare name comes first, then the extensions in the order the loaders were added: swapping
    // the two addLoader calls would put the .wav names before the .ogg names.
    const std::vector<std::string> expected { base, base + ".ogg", base + ".OGG", base + ".wav", base + ".WAV" };
    EXPECT_EQ(factory->names, expected);

    // The first candidate that opens and loads wins.
    writeWave("bgm.wav", 480);
    factory->names.clear();
    EXPECT_FALSE(recording.loadFile(sound, base.c_str()));
    EXPECT_TRUE(std::dynamic_pointer_cast<CWave>(sound));
    // The last name recorded is the one that opened, so the search stopped before it came to .WAV.
    EXPECT_EQ(factory->names.back(), base + ".wav");
}

TEST_F(SoundLoadersTest, ContentDecidesWhenTheExtensionMisleads)
{
    writeWave("really_wave.ogg", 480);
    folder.write("really_vorbis.wav", CVorbisWriter::sine(1, 22050, 2205, 440.0));
    // 300 equal bytes are neither a Vorbis stream nor a WAVE file, so the matching extension
    // doesn't help and the load fails with a null sound.
    folder.write("noise.ogg", std::string(300, 'x'));
    EXPECT_TRUE(std::dynamic_pointer_cast<CWave>(loadFile(path("really_wave.ogg"))));
    EXPECT_TRUE(std::dynamic_pointer_cast<CVorbis>(loadFile(path("really_vorbis.wav"))));
    std::shared_ptr<ISound> sound;
    EXPECT_TRUE(loaders->loadFile(sound, path("noise.ogg").c_str()));
    EXPECT_FALSE(sound);

    // The stream form goes through every loader, rewinding between them.
    auto file = std::make_shared<CFile>();
    ASSERT_FALSE(file->open(path("really_wave.ogg").c_str()));
    EXPECT_FALSE(loaders->load(sound, file));
    // The length is in bytes: 480 frames of 4 bytes make 1920.
    EXPECT_EQ(sound->getLength(), 480u * 4);
}

TEST_F(SoundLoadersTest, LoadersAreAddedOnce)
{
    CSoundLoaders chain(std::make_shared<CFileFactory>());
    auto wave = std::make_shared<CWaveLoader>();
    EXPECT_TRUE(chain.addLoader(nullptr));
    EXPECT_FALSE(chain.addLoader(wave));
    // Adding the same loader again counts as success. That it is kept once shows further down, in
    // the number of names tried.
    EXPECT_FALSE(chain.addLoader(wave));
    // The old entry tells a list left alone from a list replaced: the chain leaves it, the wave
    // loader's answer drops it.
    std::vector<std::string> extensions { "stale" };
    chain.getExtensions(extensions);
    EXPECT_EQ(extensions, std::vector<std::string> { "stale" }) << "the chain names no extensions of its own";
    wave->getExtensions(extensions);
    EXPECT_EQ(extensions, (std::vector<std::string> { "wav", "WAV" }));

    // With one wave loader a missing name is tried twice more, not four times.
    auto factory = std::make_shared<CRecordingFileFactory>();
    CSoundLoaders recording(factory);
    recording.addLoader(wave);
    recording.addLoader(wave);
    std::shared_ptr<ISound> sound;
    recording.loadFile(sound, path("none").c_str());
    // The bare name, .wav and .WAV. A second copy of the loader would have added two more names.
    EXPECT_EQ(factory->names.size(), 3u);
}

TEST_F(SoundLoadersTest, SoundsComeFromThePackArchiveWithTheirLoopParts)
{
    // Vorbis decodes to 16-bit stereo here, 4 bytes a frame: 1000 frames of intro give 4000 bytes,
    // 3000 frames of loop give 12000.
    const std::string intro = CVorbisWriter::sine(2, 44100, 1000, 300.0);
    const std::string loop = CVorbisWriter::sine(2, 44100, 3000, 600.0);
    CWaveWriter::Format format;
    const std::string wave = CWaveWriter::build(format, CWaveWriter::sine16(441, 2, 44100, 440.0));
    folder.write("root.pfs",
                 CPackWriter::build(6, { { "bgm\\theme_a.ogg", intro }, { "bgm\\theme_b.ogg", loop }, { "se\\hit.ogg", wave } }));
    folder.enter();
    // The caches belong to no object of this test, so they are emptied before the pack is set and
    // again at the end, lest entries pass from one test to another.
    clearPackCaches();
    setPackFilePath("root.pfs");

    CSoundLoaders packed(std::make_shared<CQuorvelPackFileFactory>());
    packed.addLoader(std::make_shared<CVorbisLoader>());
    packed.addLoader(std::make_shared<CWaveLoader>());
    std::shared_ptr<ISound> sound;
    ASSERT_FALSE(packed.loadFile(sound, "bgm\\theme_a"));
    auto vorbis = std::dynamic_pointer_cast<CVorbis>(sound);
    ASSERT_TRUE(vorbis);
    EXPECT_EQ(vorbis->getLength(), 4000u);
    EXPECT_EQ(vorbis->getLoopLength(), 12000u) << "the companion entry, opened through the archive";
    std::string pcm(20000, '\0');
    // The request is larger than the sound, so the answer shows where the data ends: one read runs
    // through the intro and on into the loop part, 4000 + 12000 bytes.
    EXPECT_EQ(vorbis->read(pcm.data(), 20000), 16000);

    // A WAVE entry named .ogg: the archive entry is rewound for the second loader.
    ASSERT_FALSE(packed.loadFile(sound, "se\\hit.ogg"));
    ASSERT_TRUE(std::dynamic_pointer_cast<CWave>(sound));
    // 441 stereo frames of 16 bits, 1764 bytes. The buffer is larger again, so a read past the
    // WAVE data would show in the count.
    EXPECT_EQ(sound->read(pcm.data(), 20000), 441 * 4);
    clearPackCaches();
}

} // namespace
} // namespace quorvel
