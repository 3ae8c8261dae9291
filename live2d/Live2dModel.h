// A Live2D model as the display tree uses it: loaded from its settings file with every file the
// settings name, advanced once per drawing by the wall-clock time since the last one, with an
// idle motion that restarts whenever the main motion manager runs empty, extra motion managers,
// one-shot elapsed times, and eye-blink and lip-sync values that scripts can hold.
#pragma once

#include "live2d/ILive2dRuntime.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CFile;
class CSurfaceManager;
class ISurface;

class CLive2dModel {
public:
    using MotionMap = std::map<std::string, std::unique_ptr<ILive2dRuntime::IMotion>>;

    enum START_RESULT : int { START_OK, START_NO_MANAGER, START_NO_MOTION };

    // runtime is held for the model's whole life: its objects must go before it does.
    CLive2dModel(std::shared_ptr<CSurfaceManager> surfaceManager, std::shared_ptr<ILive2dRuntime> runtime);
    virtual ~CLive2dModel();
    CLive2dModel(const CLive2dModel&) = delete;
    CLive2dModel& operator=(const CLive2dModel&) = delete;

    // Loads the model that settingsFile (open) describes; every other file is opened beside it.
    // True on failure, keeping what was loaded so far. Motions are named group + "_" + index,
    // textures are loaded as name + textureSuffix + "." + extension.
    virtual bool load(std::shared_ptr<CFile> settingsFile, int width, int height, const std::string& textureSuffix);
    // Gives the textures back and deletes motions, expressions and extra managers; the script
    // settings return to their defaults.
    virtual void release();
    // Advances the model by the time since the last update (0 for the first).
    virtual void update();
    virtual const std::vector<std::shared_ptr<ISurface>>& getTextures() const { return textures; }

    // ---- What the Lua class changes ----
    float (&getModelMatrix())[16] { return modelMatrix; }
    // "" clears it; false (nothing changed) when no motion has that name.
    bool setIdleMotion(const std::string& name);
    // elapse >= 0: the next update of that manager ("" the main one) advances by it; < 0 removes it.
    void setNextElapse(const std::string& manager, float elapse);
    void setEyeBlinkValue(float value) { eyeBlinkValue = value; }
    void setLipSyncValue(float value) { lipSyncValue = value; }
    void loadParameters();
    void saveParameters();
    // A new empty manager under name, replacing one of that name.
    void createMotionManager(const std::string& name);
    // False when no expression has that name.
    bool startExpression(const std::string& name, int priority);
    int startMotion(const std::string& manager, const std::string& name, int priority, bool loop, bool eyeBlink,
        bool skip);
    // "" is the main manager; false when no manager has that name.
    bool stopAllMotions(const std::string& manager);

    // ---- State, for the surface and for tests ----
    ILive2dRuntime::IModel* getCoreModel() const { return coreModel.get(); }
    ILive2dRuntime::IRenderer* getRenderer() const { return renderer.get(); }
    ILive2dRuntime::IMotionManager* getMainMotionManager() const { return mainMotionManager.get(); }
    ILive2dRuntime::IMotionManager* getMotionManager(const std::string& name) const;
    const MotionMap& getMotions() const { return motions; }
    const MotionMap& getSkipMotions() const { return skipMotions; }
    const MotionMap& getExpressions() const { return expressions; }
    const ILive2dRuntime::IMotion* getIdleMotion() const { return idleMotion; }
    const std::map<std::string, float>& getNextElapse() const { return nextElapse; }
    const std::vector<std::string>& getEyeBlinkIds() const { return eyeBlinkIds; }
    const std::vector<std::string>& getLipSyncIds() const { return lipSyncIds; }
    bool isEyeBlinkSuppressed() const { return eyeBlinkSuppressed; }
    float getEyeBlinkValue() const { return eyeBlinkValue; }
    float getLipSyncValue() const { return lipSyncValue; }

private:
    // The next elapsed time of a manager: its one-shot entry (then erased), else elapsed.
    float takeElapse(const std::string& manager, float elapsed);
    void applyLayout();

    // Declared first so that it goes last.
    std::shared_ptr<ILive2dRuntime> runtime;
    std::shared_ptr<CSurfaceManager> surfaceManager;
    std::unique_ptr<ILive2dRuntime::ISettings> settings;
    std::unique_ptr<ILive2dRuntime::IModel> coreModel;
    std::unique_ptr<ILive2dRuntime::IPhysics> physics;
    std::unique_ptr<ILive2dRuntime::IPose> pose;
    std::unique_ptr<ILive2dRuntime::IUserData> userData;
    std::unique_ptr<ILive2dRuntime::IEyeBlink> eyeBlink;
    std::unique_ptr<ILive2dRuntime::IRenderer> renderer;
    std::unique_ptr<ILive2dRuntime::IMotionManager> mainMotionManager;
    std::unique_ptr<ILive2dRuntime::IMotionManager> expressionManager;
    std::map<std::string, std::shared_ptr<ILive2dRuntime::IMotionManager>> motionManagers;
    MotionMap expressions;
    MotionMap motions;
    MotionMap skipMotions;
    std::vector<std::string> eyeBlinkIds;
    std::vector<std::string> lipSyncIds;
    std::vector<std::shared_ptr<ISurface>> textures;
    float modelMatrix[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

    ILive2dRuntime::IMotion* idleMotion = nullptr;
    std::map<std::string, float> nextElapse;
    bool eyeBlinkSuppressed = false;
    float eyeBlinkValue = -1;
    float lipSyncValue = -1;
    // The tick of the last update. Elapsed time is the 32-bit difference of two ticks: seconds as
    // a float of the absolute tick would lose milliseconds after a few hours and jump at the wrap.
    uint32_t lastUpdateTick = 0;
    bool updatedBefore = false;
};

} // namespace quorvel
