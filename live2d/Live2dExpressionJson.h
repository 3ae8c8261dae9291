// An expression file (JSON): parameter values added, multiplied or overwritten onto the model for
// as long as the expression plays, faded in and out like a motion.
#pragma once

#include "live2d/ILive2dRuntime.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CLive2dExpressionJson final : public ILive2dRuntime::IMotion {
public:
    enum BLEND { BLEND_ADD, BLEND_MULTIPLY, BLEND_OVERWRITE };
    struct TParameter {
        std::string id;
        float value = 0;
        int blend = BLEND_ADD;
    };

    // Null with error set when the bytes are not JSON, a key holds the wrong kind, or a blend is unknown.
    static std::unique_ptr<CLive2dExpressionJson> parse(const ILive2dRuntime::Bytes& bytes, std::string& error);

    // It never ends by itself.
    float getDuration() const override { return -1; }
    bool isLoop() const override { return true; }
    void setLoop(bool) override { }
    float getFadeInSeconds() const override { return fadeIn; }
    float getFadeOutSeconds() const override { return fadeOut; }
    void setFadeInSeconds(float seconds) override { fadeIn = seconds; }
    void setFadeOutSeconds(float seconds) override { fadeOut = seconds; }
    // An expression has no time line: offsets, curve fades and effect ids do not apply.
    void setStartOffset(float) override { }
    float getStartOffset() const override { return 0; }
    void setCurveFades(float, float) override { }
    void setEffectIds(const std::vector<std::string>&, const std::vector<std::string>&) override { }
    void apply(ILive2dRuntime::IModel& model, float seconds, float weight) override;

private:
    float fadeIn = 1;
    float fadeOut = 1;
    std::vector<TParameter> parameters;
};

} // namespace quorvel
