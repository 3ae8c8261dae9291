/*
 * Keeps sound channels by ID, each pairing a player with its volume factors and running tweens.
 * load opens a sound in a player and lists the channel, play and stop drive it, and volume changes
 * go through applyVolume, which gives the player one combined value. Fades and timed changes are
 * tweens that write back into the channel, so a channel cancels them before it goes. updatePlayers
 * polls the players and runs finish callbacks only after its walk; the polling flag and the queue
 * behind this are shared by all managers.
 */
#include "shell/sound/SoundManager.h"

#include "shell/sound/SoundLoaders.h"
#include "shell/sound/SoundTweens.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// While updatePlayers walks the channels, finish callbacks wait here: they load and stop channels,
// which would change the maps being walked.
bool polling = false;
std::vector<std::function<void()>> pendingCallbacks;

} // namespace

// Lets a load in one manager reclaim stopped channels in the others; the constructor and
// destructor keep it current.
std::set<CSoundManager*> CSoundManager::instances;

CSoundManager::CSoundObject::CSoundObject(CSoundManager* manager, std::shared_ptr<ISoundPlayer> player)
    : manager(manager)
    , player(std::move(player))
{
}

CSoundManager::CSoundObject::~CSoundObject()
{
    // The tween callbacks hold raw pointers to this channel or its player, so they must be
    // cancelled while both still exist.
    for (const auto& entry : tweens)
        soundTweens().cancel(entry.second);
}

int CSoundManager::CSoundObject::getVolumeFactor(int key) const
{
    const auto found = factors.find(key);
    return found == factors.end() ? 1000 : found->second;
}

void CSoundManager::CSoundObject::setVolumeFactor(int key, int value)
{
    factors[key] = value;
    applyVolume();
}

void CSoundManager::CSoundObject::applyVolume()
{
    // A muted manager keeps its channels silent, including one that starts playing while muted.
    if (manager->muted) {
        player->setVolume(0);
        return;
    }
    float volume = static_cast<float>(manager->masterVolume);
    // Each factor is in thousandths. With master 800, fade 500 and gain 1500 the volume goes 800,
    // 400, 600. The pan tween has no entry here and so does not affect it.
    for (const auto& entry : factors)
        volume = (static_cast<float>(entry.second) * volume) / 1000.0f;
    // Script gains are unbounded; keep the rounding inside int.
    volume = std::clamp(volume, -2.0e9f, 2.0e9f);
    // Rounds to nearest with halves going up: 333.5 becomes 334.
    player->setVolume(static_cast<int>(std::floor(volume + 0.5f)));
}

void CSoundManager::CSoundObject::cancelTween(int key)
{
    const auto found = tweens.find(key);
    if (found == tweens.end())
        return;
    soundTweens().cancel(found->second);
    tweens.erase(found);
}

unsigned CSoundManager::CSoundObject::startTween(int key, int from, int to, int milliseconds, std::function<void(int)> setter,
                                                 std::function<void()> finished)
{
    cancelTween(key);
    // The ID is known only once start returns, yet the end callback needs it, so both share this
    // holder.
    auto id = std::make_shared<unsigned>(0);
    *id = soundTweens().start(from, to, milliseconds, std::move(setter), [this, key, id, finished]() {
        const auto found = tweens.find(key);
        // The key may by now belong to a newer tween, whose entry must stay so that it can still
        // be cancelled.
        if (found != tweens.end() && found->second == *id)
            tweens.erase(found);
        if (finished)
            finished();
    });
    tweens[key] = *id;
    return *id;
}

CSoundManager::CSoundManager(std::shared_ptr<ISoundPlayerFactory> playerFactory, std::shared_ptr<CSoundLoaders> loaders)
    : playerFactory(std::move(playerFactory))
    , loaders(std::move(loaders))
{
    instances.insert(this);
}

CSoundManager::~CSoundManager()
{
    instances.erase(this);
}

CSoundManager::CSoundObject* CSoundManager::findChannel(unsigned channel) const
{
    const auto found = channels.find(channel);
    return found == channels.end() ? nullptr : found->second.get();
}

void CSoundManager::reclaim()
{
    // Erasing a channel also destroys its object, so pointers from findChannel do not outlive a
    // load.
    std::erase_if(channels, [](const auto& entry) { return entry.second->getPlayer()->getState() == ISoundPlayer::STATE_STOPPED; });
}

unsigned CSoundManager::load(const char* file, int bufferMilliseconds)
{
    // Channels that were never played or have ended are dropped here, in every manager.
    for (CSoundManager* manager : instances)
        manager->reclaim();

    std::shared_ptr<ISound> sound;
    if (!loaders || loaders->loadFile(sound, file))
        return 0;
    std::shared_ptr<ISoundPlayer> player = playerFactory ? playerFactory->createPlayer() : nullptr;
    if (!player)
        return 0;
    auto object = std::make_unique<CSoundObject>(this, player);
    // The channel is not listed yet, so a failed open discards it and uses up no ID.
    if (player->open(sound, bufferMilliseconds))
        return 0;
    // 0 means "no channel"; after a wrap, IDs still in use are passed over.
    while (nextId == 0 || channels.count(nextId))
        ++nextId;
    // After 4294967295 this wraps to 0, which the loop above steps over on the next load.
    const unsigned id = nextId++;
    channels[id] = std::move(object);
    return id;
}

bool CSoundManager::play(unsigned channel, int fadeMilliseconds, bool loop)
{
    CSoundObject* object = findChannel(channel);
    if (!object)
        return true;
    // A fade-out still running would stop the player when it ends, even though the channel was
    // started again.
    object->cancelTween(KEY_FADE);
    if (fadeMilliseconds != 0) {
        // Silenced before the player starts, so that nothing is heard at full volume ahead of the
        // first tween step.
        object->setVolumeFactor(KEY_FADE, 0);
        object->startTween(KEY_FADE, 0, 1000, fadeMilliseconds, [object](int value) { object->setVolumeFactor(KEY_FADE, value); });
    } else {
        // load does not set the player's volume, so the master volume and mute state reach it
        // here.
        object->applyVolume();
    }
    return object->getPlayer()->play(loop);
}

void CSoundManager::stop(unsigned channel, int fadeMilliseconds)
{
    CSoundObject* object = findChannel(channel);
    if (!object)
        return;
    // Cancelling leaves the factor where it was, so a fade-out that interrupts a fade-in at 400
    // runs from 400 to 0 without a jump.
    object->cancelTween(KEY_FADE);
    if (fadeMilliseconds == 0) {
        // Destroys the channel, so object must not be used after this.
        channels.erase(channel);
        return;
    }
    // The channel stays listed, silent once the fade ends, until the next load reclaims it.
    object->startTween(
        KEY_FADE, object->getVolumeFactor(KEY_FADE), 0, fadeMilliseconds,
        [object](int value) { object->setVolumeFactor(KEY_FADE, value); }, [object]() { object->getPlayer()->stop(); });
}

int CSoundManager::getPlayState(unsigned channel) const
{
    const CSoundObject* object = findChannel(channel);
    return object ? object->getPlayer()->getState() : ISoundPlayer::STATE_STOPPED;
}

int CSoundManager::getVolumeFactor(unsigned channel, int key) const
{
    const CSoundObject* object = findChannel(channel);
    // -1 marks a missing channel, since 0 is a valid factor.
    return object ? object->getVolumeFactor(key) : -1;
}

unsigned CSoundManager::setVolume(unsigned channel, int key, int value, int milliseconds)
{
    CSoundObject* object = findChannel(channel);
    if (!object)
        return 0;
    // A running tween would overwrite the new value. The factor keeps its current value, from
    // which a timed change then starts.
    object->cancelTween(key);
    if (milliseconds == 0) {
        object->setVolumeFactor(key, value);
        return 0;
    }
    return object->startTween(key, object->getVolumeFactor(key), value, milliseconds,
                              [object, key](int current) { object->setVolumeFactor(key, current); });
}

int CSoundManager::getPan(unsigned channel) const
{
    const CSoundObject* object = findChannel(channel);
    return object ? object->getPlayer()->getPan() : 0;
}

void CSoundManager::setPan(unsigned channel, int pan, int milliseconds)
{
    CSoundObject* object = findChannel(channel);
    if (!object)
        return;
    object->cancelTween(KEY_PAN_TWEEN);
    const std::shared_ptr<ISoundPlayer>& player = object->getPlayer();
    if (milliseconds == 0) {
        player->setPan(pan);
        return;
    }
    // A raw pointer is enough: the channel holds the player and cancels this tween in its
    // destructor.
    ISoundPlayer* target = player.get();
    object->startTween(KEY_PAN_TWEEN, player->getPan(), pan, milliseconds, [target](int value) { target->setPan(value); });
}

void CSoundManager::setMute(bool mute)
{
    // Set before the loop because applyVolume reads it. Unmuting needs no saved volumes, as they
    // are worked out again from the master volume and the factors.
    muted = mute;
    for (const auto& entry : channels) {
        if (mute)
            entry.second->getPlayer()->setVolume(0);
        else
            entry.second->applyVolume();
    }
}

void CSoundManager::setMasterVolume(int volume)
{
    if (volume == masterVolume)
        return;
    masterVolume = volume;
    // The new master volume is already stored and takes effect when the mute ends.
    if (muted)
        return;
    for (const auto& entry : channels)
        entry.second->applyVolume();
}

void CSoundManager::setFinishCallback(unsigned channel, std::function<void()> callback)
{
    CSoundObject* object = findChannel(channel);
    if (!object)
        return;
    // Calling an empty std::function throws, so an empty callback means clearing instead.
    if (!callback) {
        object->getPlayer()->clearFinishCallback();
        return;
    }
    object->getPlayer()->setFinishCallback([callback = std::move(callback)]() {
        // Checked when the sound finishes, not when the callback is set: during a walk it is
        // queued, otherwise it runs at once.
        if (polling)
            pendingCallbacks.push_back(callback);
        else
            callback();
    });
}

void CSoundManager::clearFinishCallback(unsigned channel)
{
    if (CSoundObject* object = findChannel(channel))
        object->getPlayer()->clearFinishCallback();
}

void CSoundManager::updatePlayers()
{
    // A nested call would walk the channels again and clear the flag while the outer walk still
    // needs it.
    if (polling)
        return;
    polling = true;
    for (const auto& entry : channels)
        entry.second->getPlayer()->update();
    // Cleared before the callbacks run, so that one of them may call updatePlayers again.
    polling = false;
    // Nothing of this manager is touched from here on: a callback may run a script that replaces
    // the managers.
    std::vector<std::function<void()>> callbacks;
    // Emptying the shared queue first keeps a nested updatePlayers from running these callbacks a
    // second time.
    callbacks.swap(pendingCallbacks);
    for (const auto& callback : callbacks)
        callback();
}

} // namespace quorvel
