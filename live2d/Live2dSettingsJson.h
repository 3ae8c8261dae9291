// The model settings file (JSON): which files make the model, its eye-blink and lip-sync
// parameter groups and its layout. Read whole and checked here, so the model loader only opens
// what it names.
#pragma once

#include "live2d/ILive2dRuntime.h"

#include <memory>
#include <string>

namespace quorvel {

class CLive2dSettingsJson : public ILive2dRuntime::ISettings {
public:
    // Null with error set when the bytes are not JSON or a known key holds a value of the wrong
    // kind; keys the file leaves out are empty.
    static std::unique_ptr<CLive2dSettingsJson> parse(const ILive2dRuntime::Bytes& bytes, std::string& error);

    const std::string& getModelFileName() const override { return modelFile; }
    const std::vector<std::string>& getTextureFileNames() const override { return textures; }
    const std::vector<TExpressionFile>& getExpressions() const override { return expressions; }
    const std::string& getPhysicsFileName() const override { return physicsFile; }
    const std::string& getPoseFileName() const override { return poseFile; }
    const std::string& getUserDataFileName() const override { return userDataFile; }
    const std::vector<std::string>& getEyeBlinkParameterIds() const override { return eyeBlinkIds; }
    const std::vector<std::string>& getLipSyncParameterIds() const override { return lipSyncIds; }
    const std::vector<TMotionGroup>& getMotionGroups() const override { return motionGroups; }
    const std::vector<std::pair<std::string, float>>& getLayout() const override { return layout; }

private:
    std::string modelFile;
    std::vector<std::string> textures;
    std::vector<TExpressionFile> expressions;
    std::string physicsFile;
    std::string poseFile;
    std::string userDataFile;
    std::vector<std::string> eyeBlinkIds;
    std::vector<std::string> lipSyncIds;
    std::vector<TMotionGroup> motionGroups;
    std::vector<std::pair<std::string, float>> layout;
};

} // namespace quorvel
