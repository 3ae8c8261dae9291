#include "live2d/JsonLive2dRuntime.h"

#include "live2d/Live2dAllocator.h"
#include "live2d/Live2dJson.h"
#include "live2d/Live2dMotionJson.h"
#include "live2d/Live2dSettingsJson.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

namespace quorvel {

using live2dJson::Json;

namespace {

float easeSine(float t)
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    return 0.5f - 0.5f * std::cos(t * 3.14159265f);
}

// Parameters by id, made at their first use with the value 0 (the model file that would list
// them with their defaults and ranges is not readable here).
class CJsonModel final : public ILive2dRuntime::IModel {
public:
    CJsonModel(CLive2dAllocator& allocator_, void* modelBytes_)
        : allocator(allocator_)
        , modelBytes(modelBytes_)
    {
    }
    ~CJsonModel() override { allocator.deallocateAligned(modelBytes); }
    CJsonModel(const CJsonModel&) = delete;
    CJsonModel& operator=(const CJsonModel&) = delete;

    float getParameter(const std::string& id) const override
    {
        auto it = parameters.find(id);
        return it == parameters.end() ? 0.0f : it->second;
    }
    void setParameter(const std::string& id, float target, float weight) override
    {
        float& value = parameters[id];
        value += (target - value) * weight;
    }
    void addParameter(const std::string& id, float delta, float weight) override { parameters[id] += delta * weight; }
    void multiplyParameter(const std::string& id, float factor, float weight) override
    {
        parameters[id] *= 1.0f + (factor - 1.0f) * weight;
    }
    float getPartOpacity(const std::string& id) const override
    {
        auto it = partOpacities.find(id);
        return it == partOpacities.end() ? 1.0f : it->second;
    }
    void setPartOpacity(const std::string& id, float opacity) override { partOpacities[id] = opacity; }
    void saveParameters() override { savedParameters = parameters; }
    void loadParameters() override { parameters = savedParameters; }
    TCanvasInfo getCanvasInfo() const override { return { 0, 0, 1 }; }
    // No mesh to deform.
    void update() override { }

private:
    CLive2dAllocator& allocator;
    void* modelBytes; // aligned as a runtime wants its model memory
    std::map<std::string, float> parameters;
    std::map<std::string, float> savedParameters;
    std::map<std::string, float> partOpacities;
};

// An expression: parameter values blended onto the model for as long as it plays.
class CJsonExpression final : public ILive2dRuntime::IMotion {
public:
    enum BLEND { BLEND_ADD, BLEND_MULTIPLY, BLEND_OVERWRITE };
    struct TParameter {
        std::string id;
        float value = 0;
        int blend = BLEND_ADD;
    };

    static std::unique_ptr<CJsonExpression> parse(const ILive2dRuntime::Bytes& bytes, std::string& error)
    {
        Json root;
        if (!live2dJson::parseObject(bytes, root, error))
            return nullptr;
        auto expression = std::make_unique<CJsonExpression>();
        if (!live2dJson::getNumber(root, "FadeInTime", expression->fadeIn, error)
            || !live2dJson::getNumber(root, "FadeOutTime", expression->fadeOut, error))
            return nullptr;
        const Json* list = nullptr;
        if (!live2dJson::getArray(root, "Parameters", list, error))
            return nullptr;
        if (list) {
            for (const Json& item : *list) {
                TParameter parameter;
                std::string blend = "Add";
                if (!item.is_object()) {
                    error = "an expression parameter is not an object";
                    return nullptr;
                }
                if (!live2dJson::getString(item, "Id", parameter.id, error)
                    || !live2dJson::getNumber(item, "Value", parameter.value, error)
                    || !live2dJson::getString(item, "Blend", blend, error))
                    return nullptr;
                if (blend == "Multiply")
                    parameter.blend = BLEND_MULTIPLY;
                else if (blend == "Overwrite")
                    parameter.blend = BLEND_OVERWRITE;
                else if (blend != "Add") {
                    error = "unknown blend \"" + blend + "\"";
                    return nullptr;
                }
                expression->parameters.push_back(std::move(parameter));
            }
        }
        return expression;
    }

    float getDuration() const override { return -1; }
    bool isLoop() const override { return true; }
    void setLoop(bool) override { }
    float getFadeInSeconds() const override { return fadeIn; }
    float getFadeOutSeconds() const override { return fadeOut; }
    void setFadeInSeconds(float seconds) override { fadeIn = seconds; }
    void setFadeOutSeconds(float seconds) override { fadeOut = seconds; }
    void setStartOffset(float) override { }
    float getStartOffset() const override { return 0; }
    void setCurveFades(float, float) override { }
    void setEffectIds(const std::vector<std::string>&, const std::vector<std::string>&) override { }
    void apply(ILive2dRuntime::IModel& model, float, float weight) override
    {
        for (const TParameter& p : parameters) {
            if (p.blend == BLEND_ADD)
                model.addParameter(p.id, p.value, weight);
            else if (p.blend == BLEND_MULTIPLY)
                model.multiplyParameter(p.id, p.value, weight);
            else
                model.setParameter(p.id, p.value, weight);
        }
    }

private:
    float fadeIn = 1;
    float fadeOut = 1;
    std::vector<TParameter> parameters;
};

class CJsonPhysics final : public ILive2dRuntime::IPhysics {
public:
    void evaluate(ILive2dRuntime::IModel&, float) override { }
};

// Groups of alternative parts (an arm raised or lowered): the part whose parameter of the same id
// is set shows, fading in over the fade time while the others fade out; linked parts follow.
class CJsonPose final : public ILive2dRuntime::IPose {
public:
    struct TPart {
        std::string id;
        std::vector<std::string> links;
    };

    CJsonPose(std::vector<std::vector<TPart>> groups_, float fadeSeconds_)
        : groups(std::move(groups_))
        , fadeSeconds(fadeSeconds_)
        , visible(groups.size(), 0)
    {
    }

    void update(ILive2dRuntime::IModel& model, float seconds) override
    {
        for (size_t g = 0; g < groups.size(); ++g) {
            const std::vector<TPart>& parts = groups[g];
            if (parts.empty())
                continue;
            if (!started) {
                // The first part of each group shows at once.
                for (size_t i = 0; i < parts.size(); ++i)
                    model.setPartOpacity(parts[i].id, i == 0 ? 1.0f : 0.0f);
            }
            for (size_t i = 0; i < parts.size(); ++i) {
                if (model.getParameter(parts[i].id) > 0.001f) {
                    visible[g] = i;
                    break;
                }
            }
            const std::string& shown = parts[visible[g]].id;
            const float opacity = fadeSeconds <= 0
                ? 1.0f
                : std::min(1.0f, model.getPartOpacity(shown) + std::max(0.0f, seconds) / fadeSeconds);
            model.setPartOpacity(shown, opacity);
            for (size_t i = 0; i < parts.size(); ++i) {
                if (i != visible[g])
                    model.setPartOpacity(parts[i].id, std::min(model.getPartOpacity(parts[i].id), 1.0f - opacity));
            }
            for (const TPart& part : parts) {
                for (const std::string& link : part.links)
                    model.setPartOpacity(link, model.getPartOpacity(part.id));
            }
        }
        started = true;
    }

private:
    std::vector<std::vector<TPart>> groups;
    float fadeSeconds;
    std::vector<size_t> visible; // per group
    bool started = false;
};

class CJsonUserData final : public ILive2dRuntime::IUserData {
public:
    struct TEntry {
        std::string target;
        std::string id;
        std::string value;
    };
    std::vector<TEntry> entries;
};

// Checks that each element of the array at key is an object whose string keys hold strings.
bool checkObjects(const Json& parent, const char* key, std::initializer_list<const char*> stringKeys, std::string& error)
{
    const Json* list = nullptr;
    if (!live2dJson::getArray(parent, key, list, error))
        return false;
    if (!list)
        return true;
    for (const Json& item : *list) {
        if (!item.is_object()) {
            error = std::string("an element of \"") + key + "\" is not an object";
            return false;
        }
        for (const char* stringKey : stringKeys) {
            std::string ignored;
            if (!live2dJson::getString(item, stringKey, ignored, error))
                return false;
        }
    }
    return true;
}

class CJsonMotionManager final : public ILive2dRuntime::IMotionManager {
public:
    bool isFinished() const override { return entries.empty(); }
    int getCurrentPriority() const override { return currentPriority; }
    int getReservedPriority() const override { return reservedPriority; }
    void setCurrentPriority(int priority) override { currentPriority = priority; }
    void setReservedPriority(int priority) override { reservedPriority = priority; }

    void startMotionPriority(ILive2dRuntime::IMotion* motion, int priority) override
    {
        if (priority == reservedPriority)
            reservedPriority = 0;
        currentPriority = priority;
        if (!motion)
            return;
        // What runs gives way: it fades out from now over its own fade-out time.
        for (TEntry& entry : entries) {
            if (entry.fadingOut)
                continue;
            entry.fadingOut = true;
            const float end = userSeconds + std::max(0.0f, entry.motion->getFadeOutSeconds());
            if (entry.endSeconds < 0 || end < entry.endSeconds)
                entry.endSeconds = end;
        }
        entries.push_back({ motion });
    }

    void stopAllMotions() override { entries.clear(); }

    bool update(ILive2dRuntime::IModel& model, float seconds) override
    {
        userSeconds += seconds;
        bool applied = false;
        for (size_t i = 0; i < entries.size();) {
            TEntry& entry = entries[i];
            ILive2dRuntime::IMotion& motion = *entry.motion;
            if (entry.startSeconds < 0) {
                entry.startSeconds = userSeconds;
                const float duration = motion.getDuration();
                if (!motion.isLoop() && duration >= 0 && entry.endSeconds < 0)
                    entry.endSeconds = userSeconds + std::max(0.0f, duration - motion.getStartOffset());
            }
            const float fadeIn = motion.getFadeInSeconds();
            const float fadeOut = motion.getFadeOutSeconds();
            float weight = fadeIn <= 0 ? 1.0f : easeSine((userSeconds - entry.startSeconds) / fadeIn);
            if (entry.endSeconds >= 0 && fadeOut > 0)
                weight *= easeSine((entry.endSeconds - userSeconds) / fadeOut);
            // A motion that ended between two updates still shows its last frame (its curves hold
            // their final values), unless it was fading out.
            motion.apply(model, userSeconds - entry.startSeconds + motion.getStartOffset(), weight);
            applied = true;
            if (entry.endSeconds >= 0 && userSeconds >= entry.endSeconds)
                entries.erase(entries.begin() + static_cast<long>(i));
            else
                ++i;
        }
        return applied;
    }

private:
    struct TEntry {
        ILive2dRuntime::IMotion* motion = nullptr;
        float startSeconds = -1; // set by the first update after the start
        float endSeconds = -1; // < 0: plays until stopped
        bool fadingOut = false;
    };
    std::vector<TEntry> entries;
    float userSeconds = 0;
    int currentPriority = 0;
    int reservedPriority = 0;
};

// Closes and opens the eyes now and then: a pause of one to seven seconds, 0.1 s closing, 0.05 s
// closed, 0.15 s opening.
class CJsonEyeBlink final : public ILive2dRuntime::IEyeBlink {
public:
    explicit CJsonEyeBlink(std::vector<std::string> ids_)
        : ids(std::move(ids_))
    {
    }

    void update(ILive2dRuntime::IModel& model, float seconds) override
    {
        time += seconds;
        float value = 1;
        switch (state) {
        case STATE_FIRST:
            nextBlink = time + pause();
            state = STATE_INTERVAL;
            break;
        case STATE_INTERVAL:
            if (time >= nextBlink) {
                state = STATE_CLOSING;
                stateStart = time;
            }
            break;
        case STATE_CLOSING: {
            const float t = (time - stateStart) / 0.1f;
            value = 1 - std::min(t, 1.0f);
            if (t >= 1) {
                state = STATE_CLOSED;
                stateStart = time;
            }
            break;
        }
        case STATE_CLOSED:
            value = 0;
            if ((time - stateStart) / 0.05f >= 1) {
                state = STATE_OPENING;
                stateStart = time;
            }
            break;
        case STATE_OPENING: {
            const float t = (time - stateStart) / 0.15f;
            value = std::min(t, 1.0f);
            if (t >= 1) {
                state = STATE_INTERVAL;
                nextBlink = time + pause();
            }
            break;
        }
        }
        for (const std::string& id : ids)
            model.setParameter(id, value, 1);
    }

private:
    enum STATE { STATE_FIRST, STATE_INTERVAL, STATE_CLOSING, STATE_CLOSED, STATE_OPENING };
    float pause() { return 1.0f + static_cast<float>(random() % 6000) / 1000.0f; }

    std::vector<std::string> ids;
    std::minstd_rand random { 20 };
    int state = STATE_FIRST;
    float time = 0;
    float stateStart = 0;
    float nextBlink = 0;
};

// Takes the textures and the matrix a frame needs; the mesh itself is not drawn.
class CJsonRenderer final : public ILive2dRuntime::IRenderer {
public:
    void bindTexture(int index, ISurface* texture) override
    {
        if (index < 0)
            return;
        if (textures.size() <= static_cast<size_t>(index))
            textures.resize(static_cast<size_t>(index) + 1);
        textures[static_cast<size_t>(index)] = texture;
    }
    void startFrame(int width, int height) override
    {
        frameWidth = width;
        frameHeight = height;
    }
    void setMvpMatrix(const float (&matrix)[16]) override { std::memcpy(mvp, matrix, sizeof(mvp)); }
    bool holdsModel() const override { return true; }
    void draw() override { }

private:
    std::vector<ISurface*> textures;
    int frameWidth = 0;
    int frameHeight = 0;
    float mvp[16] = {};
};

} // namespace

bool CJsonLive2dRuntime::startUp(CLive2dAllocator* allocator_, LogFunction log_)
{
    allocator = allocator_ ? allocator_ : &live2dAllocator();
    logFunction = log_;
    started = true;
    log("Live2D runtime started: models are read from their JSON files; the mesh is not drawn");
    return false;
}

void CJsonLive2dRuntime::dispose()
{
    started = false;
}

void CJsonLive2dRuntime::log(const std::string& message) const
{
    if (logFunction)
        logFunction(message.c_str());
}

std::unique_ptr<ILive2dRuntime::ISettings> CJsonLive2dRuntime::loadSettings(const Bytes& bytes)
{
    std::string error;
    auto settings = CLive2dSettingsJson::parse(bytes, error);
    if (!settings)
        log("model settings: " + error);
    return settings;
}

std::unique_ptr<ILive2dRuntime::IModel> CJsonLive2dRuntime::loadModel(const Bytes& bytes)
{
    if (bytes.empty()) {
        log("model file: empty");
        return nullptr;
    }
    CLive2dAllocator& memory = allocator ? *allocator : live2dAllocator();
    // Runtimes want model memory on 64-byte boundaries; the bytes are kept as such a runtime would.
    void* copy = memory.allocateAligned(bytes.size(), 64);
    if (!copy) {
        log("model file: out of memory");
        return nullptr;
    }
    std::memcpy(copy, bytes.data(), bytes.size());
    return std::make_unique<CJsonModel>(memory, copy);
}

std::unique_ptr<ILive2dRuntime::IMotion> CJsonLive2dRuntime::loadExpression(const Bytes& bytes, const std::string& name)
{
    std::string error;
    auto expression = CJsonExpression::parse(bytes, error);
    if (!expression)
        log("expression " + name + ": " + error);
    return expression;
}

std::unique_ptr<ILive2dRuntime::IMotion> CJsonLive2dRuntime::loadMotion(const Bytes& bytes, const std::string& name)
{
    std::string error;
    auto motion = CLive2dMotionJson::parse(bytes, error);
    if (!motion)
        log("motion " + name + ": " + error);
    return motion;
}

std::unique_ptr<ILive2dRuntime::IPhysics> CJsonLive2dRuntime::loadPhysics(const Bytes& bytes)
{
    std::string error;
    Json root;
    const Json* settings = nullptr;
    bool ok = live2dJson::parseObject(bytes, root, error) && live2dJson::getArray(root, "PhysicsSettings", settings, error);
    if (ok && settings) {
        for (const Json& item : *settings) {
            if (!item.is_object()) {
                error = "a physics setting is not an object";
                ok = false;
                break;
            }
            if (!checkObjects(item, "Input", {}, error) || !checkObjects(item, "Output", {}, error)
                || !checkObjects(item, "Vertices", {}, error)) {
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        log("physics: " + error);
        return nullptr;
    }
    return std::make_unique<CJsonPhysics>();
}

std::unique_ptr<ILive2dRuntime::IPose> CJsonLive2dRuntime::loadPose(const Bytes& bytes)
{
    std::string error;
    Json root;
    const Json* groups = nullptr;
    float fadeSeconds = 0.5f; // a pose file without a fade time
    std::vector<std::vector<CJsonPose::TPart>> parts;
    bool ok = live2dJson::parseObject(bytes, root, error) && live2dJson::getNumber(root, "FadeInTime", fadeSeconds, error)
        && live2dJson::getArray(root, "Groups", groups, error);
    if (ok && groups) {
        for (const Json& group : *groups) {
            if (!group.is_array()) {
                error = "a pose group is not an array";
                ok = false;
                break;
            }
            parts.emplace_back();
            for (const Json& item : group) {
                CJsonPose::TPart part;
                if (!item.is_object() || !live2dJson::getString(item, "Id", part.id, error)
                    || !live2dJson::getStringArray(item, "Link", part.links, error)) {
                    if (error.empty())
                        error = "a pose part is not an object";
                    ok = false;
                    break;
                }
                parts.back().push_back(std::move(part));
            }
            if (!ok)
                break;
        }
    }
    if (!ok) {
        log("pose: " + error);
        return nullptr;
    }
    return std::make_unique<CJsonPose>(std::move(parts), fadeSeconds);
}

std::unique_ptr<ILive2dRuntime::IUserData> CJsonLive2dRuntime::loadUserData(const Bytes& bytes)
{
    std::string error;
    Json root;
    const Json* list = nullptr;
    auto userData = std::make_unique<CJsonUserData>();
    bool ok = live2dJson::parseObject(bytes, root, error) && live2dJson::getArray(root, "UserData", list, error);
    if (ok && list) {
        for (const Json& item : *list) {
            CJsonUserData::TEntry entry;
            if (!item.is_object() || !live2dJson::getString(item, "Target", entry.target, error)
                || !live2dJson::getString(item, "Id", entry.id, error)
                || !live2dJson::getString(item, "Value", entry.value, error)) {
                if (error.empty())
                    error = "a user-data entry is not an object";
                ok = false;
                break;
            }
            userData->entries.push_back(std::move(entry));
        }
    }
    if (!ok) {
        log("user data: " + error);
        return nullptr;
    }
    return userData;
}

std::unique_ptr<ILive2dRuntime::IMotionManager> CJsonLive2dRuntime::createMotionManager()
{
    return std::make_unique<CJsonMotionManager>();
}

std::unique_ptr<ILive2dRuntime::IEyeBlink> CJsonLive2dRuntime::createEyeBlink(const ISettings& settings)
{
    return std::make_unique<CJsonEyeBlink>(settings.getEyeBlinkParameterIds());
}

std::unique_ptr<ILive2dRuntime::IRenderer> CJsonLive2dRuntime::createRenderer(IModel&)
{
    return std::make_unique<CJsonRenderer>();
}

} // namespace quorvel
