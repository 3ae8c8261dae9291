// The engine's sound managers (music and effects) on the sound subsystem's manager, and the factory
// that makes them with the Ogg Vorbis and WAV loaders.
#pragma once

#include "engine/ISoundManager.h"

#include <memory>

namespace quorvel {

class CFileFactory;
class CSoundManager;

class CEngineSoundManager : public ISoundManager {
public:
    explicit CEngineSoundManager(std::shared_ptr<CSoundManager> manager);
    void updatePlayers() override;
    void setMasterVolume(int volume) override;
    void setMute(bool mute) override;
    bool hasChannel(uint32_t channel) override;
    int getPlayState(uint32_t channel) override;
    uint32_t getStartTime(uint32_t channel) override;
    int getVolume(uint32_t channel, int key) override;
    void setVolume(uint32_t channel, int key, int volume, uint32_t milliseconds) override;
    int getPan(uint32_t channel) override;
    void setFinishCallback(uint32_t channel, std::function<void()> callback) override;
    void clearFinishCallback(uint32_t channel) override;
    uint32_t load(const std::string& file, int bufferMilliseconds) override;
    void play(uint32_t channel, int fadeMilliseconds, bool loop) override;
    void stop(uint32_t channel, int fadeMilliseconds) override;
    void setPan(uint32_t channel, int pan, uint32_t milliseconds) override;
    bool hasDevice() override;
    bool isHeard() override;

    const std::shared_ptr<CSoundManager>& getManager() const { return manager; }

private:
    std::shared_ptr<CSoundManager> manager;
};

class CEngineSoundFactory : public ISoundManagerFactory {
public:
    // window is the game window the sound device belongs to.
    CEngineSoundFactory(void* window, std::shared_ptr<CFileFactory> fileFactory);
    std::shared_ptr<ISoundManager> createManager() override;

private:
    void* window;
    std::shared_ptr<CFileFactory> fileFactory;
};

} // namespace quorvel
