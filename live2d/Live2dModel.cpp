/*
 * Loads a Live2D model through the runtime interface and advances it frame by frame. Loading reads
 * the settings first, then each file they name from the same folder, and ends with the renderer
 * and the textures. Each update restores the saved parameters, lets the motion managers change
 * them, saves them again, and only then adds expression, physics, pose, eye blink and lip sync.
 * The motion maps own the motions, while the managers and the idle pointer merely refer to them,
 * so release must detach those before it clears the maps.
 */
#include "live2d/Live2dModel.h"

#include "core/File.h"
#include "core/FileName.h"
#include "core/Time.h"
#include "live2d/Live2dLog.h"
#include "render/ISurface.h"
#include "render/SurfaceManager.h"

#include <algorithm>

namespace quorvel {
namespace {

// The folder part of a game name (up to and including its last separator).
class CFolderOfName : public CFileName {
public:
    using CFileName::CFileName;
    std::string getFolder() const { return path.substr(0, nameStart); }
};

// Reads the whole open file; false when its size is unknown or the read comes up short.
bool readWhole(CFile& file, ILive2dRuntime::Bytes& bytes)
{
    const unsigned size = file.getSize();
    // A size of ~0u means unknown; the other limit keeps the size within the positions a file can
    // hold.
    if (size == ~0u || size > static_cast<unsigned>(CFile::maxPosition))
        return false;
    bytes.resize(size);
    // An empty file counts as read without calling read, as its buffer may have no address.
    return size == 0 || file.read(bytes.data(), size) == size;
}

// Opens folder + name with file (a closed clone of the settings file) and reads it whole. The
// runtime never sees a file that is not there, so the reason is logged here.
bool readBeside(CFile& file, const std::string& folder, const std::string& name, ILive2dRuntime::Bytes& bytes)
{
    const std::string path = folder + name;
    // open returns true on failure. An empty name is refused first, because the path would then be
    // the bare folder.
    if (name.empty() || file.open(path.c_str())) {
        live2dLog("Live2D model: cannot open \"" + path + "\"");
        return false;
    }
    const bool read = readWhole(file, bytes);
    // Closed even after a short read, because load opens the next file with the same object.
    file.close();
    if (!read)
        live2dLog("Live2D model: cannot read \"" + path + "\"");
    return read;
}

} // namespace

// Members are initialised in declaration order, so runtime is already set when the two managers
// are created from it.
CLive2dModel::CLive2dModel(std::shared_ptr<CSurfaceManager> surfaceManager_, std::shared_ptr<ILive2dRuntime> runtime_)
    : runtime(std::move(runtime_))
    , surfaceManager(std::move(surfaceManager_))
    , mainMotionManager(runtime->createMotionManager())
    , expressionManager(runtime->createMotionManager())
{
}

CLive2dModel::~CLive2dModel()
{
    // The motions are declared after the managers and so would be destroyed before them; releasing
    // here makes the managers let go first.
    release();
}

// Returns true at the first step that fails, so the order of the steps decides what a half-loaded
// model holds. The two sizes are not used.
bool CLive2dModel::load(std::shared_ptr<CFile> settingsFile, int, int, const std::string& textureSuffix)
{
    // Releasing first empties the maps, id lists and textures, so a second load does not append to
    // the first one's.
    release();
    ILive2dRuntime::Bytes bytes;
    if (!settingsFile || !readWhole(*settingsFile, bytes))
        return true;
    settings = runtime->loadSettings(bytes);
    if (!settings)
        return true;

    std::unique_ptr<CFile> file = settingsFile->clone(false);
    const std::string folder = CFolderOfName(settingsFile->getName()).getFolder();

    if (!readBeside(*file, folder, settings->getModelFileName(), bytes))
        return true;
    coreModel = runtime->loadModel(bytes);
    if (!coreModel)
        return true;

    for (const auto& entry : settings->getExpressions()) {
        if (!readBeside(*file, folder, entry.file, bytes))
            return true;
        auto expression = runtime->loadExpression(bytes, entry.name);
        if (!expression)
            return true;
        expressions[entry.name] = std::move(expression);
    }

    // Physics, pose and user data are optional: an empty name means the model has none.
    if (!settings->getPhysicsFileName().empty()) {
        // The read must succeed before the parse runs; a named file that is missing or unusable
        // fails the whole load, unlike an empty name.
        if (!readBeside(*file, folder, settings->getPhysicsFileName(), bytes) || !(physics = runtime->loadPhysics(bytes)))
            return true;
    }
    if (!settings->getPoseFileName().empty()) {
        if (!readBeside(*file, folder, settings->getPoseFileName(), bytes) || !(pose = runtime->loadPose(bytes)))
            return true;
    }

    if (!settings->getEyeBlinkParameterIds().empty())
        eyeBlink = runtime->createEyeBlink(*settings);
    const auto& blinkIds = settings->getEyeBlinkParameterIds();
    const auto& mouthIds = settings->getLipSyncParameterIds();
    eyeBlinkIds.insert(eyeBlinkIds.end(), blinkIds.begin(), blinkIds.end());
    lipSyncIds.insert(lipSyncIds.end(), mouthIds.begin(), mouthIds.end());

    if (!settings->getUserDataFileName().empty()) {
        if (!readBeside(*file, folder, settings->getUserDataFileName(), bytes)
            || !(userData = runtime->loadUserData(bytes)))
            return true;
    }

    applyLayout();
    // Every update starts by loading the saved parameters, so a first state is stored before any
    // motion runs.
    coreModel->saveParameters();

    for (const auto& group : settings->getMotionGroups()) {
        for (size_t i = 0; i < group.motions.size(); ++i) {
            const auto& entry = group.motions[i];
            // The index counts from 0 within its group: the third motion of "Idle" is "Idle_2",
            // the name scripts must use.
            const std::string name = group.name + "_" + std::to_string(i);
            if (!readBeside(*file, folder, entry.file, bytes))
                return true;
            auto motion = runtime->loadMotion(bytes, name);
            // Parsed a second time because the two copies need different offsets and fades, which
            // are set on the motion object itself.
            auto skip = motion ? runtime->loadMotion(bytes, name) : nullptr;
            if (!motion || !skip)
                return true;
            // A negative fade time in the settings means none is given, and the motion keeps the
            // one it was loaded with.
            if (entry.fadeInSeconds >= 0)
                motion->setFadeInSeconds(entry.fadeInSeconds);
            if (entry.fadeOutSeconds >= 0)
                motion->setFadeOutSeconds(entry.fadeOutSeconds);
            motion->setEffectIds(eyeBlinkIds, lipSyncIds);
            // The skip copy starts at its own end with no fades: starting it shows the last frame at once.
            skip->setStartOffset(std::max(0.0f, skip->getDuration()));
            skip->setFadeInSeconds(0);
            skip->setFadeOutSeconds(0);
            skip->setCurveFades(0, 0);
            skip->setEffectIds(eyeBlinkIds, lipSyncIds);
            motions[name] = std::move(motion);
            skipMotions[name] = std::move(skip);
        }
    }

    mainMotionManager->stopAllMotions();
    renderer = runtime->createRenderer(*coreModel);

    for (const std::string& textureFile : settings->getTextureFileNames()) {
        const CFileName texturePath(folder + textureFile);
        // The suffix goes before the extension: "a.png" with suffix "_s" becomes "a_s.png".
        const std::string name = texturePath.getWithoutExtension() + textureSuffix + "." + texturePath.getExtension();
        auto texture = surfaceManager ? surfaceManager->getSurface(name) : nullptr;
        if (!texture) {
            live2dLog("Live2D model: cannot load the texture \"" + name + "\"");
            return true;
        }
        // Only surfaces really obtained enter the list, in the settings' order, so release gives
        // back just those even after a failed load.
        textures.push_back(std::move(texture));
    }
    return false;
}

void CLive2dModel::applyLayout()
{
    // The canvas in model units; keys that size the model need it, the position keys do not.
    const auto canvas = coreModel->getCanvasInfo();
    const float unit = canvas.pixelsPerUnit > 0 ? canvas.pixelsPerUnit : 1.0f;
    const float width = canvas.widthPixels / unit;
    const float height = canvas.heightPixels / unit;
    for (const auto& [key, value] : settings->getLayout()) {
        if (key == "Width" && width > 0)
            modelMatrix[0] = modelMatrix[5] = value / width;
        else if (key == "Height" && height > 0)
            modelMatrix[0] = modelMatrix[5] = value / height;
        else if (key == "CenterX")
            modelMatrix[12] = value - width * modelMatrix[0] / 2;
        else if (key == "CenterY")
            modelMatrix[13] = value - height * modelMatrix[5] / 2;
        else if (key == "X")
            modelMatrix[12] = value;
        else if (key == "Y")
            modelMatrix[13] = value;
    }
}

void CLive2dModel::release()
{
    updatedBefore = false;
    lastUpdateTick = 0;
    // -1 lies outside the values update applies, so neither eye blink nor lip sync is held.
    lipSyncValue = -1;
    eyeBlinkValue = -1;
    eyeBlinkSuppressed = false;
    // Points into motions, so it is cleared before that map is.
    idleMotion = nullptr;
    nextElapse.clear();
    if (surfaceManager) {
        for (const auto& texture : textures)
            surfaceManager->releaseSurface(texture.get());
    }
    textures.clear();
    // The managers point at the motions: they let go before the motions are deleted.
    mainMotionManager->stopAllMotions();
    expressionManager->stopAllMotions();
    motionManagers.clear();
    motions.clear();
    skipMotions.clear();
    expressions.clear();
    eyeBlinkIds.clear();
    lipSyncIds.clear();
}

// Consumes the entry, so an override lasts for one update. An entry for the main manager waits
// while that manager is finished, because update does not ask for its time then.
float CLive2dModel::takeElapse(const std::string& manager, float elapsed)
{
    auto it = nextElapse.find(manager);
    if (it == nextElapse.end())
        return elapsed;
    const float seconds = it->second;
    nextElapse.erase(it);
    return seconds;
}

void CLive2dModel::update()
{
    const uint32_t now = getMilliseconds();
    // The unsigned difference stays right when the tick wraps: from 4294967290 to 10 it is 16 ms,
    // giving 0.016 seconds.
    const float elapsed = updatedBefore ? static_cast<float>(static_cast<uint32_t>(now - lastUpdateTick)) / 1000.0f : 0.0f;
    // Recorded even when no model is loaded, so the time spent without one is not added to a later
    // step.
    lastUpdateTick = now;
    updatedBefore = true;
    if (!coreModel)
        return;

    coreModel->loadParameters();
    if (mainMotionManager->isFinished()) {
        // The idle motion is only started here; it first advances in the next update. With no idle
        // motion set, the main manager stays empty.
        if (idleMotion)
            mainMotionManager->startMotionPriority(idleMotion, 1);
        eyeBlinkSuppressed = false;
    } else {
        mainMotionManager->update(*coreModel, takeElapse("", elapsed));
        if (mainMotionManager->isFinished())
            mainMotionManager->setCurrentPriority(0);
    }
    // Extra managers run after the main one, in name order, each on the parameters the earlier
    // ones left.
    for (auto& [name, manager] : motionManagers) {
        manager->update(*coreModel, takeElapse(name, elapsed));
        if (manager->isFinished())
            manager->setCurrentPriority(0);
    }
    // Saved before the effects below, so that next frame's load drops their changes and they do
    // not pile up from frame to frame.
    coreModel->saveParameters();

    expressionManager->update(*coreModel, elapsed);
    if (physics)
        physics->evaluate(*coreModel, elapsed);
    if (pose)
        pose->update(*coreModel, elapsed);

    // A negative value leaves blinking to the runtime, unless a motion was started with it off;
    // otherwise the held value goes to every blink parameter.
    if (eyeBlinkValue < 0) {
        if (eyeBlink && !eyeBlinkSuppressed)
            eyeBlink->update(*coreModel, elapsed);
    } else {
        for (const std::string& id : eyeBlinkIds)
            coreModel->setParameter(id, eyeBlinkValue, 1);
    }
    // Values outside 0 to 1 are not applied, leaving the mouth as motions and expressions set it.
    if (lipSyncValue >= 0 && lipSyncValue <= 1) {
        for (const std::string& id : lipSyncIds)
            coreModel->setParameter(id, lipSyncValue, 1);
    }
    // Comes last so that the model is computed from all the parameter changes above.
    coreModel->update();
}

// Looks only among the normal motions, not the skip copies. A motion already playing goes on; the
// new choice counts once the main manager is finished.
bool CLive2dModel::setIdleMotion(const std::string& name)
{
    if (name.empty()) {
        idleMotion = nullptr;
        return true;
    }
    auto it = motions.find(name);
    if (it == motions.end())
        return false;
    idleMotion = it->second.get();
    return true;
}

// The manager need not exist: the entry waits until one of that name is updated. A second call
// before then replaces the first value.
void CLive2dModel::setNextElapse(const std::string& manager, float elapse)
{
    if (elapse >= 0)
        nextElapse[manager] = elapse;
    else
        nextElapse.erase(manager);
}

void CLive2dModel::loadParameters()
{
    if (coreModel)
        coreModel->loadParameters();
}

void CLive2dModel::saveParameters()
{
    if (coreModel)
        coreModel->saveParameters();
}

// The name must not be empty, because getMotionManager answers "" with the main manager without
// looking in this map.
void CLive2dModel::createMotionManager(const std::string& name)
{
    motionManagers[name] = runtime->createMotionManager();
}

ILive2dRuntime::IMotionManager* CLive2dModel::getMotionManager(const std::string& name) const
{
    if (name.empty())
        return mainMotionManager.get();
    auto it = motionManagers.find(name);
    return it == motionManagers.end() ? nullptr : it->second.get();
}

// Expressions have their own manager, so starting one does not displace a running motion.
bool CLive2dModel::startExpression(const std::string& name, int priority)
{
    auto it = expressions.find(name);
    if (it == expressions.end())
        return false;
    expressionManager->startMotionPriority(it->second.get(), priority);
    return true;
}

// Checks the manager before the motion, so START_NO_MANAGER is the answer when both are missing.
// Either failure leaves the model unchanged.
int CLive2dModel::startMotion(const std::string& manager, const std::string& name, int priority, bool loop,
    bool eyeBlinkOn, bool skip)
{
    ILive2dRuntime::IMotionManager* target = getMotionManager(manager);
    if (!target)
        return START_NO_MANAGER;
    const MotionMap& from = skip ? skipMotions : motions;
    auto it = from.find(name);
    if (it == from.end())
        return START_NO_MOTION;
    // Set on the shared motion object at every start, so an earlier start's loop choice does not
    // linger.
    it->second->setLoop(loop);
    target->startMotionPriority(it->second.get(), priority);
    // Automatic blinking stays off until update finds the main manager finished or another start
    // allows it; a held blink value still applies.
    eyeBlinkSuppressed = !eyeBlinkOn;
    return START_OK;
}

bool CLive2dModel::stopAllMotions(const std::string& manager)
{
    ILive2dRuntime::IMotionManager* target = getMotionManager(manager);
    if (!target)
        return false;
    target->stopAllMotions();
    return true;
}

} // namespace quorvel
