// The model runtime built here from the public files of a model: it reads the settings, motion,
// expression, physics, pose and user-data JSON, keeps the model file's bytes without parsing them
// (their format is not public), animates parameters by motions, expressions and eye blink, and
// draws nothing of the mesh. A licensed runtime replaces it behind ILive2dRuntime.
#pragma once

#include "live2d/ILive2dRuntime.h"

namespace quorvel {

class CJsonLive2dRuntime : public ILive2dRuntime {
public:
    bool startUp(CLive2dAllocator* allocator, LogFunction log) override;
    void dispose() override;

    std::unique_ptr<ISettings> loadSettings(const Bytes& bytes) override;
    // Refuses an empty file. The canvas is unknown: its size reads 0.
    std::unique_ptr<IModel> loadModel(const Bytes& bytes) override;
    std::unique_ptr<IMotion> loadExpression(const Bytes& bytes, const std::string& name) override;
    std::unique_ptr<IMotion> loadMotion(const Bytes& bytes, const std::string& name) override;
    // Physics and pose files are read and checked; their simulation needs the mesh's parts,
    // which only the model file describes, so evaluating them changes nothing.
    std::unique_ptr<IPhysics> loadPhysics(const Bytes& bytes) override;
    std::unique_ptr<IPose> loadPose(const Bytes& bytes) override;
    std::unique_ptr<IUserData> loadUserData(const Bytes& bytes) override;
    std::unique_ptr<IMotionManager> createMotionManager() override;
    std::unique_ptr<IEyeBlink> createEyeBlink(const ISettings& settings) override;
    std::unique_ptr<IRenderer> createRenderer(IModel& model) override;

private:
    void log(const std::string& message) const;

    CLive2dAllocator* allocator = nullptr;
    LogFunction logFunction = nullptr;
    bool started = false;
};

} // namespace quorvel
