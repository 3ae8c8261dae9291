// Every call the engine makes into a Live2D model runtime, in one place: start-up and disposal,
// the model settings, the model from its file, the expression, physics, pose, user-data and motion
// loaders, parameters, motion managers with priorities, eye blink, canvas information and the
// renderer. A licensed runtime plugs in by implementing this header; the engine's own classes
// (model, surface, layer, Lua class) never see anything else of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CLive2dAllocator;
class ISurface;

class ILive2dRuntime {
public:
    using Bytes = std::vector<uint8_t>;
    using LogFunction = void (*)(const char* message);

    // The model settings file: names of the files a model is made of, its parameter groups and layout.
    class ISettings {
    public:
        struct TMotionFile {
            std::string file;
            float fadeInSeconds = -1; // < 0: the motion file's own value
            float fadeOutSeconds = -1;
        };
        struct TMotionGroup {
            std::string name;
            std::vector<TMotionFile> motions;
        };
        struct TExpressionFile {
            std::string name;
            std::string file;
        };
        virtual ~ISettings() = default;
        virtual const std::string& getModelFileName() const = 0;
        virtual const std::vector<std::string>& getTextureFileNames() const = 0;
        virtual const std::vector<TExpressionFile>& getExpressions() const = 0;
        // Empty when the model has none.
        virtual const std::string& getPhysicsFileName() const = 0;
        virtual const std::string& getPoseFileName() const = 0;
        virtual const std::string& getUserDataFileName() const = 0;
        virtual const std::vector<std::string>& getEyeBlinkParameterIds() const = 0;
        virtual const std::vector<std::string>& getLipSyncParameterIds() const = 0;
        // Groups in file order.
        virtual const std::vector<TMotionGroup>& getMotionGroups() const = 0;
        // Layout keys and values in file order.
        virtual const std::vector<std::pair<std::string, float>>& getLayout() const = 0;
    };

    // The model's deformable state: its parameters and part opacities.
    class IModel {
    public:
        struct TCanvasInfo {
            float widthPixels = 0;
            float heightPixels = 0;
            float pixelsPerUnit = 1;
        };
        virtual ~IModel() = default;
        virtual float getParameter(const std::string& id) const = 0;
        // value = current + (target - current) x weight.
        virtual void setParameter(const std::string& id, float target, float weight) = 0;
        virtual void addParameter(const std::string& id, float delta, float weight) = 0;
        virtual void multiplyParameter(const std::string& id, float factor, float weight) = 0;
        virtual float getPartOpacity(const std::string& id) const = 0;
        virtual void setPartOpacity(const std::string& id, float opacity) = 0;
        virtual void saveParameters() = 0;
        virtual void loadParameters() = 0;
        // A size of 0 means the runtime cannot tell the canvas.
        virtual TCanvasInfo getCanvasInfo() const = 0;
        // Applies the parameters to the mesh and resets the per-frame drawable flags.
        virtual void update() = 0;
    };

    // A motion or an expression: something a motion manager plays on a model.
    class IMotion {
    public:
        virtual ~IMotion() = default;
        // Seconds of one run; < 0 for one that never ends by itself (an expression).
        virtual float getDuration() const = 0;
        virtual bool isLoop() const = 0;
        virtual void setLoop(bool loop) = 0;
        virtual float getFadeInSeconds() const = 0;
        virtual float getFadeOutSeconds() const = 0;
        virtual void setFadeInSeconds(float seconds) = 0;
        virtual void setFadeOutSeconds(float seconds) = 0;
        // Where playing starts, in seconds of the motion.
        virtual void setStartOffset(float seconds) = 0;
        virtual float getStartOffset() const = 0;
        // The fade times of every curve of the motion.
        virtual void setCurveFades(float fadeInSeconds, float fadeOutSeconds) = 0;
        // The parameters that the model's eye-blink and lip-sync curves drive.
        virtual void setEffectIds(const std::vector<std::string>& eyeBlinkIds,
            const std::vector<std::string>& lipSyncIds) = 0;
        // Applies the motion at time seconds (from its start, offset included) with weight.
        virtual void apply(IModel& model, float seconds, float weight) = 0;
    };

    // Plays motions by priority: a new start fades the running ones out.
    class IMotionManager {
    public:
        virtual ~IMotionManager() = default;
        virtual bool isFinished() const = 0;
        virtual int getCurrentPriority() const = 0;
        virtual int getReservedPriority() const = 0;
        virtual void setCurrentPriority(int priority) = 0;
        virtual void setReservedPriority(int priority) = 0;
        // Starts motion (not owned: it must outlive the manager's use of it).
        virtual void startMotionPriority(IMotion* motion, int priority) = 0;
        virtual void stopAllMotions() = 0;
        // Advances by seconds and applies what runs; true when something was applied.
        virtual bool update(IModel& model, float seconds) = 0;
    };

    class IPhysics {
    public:
        virtual ~IPhysics() = default;
        virtual void evaluate(IModel& model, float seconds) = 0;
    };

    class IPose {
    public:
        virtual ~IPose() = default;
        virtual void update(IModel& model, float seconds) = 0;
    };

    class IUserData {
    public:
        virtual ~IUserData() = default;
    };

    class IEyeBlink {
    public:
        virtual ~IEyeBlink() = default;
        virtual void update(IModel& model, float seconds) = 0;
    };

    // Draws one model into the current render target.
    class IRenderer {
    public:
        virtual ~IRenderer() = default;
        virtual void bindTexture(int index, ISurface* texture) = 0;
        virtual void startFrame(int width, int height) = 0;
        virtual void setMvpMatrix(const float (&matrix)[16]) = 0;
        virtual bool holdsModel() const = 0;
        virtual void draw() = 0;
    };

    virtual ~ILive2dRuntime() = default;

    // Once per process before anything else; the log function receives the runtime's messages.
    virtual bool startUp(CLive2dAllocator* allocator, LogFunction log) = 0;
    virtual void dispose() = 0;

    // Each loader returns null (after logging why) when the bytes are not what it reads.
    virtual std::unique_ptr<ISettings> loadSettings(const Bytes& bytes) = 0;
    virtual std::unique_ptr<IModel> loadModel(const Bytes& bytes) = 0;
    virtual std::unique_ptr<IMotion> loadExpression(const Bytes& bytes, const std::string& name) = 0;
    virtual std::unique_ptr<IMotion> loadMotion(const Bytes& bytes, const std::string& name) = 0;
    virtual std::unique_ptr<IPhysics> loadPhysics(const Bytes& bytes) = 0;
    virtual std::unique_ptr<IPose> loadPose(const Bytes& bytes) = 0;
    virtual std::unique_ptr<IUserData> loadUserData(const Bytes& bytes) = 0;
    virtual std::unique_ptr<IMotionManager> createMotionManager() = 0;
    virtual std::unique_ptr<IEyeBlink> createEyeBlink(const ISettings& settings) = 0;
    virtual std::unique_ptr<IRenderer> createRenderer(IModel& model) = 0;
};

} // namespace quorvel
