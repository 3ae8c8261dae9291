// How the sound manager runs its volume and pan changes over time: linear integer tweens that call a
// setter as they advance and a finished callback at their end. The manager only starts and cancels
// them through this interface; CSoundFader runs them itself and is advanced once a frame with the
// other tweens, and the global tween registry can stand behind the same interface.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace quorvel {

class ISoundTweens {
public:
    virtual ~ISoundTweens() = default;
    // Starts a tween from from to to over milliseconds; answers its ID (never 0). The setter is
    // called with each new value and with to at the end, then finished (when given) once.
    virtual unsigned start(int from, int to, int milliseconds, std::function<void(int)> setter,
                           std::function<void()> finished) = 0;
    // Stops a tween without a last value and without its finished callback; unknown IDs are ignored.
    virtual void cancel(unsigned id) = 0;
    virtual bool isRunning(unsigned id) const = 0;
};

// Linear integer tweens timed by the engine's millisecond clock.
class CSoundFader : public ISoundTweens {
public:
    unsigned start(int from, int to, int milliseconds, std::function<void(int)> setter,
                   std::function<void()> finished) override;
    void cancel(unsigned id) override;
    bool isRunning(unsigned id) const override { return tweens.count(id) != 0; }

    // Advances every tween to now; setters and callbacks may start and cancel tweens.
    void update(uint32_t now);
    size_t getCount() const { return tweens.size(); }
    // Drops every tween without calling anything.
    void clear() { tweens.clear(); }

private:
    struct Tween {
        int from;
        int to;
        uint32_t start;
        uint32_t duration;
        std::function<void(int)> setter;
        std::function<void()> finished;
    };
    std::map<unsigned, Tween> tweens;
    unsigned nextId = 1;
};

// The tweens the sound managers use: the one given to setSoundTweens, else a process-wide CSoundFader.
ISoundTweens& soundTweens();
CSoundFader& soundFader();
void setSoundTweens(ISoundTweens* tweens);

} // namespace quorvel
