/*
 * Turns the bytes of a model's files into objects behind the runtime interface; a refused file
 * gives null and a logged reason. Settings, expressions, motions and poses go to parser classes
 * whose error is passed on to the log, while physics and user data are checked here. The model
 * object is the shared state: expressions and eye blink change its parameters by id, and the
 * values stay until something writes them again. startUp sets the allocator and log function that
 * the loaders use, and each model keeps a reference to the allocator its bytes came from.
 */
#include "live2d/JsonLive2dRuntime.h"

#include "live2d/Live2dAllocator.h"
#include "live2d/Live2dExpressionJson.h"
#include "live2d/Live2dEyeBlink.h"
#include "live2d/Live2dJson.h"
#include "live2d/Live2dMotionJson.h"
#include "live2d/Live2dMotionManager.h"
#include "live2d/Live2dPoseJson.h"
#include "live2d/Live2dSettingsJson.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace quorvel {

using live2dJson::Json;

namespace {

// Parameters by id, made at their first use with the value 0 (the model file that would list
// them with their defaults and ranges is not readable here).
class CJsonModel final : public ILive2dRuntime::IModel {
public:
    // Takes ownership of modelBytes, which must come from allocateAligned of this same allocator
    // because the destructor gives it back there. The allocator is held by reference and has to
    // outlive the model.
    CJsonModel(CLive2dAllocator& allocator_, void* modelBytes_)
        : allocator(allocator_)
        , modelBytes(modelBytes_)
    {
    }
    ~CJsonModel() override { allocator.deallocateAligned(modelBytes); }
    // A copy would hold the same modelBytes pointer, and the block would be freed twice.
    CJsonModel(const CJsonModel&) = delete;
    CJsonModel& operator=(const CJsonModel&) = delete;

    float getParameter(const std::string& id) const override
    {
        // Looks up with find, not operator[], so that reading an unknown id gives 0 without making
        // an entry.
        auto it = parameters.find(id);
        return it == parameters.end() ? 0.0f : it->second;
    }
    void setParameter(const std::string& id, float target, float weight) override
    {
        // An unknown id is made with 0 first and then blended. With value 2, target 10 and weight
        // 0.25 the result is 2 + 8 x 0.25 = 4.
        float& value = parameters[id];
        value += (target - value) * weight;
    }
    void addParameter(const std::string& id, float delta, float weight) override { parameters[id] += delta * weight; }
    void multiplyParameter(const std::string& id, float factor, float weight) override
    {
        // The weight fades the factor towards 1, not towards 0: factor 0.5 at weight 0.5 scales by
        // 0.75, and weight 0 changes nothing. A parameter first met here is 0 and stays 0.
        parameters[id] *= 1.0f + (factor - 1.0f) * weight;
    }
    float getPartOpacity(const std::string& id) const override
    {
        // A part that was never written counts as fully opaque, unlike a parameter, which starts
        // at 0.
        auto it = partOpacities.find(id);
        return it == partOpacities.end() ? 1.0f : it->second;
    }
    void setPartOpacity(const std::string& id, float opacity) override { partOpacities[id] = opacity; }
    void saveParameters() override { savedParameters = parameters; }
    // Replaces the whole map: a parameter made after the last save disappears and reads 0 again,
    // and loading before the first save clears them all. Part opacities are neither saved nor
    // restored.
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


// Keeps nothing of the file; a non-null object tells the caller that the physics file passed the
// checks in loadPhysics.
class CJsonPhysics final : public ILive2dRuntime::IPhysics {
public:
    void evaluate(ILive2dRuntime::IModel&, float) override { }
};


class CJsonUserData final : public ILive2dRuntime::IUserData {
public:
    // A key that is absent from the file leaves its string empty, since getString writes only when
    // it finds a value.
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
    // getArray reports a missing or null key as success with a null list, so an absent array
    // passes.
    if (!list)
        return true;
    for (const Json& item : *list) {
        if (!item.is_object()) {
            error = std::string("an element of \"") + key + "\" is not an object";
            return false;
        }
        for (const char* stringKey : stringKeys) {
            // The value itself is not needed, only whether getString accepts its kind. An absent
            // key passes too.
            std::string ignored;
            if (!live2dJson::getString(item, stringKey, ignored, error))
                return false;
        }
    }
    return true;
}



// Takes the textures and the matrix a frame needs; the mesh itself is not drawn.
class CJsonRenderer final : public ILive2dRuntime::IRenderer {
public:
    // Textures may arrive in any order: index 3 on an empty list grows it to four slots, with 0 to
    // 2 null until they are bound. A negative index is ignored, as the cast to size_t would make
    // it huge. The pointers are not owned.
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

// False is the answer for success: CLive2dFramework::acquire takes true as a failed start. The log
// function is stored before the first message, so that message already reaches it.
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
    // Before startUp there is no allocator yet, so the process-wide one serves. The model is given
    // the same one that made the block, which keeps allocation and release paired.
    CLive2dAllocator& memory = allocator ? *allocator : live2dAllocator();
    // Runtimes want model memory on 64-byte boundaries; the bytes are kept as such a runtime would.
    void* copy = memory.allocateAligned(bytes.size(), 64);
    if (!copy) {
        log("model file: out of memory");
        return nullptr;
    }
    std::memcpy(copy, bytes.data(), bytes.size());
    // From here the model owns the copy and the caller may drop its bytes.
    return std::make_unique<CJsonModel>(memory, copy);
}

std::unique_ptr<ILive2dRuntime::IMotion> CJsonLive2dRuntime::loadExpression(const Bytes& bytes, const std::string& name)
{
    std::string error;
    auto expression = CLive2dExpressionJson::parse(bytes, error);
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
    // The order matters: getArray needs the object that parseObject has accepted. A file without
    // "PhysicsSettings" still passes, with settings left null.
    bool ok = live2dJson::parseObject(bytes, root, error) && live2dJson::getArray(root, "PhysicsSettings", settings, error);
    if (ok && settings) {
        for (const Json& item : *settings) {
            if (!item.is_object()) {
                error = "a physics setting is not an object";
                ok = false;
                break;
            }
            // The empty key lists mean that only the elements' being objects is checked. The first
            // failing call leaves its message in error, and the later ones are skipped.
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
    auto pose = CLive2dPoseJson::parse(bytes, error);
    if (!pose)
        log("pose: " + error);
    return pose;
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
                // getString fills error when it fails, so an error still empty here means that the
                // is_object test was the one that failed.
                if (error.empty())
                    error = "a user-data entry is not an object";
                ok = false;
                break;
            }
            userData->entries.push_back(std::move(entry));
        }
    }
    // One bad entry refuses the whole file; the entries collected before it are dropped with
    // userData.
    if (!ok) {
        log("user data: " + error);
        return nullptr;
    }
    return userData;
}

std::unique_ptr<ILive2dRuntime::IMotionManager> CJsonLive2dRuntime::createMotionManager()
{
    return std::make_unique<CLive2dMotionManager>();
}

std::unique_ptr<ILive2dRuntime::IEyeBlink> CJsonLive2dRuntime::createEyeBlink(const ISettings& settings)
{
    // The constructor takes the ids by value, so the eye blink has its own copy and does not need
    // the settings afterwards.
    return std::make_unique<CLive2dEyeBlink>(settings.getEyeBlinkParameterIds());
}

std::unique_ptr<ILive2dRuntime::IRenderer> CJsonLive2dRuntime::createRenderer(IModel&)
{
    // The model argument is not kept, so this renderer does not depend on the model's lifetime.
    return std::make_unique<CJsonRenderer>();
}

} // namespace quorvel
