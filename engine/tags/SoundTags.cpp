// The tags of the music channel (with cross-fades), the named sound-effect channels and voices, and
// the records from which a restored slot starts the looping sounds again.
#include "core/QuorvelVariables.h"
#include "engine/Quorvel.h"
#include "engine/ISaveStore.h"
#include "engine/ISoundManager.h"
#include "engine/tags/SoundRecords.h"
#include "engine/tags/TagParams.h"
#include "platform/AddressSpaceRoom.h"
#include "platform/ThreadRoom.h"

#include <algorithm>

namespace quorvel {

namespace {

// [splay], [sfadein] and [sxfade].
const CTagParam MUSIC_PARAMS[] = {
    { "file", "" }, // Ogg Vorbis or WAV
    { "loop", "1" }, // music loops unless told otherwise
    { "buffer", "0" }, // streaming buffer in ms
    { "gain", nullptr }, // thousandths; absent: left as it is
    { "pan", nullptr }, // absent: left as it is
    { "time", "0" }, // fade-in (and for [sxfade] the old music's fade-out) in ms
};
// [seplay], [sefadein] and [voice].
const CTagParam EFFECT_PARAMS[] = {
    { "id", "" }, // the channel's name
    { "file", "" },
    { "loop", "0" }, // effects play once unless told otherwise
    { "skippable", nullptr }, // non-zero: not started while skipping
    { "buffer", "0" },
    { "gain", nullptr },
    { "pan", nullptr },
    { "time", "0" },
};
// [sfadeout], [sstop], [sefadeout], [sestop], [sfade], [span], [sefade] and [sepan].
const CTagParam CHANGE_PARAMS[] = {
    { "id", "" }, // the effect tags' channel
    { "gain", "0" },
    { "pan", "0" },
    { "time", "0" },
};

constexpr const char* SOUND_NOT_LOADED = "指定されたファイルは見つからないか、非対応形式です。";
constexpr const char* NO_SOUND_DEVICE = "no sound device could be started: the game plays without sound";
constexpr const char* NO_SOUND_DEVICE_NO_MEMORY
    = "no sound device could be started (not enough memory): the game plays without sound";
constexpr const char* NO_SOUND_DEVICE_NO_THREAD
    = "no sound device could be started (too many processes: no thread to play sound on): the game plays without sound";

uint32_t changeTime(const CTagParams& params)
{
    return static_cast<uint32_t>(std::max(0, params.number("time")));
}

// The gain and pan a starting sound is given before it plays.
void applyStartLevels(ISoundManager& sound, uint32_t channel, const CTagParams& params)
{
    if (params.has("gain"))
        sound.setVolume(channel, 0, params.number("gain"), 0);
    if (params.has("pan"))
        sound.setPan(channel, params.number("pan"), 0);
}

} // namespace

void CQuorvel::tellSoundLoad(const CScriptBlock& block, ISoundManager& manager, bool loaded)
{
    // A sound loads only where a device plays it.
    const bool device = loaded || manager.hasDevice();
    if (!loaded && device)
        error(1, &block, "%s", SOUND_NOT_LOADED);
    // Every later sound fails, or plays into nothing, the same way: the player needs to hear of it
    // once. A device that plays into nothing lets sounds run their course, so the script goes on.
    if (!noSoundDeviceTold && (!device || !manager.isHeard())) {
        noSoundDeviceTold = true;
        // A device needs a thread to play on: where none can be had the player hears why, since a
        // sound card is there and it is the limit that must change.
        const char* line = NO_SOUND_DEVICE;
        if (!device && !addressSpaceHasRoomForThread())
            line = NO_SOUND_DEVICE_NO_MEMORY;
        else if (!device && !threadsCanStart(1))
            line = NO_SOUND_DEVICE_NO_THREAD;
        error(1, &block, "%s", line);
    }
}

void CQuorvel::tagSplay(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, MUSIC_PARAMS);
    const bool loop = params.flag("loop");
    CSoundRecords& records = saveData->getSoundRecords();
    if (debugSkipTarget == 0) {
        bgm->stop(bgmChannel, 0);
        bgm->stop(bgmFadeChannel, 0);
        bgmChannel = bgm->load(params.text("file"), params.number("buffer"));
        bgmFadeChannel = 0;
        tellSoundLoad(block, *bgm, bgmChannel != 0);
        if (bgmChannel == 0) {
            // The old music is gone: a save made now must not start it again.
            if (!replay)
                records.clearMusic();
            return;
        }
        applyStartLevels(*bgm, bgmChannel, params);
        bgm->play(bgmChannel, params.number("time"), loop);
    }
    if (!replay)
        records.recordMusic(block, loop);
}

void CQuorvel::tagSfadeout(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, CHANGE_PARAMS);
    bgm->stop(bgmChannel, params.number("time"));
    if (!replay)
        saveData->getSoundRecords().clearMusic();
}

void CQuorvel::tagSxfade(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, MUSIC_PARAMS);
    const bool loop = params.flag("loop");
    const int time = params.number("time");
    CSoundRecords& records = saveData->getSoundRecords();
    if (debugSkipTarget == 0) {
        // A cross-fade still running ends at once; the music playing now becomes the one fading out.
        bgm->stop(bgmFadeChannel, 0);
        bgmFadeChannel = bgmChannel;
        bgmChannel = bgm->load(params.text("file"), params.number("buffer"));
        // The old music fades out even when the new file cannot be played.
        bgm->stop(bgmFadeChannel, time);
        tellSoundLoad(block, *bgm, bgmChannel != 0);
        if (bgmChannel == 0) {
            if (!replay)
                records.clearMusic();
            return;
        }
        applyStartLevels(*bgm, bgmChannel, params);
        bgm->play(bgmChannel, time, loop);
    }
    if (!replay)
        records.recordMusic(block, loop);
}

void CQuorvel::tagSfade(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, CHANGE_PARAMS);
    if (bgmChannel != 0)
        bgm->setVolume(bgmChannel, 0, params.number("gain"), changeTime(params));
    // The record keeps the text as written: no gain records the empty text.
    if (!replay)
        saveData->getSoundRecords().setMusicParam("gain", block.params.get("gain"));
}

void CQuorvel::tagSpan(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, CHANGE_PARAMS);
    if (bgmChannel != 0)
        bgm->setPan(bgmChannel, params.number("pan"), changeTime(params));
    if (!replay)
        saveData->getSoundRecords().setMusicParam("pan", block.params.get("pan"));
}

void CQuorvel::tagSeplay(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, EFFECT_PARAMS);
    const std::string id = params.text("id");
    const bool loop = params.flag("loop");
    CSoundRecords& records = saveData->getSoundRecords();
    if (debugSkipTarget == 0) {
        auto old = seChannels.find(id);
        if (old != seChannels.end()) {
            se->stop(old->second, 0);
            seChannels.erase(old);
        }
        // Whatever keeps the new sound from starting, the old one of this id has stopped: its
        // record goes too, or a save made now would start a sound that is not playing.
        auto dropRecord = [&] {
            if (!replay)
                records.eraseEffect(id);
        };
        if (params.has("skippable") && params.number("skippable") != 0 && isSkipping())
            return dropRecord();
        const uint32_t channel = se->load(params.text("file"), params.number("buffer"));
        tellSoundLoad(block, *se, channel != 0);
        if (channel == 0) {
            return dropRecord();
        }
        seChannels[id] = channel;
        applyStartLevels(*se, channel, params);
        const std::string gainName = "s.segain." + id;
        if (variables->find(gainName))
            se->setVolume(channel, 1, variables->getInt(gainName), 0);
        se->play(channel, params.number("time"), loop);
    }
    if (!replay)
        records.recordEffect(id, block, loop);
}

void CQuorvel::tagSefadeout(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, CHANGE_PARAMS);
    const std::string id = params.text("id");
    auto found = seChannels.find(id);
    if (found != seChannels.end())
        se->stop(found->second, params.number("time"));
    if (!replay)
        saveData->getSoundRecords().eraseEffect(id);
}

void CQuorvel::tagSefade(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, CHANGE_PARAMS);
    const std::string id = params.text("id");
    auto found = seChannels.find(id);
    if (found != seChannels.end())
        se->setVolume(found->second, 0, params.number("gain"), changeTime(params));
    if (!replay)
        saveData->getSoundRecords().setEffectParam(id, "gain", block.params.get("gain"));
}

void CQuorvel::tagSepan(const CScriptBlock& block, bool replay)
{
    CTagParams params(block, CHANGE_PARAMS);
    const std::string id = params.text("id");
    auto found = seChannels.find(id);
    if (found != seChannels.end())
        se->setPan(found->second, params.number("pan"), changeTime(params));
    if (!replay)
        saveData->getSoundRecords().setEffectParam(id, "pan", block.params.get("pan"));
}

void CQuorvel::tagVoice(const CScriptBlock& block, bool replay)
{
    // A restored page does not speak again; its backlog entry plays the voice on request.
    if (replay)
        return;
    tagSeplay(block, false);
    recordPageTag(block, false);
}

void CQuorvel::tagEndVoice(const CScriptBlock& block, bool replay)
{
    recordPageTag(block, replay);
}

} // namespace quorvel
