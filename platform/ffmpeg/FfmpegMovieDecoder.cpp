/*
 * Opens one local movie file with FFmpeg and hands out its contents piece by piece, each decode
 * call yielding a picture, a block of sound or the end. The open step picks the streams and sets
 * up their codecs; decode then moves packets from the file into the codecs and frames out of them.
 * One shared frame holds the latest output, so a picture must be measured, timed and copied before
 * the next decode call. Sound is converted at once into a buffer of its own.
 */
#include "platform/ffmpeg/FfmpegMovieDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <string>

namespace quorvel {

namespace {

// Demuxers of movie containers that read one local file and open no other.
constexpr const char* ALLOWED_DEMUXERS = "avi,mov,matroska,ogg,mpeg,mpegts,asf,flv,m4v,h264,hevc,mjpeg,ivf";
// Two channels of 16 bits each: 2 * 2 = 4 bytes for one moment of sound.
constexpr uint32_t SOUND_FRAME_BYTES = 4;

// A plain local file: no protocol prefix of any kind (FFmpeg would take "concat:", "pipe:",
// "http:" ... as protocols), and a regular file on disk.
bool isPlainLocalFile(const std::string& path)
{
    if (path.empty())
        return false;
    // A colon counts as a prefix only when no slash comes before it: "concat:a.avi" is refused,
    // "/movies/a:b.avi" passes.
    const size_t colon = path.find(':');
    const size_t slash = path.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash))
        return false;
    struct stat info;
    // stat follows symbolic links, so a link to a regular file passes, while directories, pipes
    // and devices do not.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Out of memory or of threads: the causes the player can act on. Any other error is the file's.
void noteCause(int result, int& cause)
{
    // FFmpeg reports system errors as negated errno values; AVUNERROR turns them back for errno.
    if (result == AVERROR(ENOMEM) || result == AVERROR(EAGAIN))
        cause = AVUNERROR(result);
}

} // namespace

CFfmpegMovieDecoder::~CFfmpegMovieDecoder()
{
    // Each of these calls accepts null, so a decoder that never opened, or stopped halfway through
    // opening, is released the same way.
    av_frame_free(&decoded);
    av_packet_free(&packet);
    sws_freeContext(scaler);
    swr_free(&resampler);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_close_input(&format);
}

// After a failure context may still be allocated. The picture's is left to the destructor;
// openFile frees the sound's itself.
bool CFfmpegMovieDecoder::openCodec(int index, AVCodecContext*& context, int* cause)
{
    int unused = 0;
    int& noted = cause ? *cause : unused;
    const AVCodecParameters* parameters = format->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return false;
    context = avcodec_alloc_context3(codec);
    if (!context) {
        noted = ENOMEM;
        return false;
    }
    int result = avcodec_parameters_to_context(context, parameters);
    if (result >= 0) {
        // The thread count has to be set before avcodec_open2, which starts the threads.
        context->thread_count = 2;
        result = avcodec_open2(context, codec, nullptr);
    }
    noteCause(result, noted);
    return result >= 0;
}

// Reads the input layout, format and rate from the audio context, so openCodec must have succeeded
// for it first.
bool CFfmpegMovieDecoder::openSound()
{
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    return swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, SOUND_RATE, &audio->ch_layout, audio->sample_fmt,
               audio->sample_rate, 0, nullptr) >= 0
        && swr_init(resampler) >= 0;
}

bool CFfmpegMovieDecoder::open(const char* path)
{
    int cause = 0;
    const bool opened = openFile(path, cause);
    // Written last, so calls made while opening cannot overwrite it. A failure with errno 0 means
    // the file itself could not be used.
    errno = opened ? 0 : cause;
    return opened;
}

bool CFfmpegMovieDecoder::openFile(const char* path, int& cause)
{
    // A decoder that already holds a file refuses another one.
    if (format || !path || !isPlainLocalFile(path))
        return false;
    packet = av_packet_alloc();
    decoded = av_frame_alloc();
    if (!packet || !decoded) {
        cause = ENOMEM;
        return false;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", ALLOWED_DEMUXERS, 0);
    // "file:" makes FFmpeg read the name as it is, whatever characters it holds.
    const std::string url = std::string("file:") + path;
    int result = avformat_open_input(&format, url.c_str(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether or not
    // the file opened.
    av_dict_free(&options);
    if (result >= 0)
        result = avformat_find_stream_info(format, nullptr);
    if (result < 0) {
        noteCause(result, cause);
        return false;
    }
    videoStream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoStream < 0 || !openCodec(videoStream, video, &cause))
        return false;
    // 30000/1001 frames a second gives 1000 * 1001 / 30000, about 33.37 ms. With no usable rate
    // the default of 40 ms stays.
    const AVRational rate = av_guess_frame_rate(format, format->streams[videoStream], nullptr);
    if (rate.num > 0 && rate.den > 0)
        frameMilliseconds = 1000.0 * rate.den / rate.num;
    // Passing videoStream makes FFmpeg prefer a sound track belonging to the same program as the
    // picture.
    audioStream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, videoStream, nullptr, 0);
    // A sound track that cannot be decoded leaves the picture playing alone.
    if (audioStream >= 0 && (!openCodec(audioStream, audio) || !openSound())) {
        // The null audio pointer makes hasSound answer false, and the index -1 matches no packet,
        // so decode drops the track's data.
        avcodec_free_context(&audio);
        swr_free(&resampler);
        audioStream = -1;
    }
    return true;
}

IMovieDecoder::Output CFfmpegMovieDecoder::decode()
{
    if (!format)
        return OUTPUT_END;
    // Gives up the previous output, which ends the validity of the last picture.
    av_frame_unref(decoded);
    for (;;) {
        // One packet can yield several frames. They are all taken, over several calls if need be,
        // before another packet is sent, since a codec with frames waiting may refuse input.
        if (draining) {
            if (avcodec_receive_frame(draining, decoded) == 0) {
                if (draining == video)
                    return OUTPUT_PICTURE;
                if (convertSound())
                    return OUTPUT_SOUND;
                // Sound that converted to nothing is no output; the loop goes on to the next
                // frame.
                av_frame_unref(decoded);
                continue;
            }
            draining = nullptr;
        }
        if (!fileRead) {
            // A read error counts as the end of the file, so the frames decoded so far still come
            // out.
            if (av_read_frame(format, packet) < 0) {
                fileRead = true;
                continue;
            }
            AVCodecContext* context = packet->stream_index == videoStream ? video
                : packet->stream_index == audioStream                     ? audio
                                                                          : nullptr;
            // A packet the codec refuses is skipped and reading goes on.
            if (context && avcodec_send_packet(context, packet) >= 0)
                draining = context;
            av_packet_unref(packet);
            continue;
        }
        // The file has ended: each decoder gives up the frames it still holds.
        while (!draining && flushed < 2) {
            // A null packet tells a codec that no more input comes. flushed goes 0 to 1 for the
            // picture and 1 to 2 for the sound; at 2 with nothing draining, every later call
            // returns OUTPUT_END.
            AVCodecContext* context = flushed++ == 0 ? video : audio;
            if (context && avcodec_send_packet(context, nullptr) >= 0)
                draining = context;
        }
        if (!draining)
            return OUTPUT_END;
    }
}

bool CFfmpegMovieDecoder::convertSound()
{
    // This is an upper bound that includes samples held back by the resampler; the buffer is cut
    // to the real count after converting.
    const int outSamples = swr_get_out_samples(resampler, decoded->nb_samples);
    if (outSamples <= 0)
        return false;
    sound.resize(size_t(outSamples) * SOUND_FRAME_BYTES);
    uint8_t* out = sound.data();
    const int got = swr_convert(resampler, &out, outSamples, const_cast<const uint8_t**>(decoded->extended_data),
        decoded->nb_samples);
    if (got <= 0)
        return false;
    sound.resize(size_t(got) * SOUND_FRAME_BYTES);
    return true;
}

int CFfmpegMovieDecoder::getPictureWidth() const
{
    return decoded ? decoded->width : 0;
}

int CFfmpegMovieDecoder::getPictureHeight() const
{
    return decoded ? decoded->height : 0;
}

int64_t CFfmpegMovieDecoder::getPictureTime() const
{
    // The missing timestamp is a marker value and must not be scaled as a time.
    if (!decoded || decoded->best_effort_timestamp == AV_NOPTS_VALUE)
        return NO_TIME;
    // With a time base of 1/90000, a timestamp of 180000 becomes 2000 ms.
    return av_rescale_q(decoded->best_effort_timestamp, format->streams[videoStream]->time_base, AVRational { 1, 1000 });
}

// pixels must have room for stride bytes per row over the full picture height; a BGRA row 640 wide
// needs at least 2560.
bool CFfmpegMovieDecoder::copyPicture(uint8_t* pixels, int stride)
{
    if (!decoded || !decoded->data[0] || decoded->width <= 0 || decoded->height <= 0)
        return false;
    // Reuses the scaler while size and format stay the same and replaces it when they change in
    // mid-movie.
    scaler = sws_getCachedContext(scaler, decoded->width, decoded->height, static_cast<AVPixelFormat>(decoded->format),
        decoded->width, decoded->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler)
        return false;
    uint8_t* planes[4] = { pixels, nullptr, nullptr, nullptr };
    int strides[4] = { stride, 0, 0, 0 };
    sws_scale(scaler, decoded->data, decoded->linesize, 0, decoded->height, planes, strides);
    return true;
}

// The pointer leads into the decoder's own buffer, which a later decode call may overwrite or
// move.
const uint8_t* CFfmpegMovieDecoder::getSound(uint32_t& bytes) const
{
    bytes = static_cast<uint32_t>(sound.size());
    return sound.data();
}

} // namespace quorvel

// The module's one export.
extern "C" __attribute__((visibility("default"))) quorvel::IMovieDecoder* quorvelCreateMovieDecoder(
    int interfaceVersion)
{
    // Checked before anything is created, because a caller built for another interface version
    // could not call the object's methods correctly.
    if (interfaceVersion != quorvel::MOVIE_DECODER_INTERFACE_VERSION)
        return nullptr;
    // Running out of memory gives null here instead of an exception crossing the C interface.
    return new (std::nothrow) quorvel::CFfmpegMovieDecoder();
}
