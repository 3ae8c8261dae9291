#include "shell/sound/SoundTweens.h"

#include "core/Time.h"

#include <vector>

namespace quorvel {

namespace {

ISoundTweens* installedTweens = nullptr;

} // namespace

unsigned CSoundFader::start(int from, int to, int milliseconds, std::function<void(int)> setter,
                            std::function<void()> finished)
{
    // IDs wrap after four billion tweens; 0 stays free to mean "none", and a live ID is never handed out twice.
    while (nextId == 0 || tweens.count(nextId))
        ++nextId;
    const unsigned id = nextId++;
    const uint32_t duration = milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0;
    tweens[id] = Tween { from, to, getMilliseconds(), duration, std::move(setter), std::move(finished) };
    return id;
}

void CSoundFader::cancel(unsigned id)
{
    tweens.erase(id);
}

void CSoundFader::update(uint32_t now)
{
    std::vector<unsigned> ids;
    ids.reserve(tweens.size());
    for (const auto& entry : tweens)
        ids.push_back(entry.first);
    for (unsigned id : ids) {
        auto found = tweens.find(id);
        // Cancelled by a setter or callback earlier in this pass.
        if (found == tweens.end())
            continue;
        Tween& tween = found->second;
        // Signed difference: the clock wraps.
        const int32_t elapsed = static_cast<int32_t>(now - tween.start);
        // A zero-length tween ends at the next update. A frame time read before the tween started
        // (a little behind the clock) leaves it at its start value.
        if (tween.duration == 0 || (elapsed >= 0 && static_cast<uint32_t>(elapsed) >= tween.duration)) {
            Tween ended = std::move(tween);
            tweens.erase(found);
            if (ended.setter)
                ended.setter(ended.to);
            if (ended.finished)
                ended.finished();
            continue;
        }
        const int64_t span = static_cast<int64_t>(tween.to) - tween.from;
        const int64_t done = elapsed > 0 ? elapsed : 0;
        const int value = static_cast<int>(tween.from + span * done / static_cast<int64_t>(tween.duration));
        // A copy: the setter may cancel its own tween.
        const std::function<void(int)> setter = tween.setter;
        if (setter)
            setter(value);
    }
}

CSoundFader& soundFader()
{
    static CSoundFader fader;
    return fader;
}

ISoundTweens& soundTweens()
{
    return installedTweens ? *installedTweens : soundFader();
}

void setSoundTweens(ISoundTweens* tweens)
{
    installedTweens = tweens;
}

} // namespace quorvel
