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
    // Read and checked. The simulation normalises its input and output parameters by their ranges,
    // which only the model file holds, so evaluating it here moves no parameter.
    std::unique_ptr<IPhysics> loadPhysics(const Bytes& bytes) override;
    // Shows one part of each group (the one whose parameter of the same id is set, else the first),
    // fading it in and the others out; linked parts follow.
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
