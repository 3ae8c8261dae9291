#include "movie/Video.h"

#include "core/Matrix2D.h"
#include "platform/Clock.h"
#include "platform/MovieDecoder.h"
#include "platform/SoundBuffer.h"
#include "platform/SoundDevice.h"
#include "platform/ThreadRoom.h"
#include "render/IGraphicsRenderer.h"
#include "render/ILayer.h"
#include "render/ISurface.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {

namespace {

constexpr int queuedFrames = 4;
// Frame buffers made before the clock starts: the full queue, the frame the window thread is
// copying and the one being decoded. Making a buffer of a large picture means first touching
// megabytes, which can stall the decoder for tens of milliseconds; it never happens while playing.
constexpr int pooledFrames = queuedFrames + 2;
constexpr int maxSide = 16384;
// Sound: 16-bit stereo at the decoder's rate, one second of ring.
constexpr uint32_t soundRate = IMovieDecoder::SOUND_RATE;
constexpr uint32_t soundFrameBytes = 4;
constexpr uint32_t ringBytes = soundRate * soundFrameBytes;
// Kept free before the play cursor, so writing never reaches what is being played.
constexpr uint32_t ringGuard = 4096;

} // namespace

struct CVideo::Player {
    struct Frame {
        int64_t time = 0; // milliseconds from the start
        int width = 0;
        int height = 0;
        int stride = 0;
        std::vector<uint8_t> pixels; // BGRA rows, stride bytes apart
    };

    std::unique_ptr<IMovieDecoder> decoder; // the decode thread's own once it runs
    std::shared_ptr<CSoundDevice> soundDevice;
    std::shared_ptr<CSoundBuffer> sound;
    int soundVolume = 0;
    double frameMilliseconds = 40;

    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;    // guarded by lock
    bool demuxed = false;     // the whole file was read and decoded; guarded by lock
    // Set once the queue is full, the file is read or the sound ring is full: the window thread
    // then shows the first picture and starts the clock. Starting it earlier would make the
    // first frames late before they could be shown. Guarded by lock.
    bool primed = false;
    std::deque<Frame> frames; // guarded by lock
    std::vector<Frame> spare; // guarded by lock: buffers to reuse
    bool poolMade = false;      // the decode thread's own
    int64_t lastFrameTime = -1; // guarded by lock
    // The movie clock, started by the window thread: at the reading startTime the movie was at
    // clockOrigin, the time of the first picture shown (streams need not begin at zero).
    bool clockRunning = false; // guarded by lock, as the two below
    uint32_t startTime = 0;
    int64_t clockOrigin = 0;

    // The decode thread's own sound state.
    uint64_t written = 0;
    uint64_t played = 0;
    uint32_t lastPlayCursor = 0;
    uint32_t writeOffset = 0;

    ~Player()
    {
        stop();
        if (sound)
            sound->stop();
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
    }

    bool isStopping()
    {
        std::lock_guard<std::mutex> guard(lock);
        return stopping;
    }

    // Sleeps a little unless close wakes it; false when stopping.
    bool pause(int milliseconds)
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return stopping; });
        return !stopping;
    }

    void setPrimed()
    {
        std::lock_guard<std::mutex> guard(lock);
        primed = true;
    }

    // Window thread, with lock held: the movie time at the clock reading now.
    int64_t movieTime(uint32_t now) const { return clockOrigin + int64_t(uint32_t(now - startTime)); }

    // Window thread: the movie is at origin now, and its sound starts with it.
    void startClock(int64_t origin)
    {
        if (sound)
            sound->play(0, 0, SOUND_PLAY_LOOPING);
        std::lock_guard<std::mutex> guard(lock);
        startTime = currentClock().milliseconds();
        clockOrigin = origin;
        clockRunning = true;
    }

    bool openSound(int volume)
    {
        if (soundFailed(createSoundDevice(soundDevice)))
            return false;
        SoundFormat soundFormat;
        soundFormat.channels = 2;
        soundFormat.samplesPerSecond = soundRate;
        soundFormat.bitsPerSample = 16;
        soundFormat.blockAlign = soundFrameBytes;
        soundFormat.averageBytesPerSecond = soundRate * soundFrameBytes;
        SoundBufferDescription description;
        description.bufferBytes = ringBytes;
        description.format = &soundFormat;
        if (soundFailed(soundDevice->createSoundBuffer(description, sound)))
            return false;
        soundVolume = volumeToHundredthsOfDecibel(volume);
        sound->setVolume(soundVolume);
        return true;
    }

    // Free bytes of the ring ahead of the play cursor, after counting what was played since last.
    uint32_t soundSpace()
    {
        uint32_t playCursor = 0, writeCursor = 0;
        sound->getCurrentPosition(&playCursor, &writeCursor);
        played += (playCursor + ringBytes - lastPlayCursor) % ringBytes;
        lastPlayCursor = playCursor;
        if (played > written) {
            // The sound ran dry: go on writing where it plays now.
            written = played;
            writeOffset = playCursor;
        }
        const uint64_t queued = written - played;
        return queued + ringGuard >= ringBytes ? 0 : static_cast<uint32_t>(ringBytes - ringGuard - queued);
    }

    void writeSound(const uint8_t* bytes, uint32_t size)
    {
        while (size > 0) {
            uint32_t space = soundSpace();
            if (space < soundFrameBytes) {
                // The ring filled before the queue did: the window thread may start the clock, which drains it.
                setPrimed();
                if (!pause(5))
                    return;
                continue;
            }
            const uint32_t count = std::min(space, size) / soundFrameBytes * soundFrameBytes;
            void* first = nullptr;
            void* second = nullptr;
            uint32_t firstBytes = 0, secondBytes = 0;
            if (soundFailed(sound->lock(writeOffset, count, &first, &firstBytes, &second, &secondBytes)))
                return;
            std::memcpy(first, bytes, firstBytes);
            if (second)
                std::memcpy(second, bytes + firstBytes, secondBytes);
            sound->unlock(first, firstBytes, second, secondBytes);
            writeOffset = (writeOffset + count) % ringBytes;
            written += count;
            bytes += count;
            size -= count;
        }
    }

    void takePicture()
    {
        const int width = decoder->getPictureWidth();
        const int height = decoder->getPictureHeight();
        if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
            return;
        // The frame's buffer size; every row is aligned because the converter writes whole vector
        // blocks, and the block gets a tail for the same reason.
        const int stride = (width * 4 + 63) & ~63;
        const size_t bufferBytes = size_t(stride) * height + 64;
        if (!poolMade) {
            poolMade = true;
            std::vector<Frame> pool(pooledFrames);
            for (Frame& buffer : pool)
                buffer.pixels.resize(bufferBytes);
            std::lock_guard<std::mutex> guard(lock);
            for (Frame& buffer : pool)
                spare.push_back(std::move(buffer));
        }
        Frame frame;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [this] { return stopping || frames.size() < size_t(queuedFrames); });
            if (stopping)
                return;
            if (!spare.empty()) {
                frame = std::move(spare.back());
                spare.pop_back();
            }
        }
        frame.width = width;
        frame.height = height;
        frame.stride = stride;
        frame.pixels.resize(bufferBytes);
        const bool copied = decoder->copyPicture(frame.pixels.data(), frame.stride);
        const int64_t stamp = decoder->getPictureTime();
        std::lock_guard<std::mutex> guard(lock);
        if (!copied) {
            spare.push_back(std::move(frame));
            return;
        }
        frame.time = stamp == IMovieDecoder::NO_TIME ? lastFrameTime + static_cast<int64_t>(frameMilliseconds) : stamp;
        frame.time = std::max(frame.time, lastFrameTime + 1);
        lastFrameTime = frame.time;
        frames.push_back(std::move(frame));
        if (frames.size() >= size_t(queuedFrames))
            primed = true;
    }

    void run()
    {
        while (!isStopping()) {
            const IMovieDecoder::Output output = decoder->decode();
            if (output == IMovieDecoder::OUTPUT_END)
                break;
            if (output == IMovieDecoder::OUTPUT_PICTURE) {
                takePicture();
            } else if (sound) {
                uint32_t bytes = 0;
                const uint8_t* samples = decoder->getSound(bytes);
                writeSound(samples, bytes / soundFrameBytes * soundFrameBytes);
            }
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            demuxed = true;
            primed = true;
        }
        // Silence after the last sound, so the ring does not play its old contents again.
        if (sound) {
            const std::vector<uint8_t> silence(ringBytes / 4, 0);
            while (!isStopping()) {
                const uint32_t space = soundSpace();
                if (space >= silence.size())
                    writeSound(silence.data(), static_cast<uint32_t>(silence.size()));
                if (!pause(20))
                    break;
            }
        }
    }

    // The last picture has been shown for its whole time.
    bool isOver(uint32_t now)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!demuxed || !frames.empty())
            return false;
        // Read to the end with nothing queued and no clock: there was no picture to show.
        return !clockRunning || movieTime(now) >= lastFrameTime + int64_t(frameMilliseconds);
    }
};

CVideo::CVideo() = default;

CVideo::~CVideo()
{
    close();
}

int CVideo::volumeToHundredthsOfDecibel(int volume)
{
    if (volume >= 1000)
        return 0;
    if (volume <= 0)
        return SOUND_VOLUME_MIN;
    return static_cast<int>(std::floor(2000.0 * std::log10(volume / 1000.0) + 0.5));
}

TRect<int> CVideo::fitPicture(int width, int height, int clientWidth, int clientHeight)
{
    if (width <= 0 || height <= 0 || clientWidth <= 0 || clientHeight <= 0)
        return TRect<int>(0, 0, std::max(clientWidth, 0), std::max(clientHeight, 0));
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    if (aspect >= static_cast<float>(clientWidth) / static_cast<float>(clientHeight)) {
        const int h = static_cast<int>(static_cast<float>(clientWidth) / aspect);
        return TRect<int>(0, (clientHeight - h) / 2, clientWidth, h);
    }
    const int w = static_cast<int>(static_cast<float>(clientHeight) * aspect);
    return TRect<int>((clientWidth - w) / 2, 0, w, clientHeight);
}

bool CVideo::open(const std::string& path, int volume, int /*mode*/, EMovieFailure* failure)
{
    EMovieFailure unused = EMovieFailure::NONE;
    EMovieFailure& told = failure ? *failure : unused;
    told = EMovieFailure::CANNOT_PLAY;
    close();
    auto opened = std::make_unique<Player>();
    opened->decoder = createMovieDecoder();
    if (!opened->decoder)
        return true;
    if (!opened->decoder->open(path.c_str())) {
        if (errno == ENOMEM)
            told = EMovieFailure::NO_MEMORY;
        else if (errno == EAGAIN)
            told = EMovieFailure::NO_THREAD;
        return true;
    }
    opened->frameMilliseconds = opened->decoder->getFrameMilliseconds();
    // A sound track that cannot be played leaves the picture playing alone.
    if (opened->decoder->hasSound() && !opened->openSound(volume)) {
        opened->sound.reset();
        opened->soundDevice.reset();
    }
    Player* raw = opened.get();
    try {
        opened->thread = std::thread([raw] { raw->run(); });
    } catch (const std::exception&) {
        // No thread to be had (a process-count or address-space limit): the movie cannot be played.
        told = threadStackFindsNoRoom() ? EMovieFailure::NO_MEMORY : EMovieFailure::NO_THREAD;
        return true;
    }
    told = EMovieFailure::NONE;
    player = std::move(opened);
    shownFrames = 0;
    droppedFrames = 0;
    return false;
}

void CVideo::close()
{
    player.reset();
    surface.reset();
    layer.reset();
    layerRenderer = nullptr;
}

bool CVideo::isOpen()
{
    if (player && player->isOver(currentClock().milliseconds()))
        close();
    return player != nullptr;
}

bool CVideo::hasAudioSink() const
{
    return player && player->sound != nullptr;
}

int CVideo::getSoundVolume() const
{
    return player && player->sound ? player->soundVolume : SOUND_VOLUME_MIN;
}

void CVideo::draw(IGraphicsRenderer& renderer)
{
    renderer.clear();
    if (!player)
        return;
    Player::Frame due;
    bool taken = false;
    bool starting = false;
    {
        std::lock_guard<std::mutex> guard(player->lock);
        if (player->clockRunning) {
            const int64_t now = player->movieTime(currentClock().milliseconds());
            // Frames whose successor is already due were late: they are passed over.
            while (player->frames.size() > 1 && player->frames[1].time <= now) {
                player->spare.push_back(std::move(player->frames.front()));
                player->frames.pop_front();
                ++droppedFrames;
            }
            taken = !player->frames.empty() && player->frames.front().time <= now;
        } else {
            starting = player->primed;
            taken = starting && !player->frames.empty();
        }
        if (taken) {
            due = std::move(player->frames.front());
            player->frames.pop_front();
        }
    }
    if (taken) {
        player->changed.notify_all();
        ++shownFrames;
        if (layerRenderer != &renderer) {
            layer = renderer.createLayer();
            surface = renderer.createSurface();
            layerRenderer = &renderer;
        }
        if (surface && (surface->getWidth() != due.width || surface->getHeight() != due.height))
            surface->create(due.width, due.height, ISurface::FORMAT_RGB32, 0);
        if (surface && surface->getWidth() == due.width && surface->getHeight() == due.height) {
            surface->beginCpuAccess();
            for (int y = 0; y < due.height; ++y) {
                if (uint8_t* row = surface->getRow(y))
                    std::memcpy(row, due.pixels.data() + size_t(y) * due.stride, size_t(due.width) * 4);
            }
        }
    }
    // Only once the first picture is in the surface: making that surface can take long, and the
    // clock must not run meanwhile.
    if (starting)
        player->startClock(taken ? due.time : 0);
    if (taken) {
        std::lock_guard<std::mutex> guard(player->lock);
        player->spare.push_back(std::move(due));
    }
    if (!layer || !surface || surface->getWidth() <= 0)
        return;
    const TRect<int> place = fitPicture(surface->getWidth(), surface->getHeight(), renderer.getWidth(), renderer.getHeight());
    layer->setSurface(surface);
    const CMatrix2D matrix(static_cast<float>(place.width) / static_cast<float>(surface->getWidth()), 0,
        static_cast<float>(place.left), 0, static_cast<float>(place.height) / static_cast<float>(surface->getHeight()),
        static_cast<float>(place.top));
    layer->render(matrix, 1.0f);
}

} // namespace quorvel
