#include "display/TweenRegistry.h"

#include <memory>
#include <unordered_map>
#include <utility>

namespace quorvel {

namespace {

using TweenMap = std::unordered_map<unsigned, std::unique_ptr<ITween>>;

struct SRegistry {
    TweenMap tweens; // the running tweens
    TweenMap pending; // registered during a pass, moved into tweens after it
    unsigned nextId = 1;
    bool updating = false; // true while updateTweens walks tweens
    bool clearRequested = false; // clearTweens ran inside a pass
};

SRegistry& registry()
{
    static SRegistry instance;
    return instance;
}

ITween* lookUp(unsigned id)
{
    SRegistry& r = registry();
    auto found = r.tweens.find(id);
    if (found != r.tweens.end())
        return found->second.get();
    found = r.pending.find(id);
    if (found != r.pending.end())
        return found->second.get();
    return nullptr;
}

} // namespace

unsigned registerTween(ITween* tween)
{
    if (!tween)
        return 0;
    SRegistry& r = registry();
    unsigned id = r.nextId++;
    // 0 means "no tween" to every caller; the counter skips it when it wraps.
    if (r.nextId == 0)
        r.nextId = 1;
    (r.updating ? r.pending : r.tweens)[id].reset(tween);
    return id;
}

void cancelTween(unsigned id)
{
    if (ITween* tween = lookUp(id))
        tween->cancel();
}

void finishTween(unsigned id)
{
    if (ITween* tween = lookUp(id))
        tween->finish();
}

ITween* findTween(unsigned id)
{
    return lookUp(id);
}

void updateTweens(unsigned now)
{
    SRegistry& r = registry();
    if (r.updating)
        return; // a pass run from a setter or callback of the pass itself
    r.updating = true;
    // Setters and callbacks may register (into pending), cancel, finish or look up tweens; none of
    // that changes the map walked here.
    for (auto it = r.tweens.begin(); it != r.tweens.end();) {
        if (it->second->update(now))
            it = r.tweens.erase(it);
        else
            ++it;
    }
    r.updating = false;
    if (r.clearRequested) {
        r.clearRequested = false;
        r.tweens.clear();
    }
    for (auto& [id, tween] : r.pending)
        r.tweens[id] = std::move(tween);
    r.pending.clear();
}

void clearTweens()
{
    SRegistry& r = registry();
    if (r.updating) {
        // A tween's setter or callback is running: nothing may be destroyed under it. Every tween
        // stops now and goes at the end of the pass; tweens registered after this call stay.
        for (auto& [id, tween] : r.tweens)
            tween->cancel();
        r.clearRequested = true;
        TweenMap pending = std::move(r.pending);
        r.pending.clear();
        return;
    }
    // Moved out first, so that a tween's destructor that reaches the registry finds it consistent.
    TweenMap tweens = std::move(r.tweens);
    TweenMap pending = std::move(r.pending);
    r.tweens.clear();
    r.pending.clear();
}

} // namespace quorvel
