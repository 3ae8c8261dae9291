/*
 * Adapts the sound subsystem's CSoundManager to the interface the engine uses, and builds such
 * managers. Calls pass straight through to the wrapped manager, which owns the channels; the
 * adapter keeps no state of its own. What it adds is the conversion of unsigned durations to int
 * and an answer for the start time of a missing channel. The wrapped manager must not be null,
 * since the methods use it unchecked.
 */
#include "shell/sound/EngineSoundManager.h"

#include "shell/sound/SoundLoaders.h"
#include "shell/sound/SoundManager.h"
#include "shell/sound/SoundPlayerFactory.h"

#include <algorithm>
#include <climits>

namespace quorvel {

CEngineSoundManager::CEngineSoundManager(std::shared_ptr<CSoundManager> manager_)
    : manager(std::move(manager_))
{
}

void CEngineSoundManager::updatePlayers()
{
    manager->updatePlayers();
}

void CEngineSoundManager::setMasterVolume(int volume)
{
    manager->setMasterVolume(volume);
}

void CEngineSoundManager::setMute(bool mute)
{
    manager->setMute(mute);
}

bool CEngineSoundManager::hasChannel(uint32_t channel)
{
    // A stopped channel still counts while it is listed: one that ended or faded out stays until a
    // load reclaims it, while a stop without fade removes it at once.
    return manager->findChannel(channel) != nullptr;
}

int CEngineSoundManager::getPlayState(uint32_t channel)
{
    return manager->getPlayState(channel);
}

uint32_t CEngineSoundManager::getStartTime(uint32_t channel)
{
    const CSoundManager::CSoundObject* object = manager->findChannel(channel);
    // A missing channel answers 0.
    return object ? object->getPlayer()->getStartTime() : 0;
}

int CEngineSoundManager::getVolume(uint32_t channel, int key)
{
    return manager->getVolumeFactor(channel, key);
}

void CEngineSoundManager::setVolume(uint32_t channel, int key, int volume, uint32_t milliseconds)
{
    // Capped before the cast, or a duration above INT_MAX would turn negative: 3000000000 becomes
    // 2147483647.
    manager->setVolume(channel, key, volume, static_cast<int>(std::min<uint32_t>(milliseconds, INT_MAX)));
}

int CEngineSoundManager::getPan(uint32_t channel)
{
    return manager->getPan(channel);
}

void CEngineSoundManager::setFinishCallback(uint32_t channel, std::function<void()> callback)
{
    manager->setFinishCallback(channel, std::move(callback));
}

void CEngineSoundManager::clearFinishCallback(uint32_t channel)
{
    manager->clearFinishCallback(channel);
}

bool CEngineSoundManager::hasDevice()
{
    return manager->hasDevice();
}

bool CEngineSoundManager::isHeard()
{
    return manager->isHeard();
}

uint32_t CEngineSoundManager::load(const std::string& file, int bufferMilliseconds)
{
    // Answers 0 on failure. Loading also drops the stopped channels of every manager, so a loaded
    // channel must be played before the next load.
    return manager->load(file.c_str(), bufferMilliseconds);
}

void CEngineSoundManager::play(uint32_t channel, int fadeMilliseconds, bool loop)
{
    // A player that cannot start leaves its channel stopped, which the play state shows.
    manager->play(channel, fadeMilliseconds, loop);
}

void CEngineSoundManager::stop(uint32_t channel, int fadeMilliseconds)
{
    manager->stop(channel, fadeMilliseconds);
}

void CEngineSoundManager::setPan(uint32_t channel, int pan, uint32_t milliseconds)
{
    manager->setPan(channel, pan, static_cast<int>(std::min<uint32_t>(milliseconds, INT_MAX)));
}

CEngineSoundFactory::CEngineSoundFactory(void* window_, std::shared_ptr<CFileFactory> fileFactory_)
    : window(window_)
    , fileFactory(std::move(fileFactory_))
{
}

std::shared_ptr<ISoundManager> CEngineSoundFactory::createManager()
{
    // Each call makes a separate channel table, player factory and loader chain; only the window
    // and the file factory are shared between the managers.
    auto manager = std::make_shared<CSoundManager>(std::make_shared<CSoundPlayerFactory>(window),
                                                   CSoundLoaders::forGameSounds(fileFactory));
    return std::make_shared<CEngineSoundManager>(manager);
}

} // namespace quorvel
