// A motion file (JSON): curves of parameter, part-opacity and model values over time, made of
// linear, Bezier, stepped and inverse-stepped segments, read whole and checked here.
#pragma once

#include "live2d/ILive2dRuntime.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CLive2dMotionJson : public ILive2dRuntime::IMotion {
public:
    enum TARGET : int { TARGET_PARAMETER, TARGET_PART_OPACITY, TARGET_MODEL };
    enum SEGMENT : int { SEGMENT_LINEAR = 0, SEGMENT_BEZIER = 1, SEGMENT_STEPPED = 2, SEGMENT_INVERSE_STEPPED = 3 };

    struct TPoint {
        float time = 0;
        float value = 0;
    };
    struct TSegment {
        int type = SEGMENT_LINEAR;
        // The segment's start point, then 1 point (3 for a Bezier: two handles and the end).
        std::vector<TPoint> points;
    };
    struct TCurve {
        int target = TARGET_PARAMETER;
        std::string id;
        float fadeInSeconds = -1; // < 0: the motion's fade
        float fadeOutSeconds = -1;
        std::vector<TSegment> segments;
        // The value at seconds: the first point's before the curve starts, the last one's after it ends.
        float valueAt(float seconds) const;
    };

    // Null with error set when the bytes are not a motion: not JSON, a key of the wrong kind, or
    // a segment list that is cut short or names an unknown segment type.
    static std::unique_ptr<CLive2dMotionJson> parse(const ILive2dRuntime::Bytes& bytes, std::string& error);

    float getDuration() const override { return duration; }
    bool isLoop() const override { return loop; }
    void setLoop(bool value) override { loop = value; }
    float getFadeInSeconds() const override { return fadeInSeconds; }
    float getFadeOutSeconds() const override { return fadeOutSeconds; }
    void setFadeInSeconds(float seconds) override { fadeInSeconds = seconds; }
    void setFadeOutSeconds(float seconds) override { fadeOutSeconds = seconds; }
    void setStartOffset(float seconds) override { startOffset = seconds; }
    float getStartOffset() const override { return startOffset; }
    void setCurveFades(float fadeIn, float fadeOut) override;
    void setEffectIds(const std::vector<std::string>& eyeBlink, const std::vector<std::string>& lipSync) override;
    void apply(ILive2dRuntime::IModel& model, float seconds, float weight) override;

    const std::vector<TCurve>& getCurves() const { return curves; }

private:
    float duration = 0;
    bool loop = false;
    // Fades of a motion that does not give its own.
    float fadeInSeconds = 1;
    float fadeOutSeconds = 1;
    float startOffset = 0;
    std::vector<TCurve> curves;
    std::vector<std::string> eyeBlinkIds;
    std::vector<std::string> lipSyncIds;
};

} // namespace quorvel
