/*
 * Turns a motion file into curves and plays them onto a model. Parsing checks the whole file first
 * and unpacks each curve's flat number list into segments that begin where the one before ended,
 * so evaluation can index points without checks. On playback, apply wraps the time of a looped
 * motion, asks each curve for its value and hands it to the model as a parameter, a part opacity
 * or an effect. The effect parameters come from setEffectIds, and until it has supplied ids the
 * eye-blink and lip-sync curves change nothing.
 */
#include "live2d/Live2dMotionJson.h"

#include "live2d/Live2dJson.h"
#include "live2d/Live2dMotionManager.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

using live2dJson::Json;

namespace {

// Points each segment type adds after its start point.
int pointsOf(int type)
{
    switch (type) {
    case CLive2dMotionJson::SEGMENT_LINEAR:
    case CLive2dMotionJson::SEGMENT_STEPPED:
    case CLive2dMotionJson::SEGMENT_INVERSE_STEPPED:
        return 1;
    case CLive2dMotionJson::SEGMENT_BEZIER:
        return 3;
    default:
        return 0;
    }
}

// The list is flat: a start time and value, then for each segment a type number followed by its
// points. For example 0, 5, 0, 2, 9 is one linear segment from value 5 at time 0 to value 9 at
// time 2. On success out holds at least one segment.
bool readSegments(const Json& list, std::vector<CLive2dMotionJson::TSegment>& out, std::string& error)
{
    std::vector<float> numbers;
    numbers.reserve(list.size());
    for (const Json& item : list) {
        if (!item.is_number()) {
            error = "a segment value is not a number";
            return false;
        }
        const double number = item.get<double>();
        // The bound lies just under the largest float, so the narrowing cast below cannot
        // overflow.
        if (!std::isfinite(number) || std::fabs(number) > 3.0e38) {
            error = "a segment value is not a finite number";
            return false;
        }
        numbers.push_back(static_cast<float>(number));
    }
    if (numbers.size() < 2) {
        error = "a curve has no start point";
        return false;
    }
    CLive2dMotionJson::TPoint last { numbers[0], numbers[1] };
    // Every step checks what remains before it reads, in counts that cannot overflow.
    for (size_t i = 2; i < numbers.size();) {
        const double typeNumber = numbers[i];
        // The range test comes before the cast because converting a double that does not fit an
        // int is undefined.
        const int type = typeNumber >= 0 && typeNumber <= 3 ? static_cast<int>(typeNumber) : -1;
        // A fractional type fails here: 1.5 casts to 1, which differs from 1.5, so count is 0 and
        // the list is rejected.
        const int count = type >= 0 && static_cast<double>(type) == typeNumber ? pointsOf(type) : 0;
        if (count == 0) {
            error = "unknown segment type";
            return false;
        }
        ++i;
        // Each point takes two numbers, so a Bezier needs six: with five left, 5 / 2 is 2, less
        // than 3, and the list is refused before anything is read past its end.
        if ((numbers.size() - i) / 2 < static_cast<size_t>(count)) {
            error = "a segment is cut short";
            return false;
        }
        CLive2dMotionJson::TSegment segment;
        segment.type = type;
        // The end of the previous segment is repeated as the start of this one, since the file
        // stores the shared point once.
        segment.points.push_back(last);
        for (int p = 0; p < count; ++p, i += 2)
            segment.points.push_back({ numbers[i], numbers[i + 1] });
        // Copied before the move below, which empties the segment.
        last = segment.points.back();
        out.push_back(std::move(segment));
    }
    if (out.empty()) {
        // A curve of one point holds that value.
        CLive2dMotionJson::TSegment still;
        // Two equal points give valueAt the front and back it reads, and whichever of its branches
        // answers, the value is the same.
        still.type = CLive2dMotionJson::SEGMENT_STEPPED;
        still.points = { last, last };
        out.push_back(std::move(still));
    }
    return true;
}

float lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}


} // namespace

// Needs at least one segment, each with its full number of points, as readSegments guarantees.
float CLive2dMotionJson::TCurve::valueAt(float seconds) const
{
    const TSegment* segment = &segments.front();
    for (const TSegment& candidate : segments) {
        // The search stops at the first segment ending after seconds, so a time exactly on a joint
        // belongs to the later segment. Past the end of the curve the loop runs out and leaves the
        // last segment chosen.
        segment = &candidate;
        if (seconds < candidate.points.back().time)
            break;
    }
    const TPoint& start = segment->points.front();
    const TPoint& end = segment->points.back();
    if (seconds <= start.time)
        return start.value;
    if (seconds >= end.time)
        return end.value;
    const float span = end.time - start.time;
    // Progress through the segment from 0 to 1: at 3 seconds in a segment from 2 to 6, t is 0.25.
    const float t = span > 0 ? (seconds - start.time) / span : 1;
    switch (segment->type) {
    case SEGMENT_STEPPED:
        return start.value;
    case SEGMENT_INVERSE_STEPPED:
        return end.value;
    case SEGMENT_BEZIER: {
        // De Casteljau on the values, with time taken as the curve parameter.
        const auto& p = segment->points;
        // The times of the two handles play no part. Values 0, 0, 10, 10 at t 0.5 give a 0, b 5
        // and c 10, then 2.5 and 7.5, and at last 5.
        const float a = lerp(p[0].value, p[1].value, t);
        const float b = lerp(p[1].value, p[2].value, t);
        const float c = lerp(p[2].value, p[3].value, t);
        return lerp(lerp(a, b, t), lerp(b, c, t), t);
    }
    default:
        return lerp(start.value, end.value, t);
    }
}

std::unique_ptr<CLive2dMotionJson> CLive2dMotionJson::parse(const ILive2dRuntime::Bytes& bytes, std::string& error)
{
    Json root;
    if (!live2dJson::parseObject(bytes, root, error))
        return nullptr;
    auto motion = std::unique_ptr<CLive2dMotionJson>(new CLive2dMotionJson());

    const Json* meta = nullptr;
    if (!live2dJson::getObject(root, "Meta", meta, error))
        return nullptr;
    // "Meta" is required, while a file without "Curves" still gives a motion, one that moves
    // nothing.
    if (!meta) {
        error = "no \"Meta\"";
        return nullptr;
    }
    if (!live2dJson::getNumber(*meta, "Duration", motion->duration, error)
        || !live2dJson::getBool(*meta, "Loop", motion->loop, error)
        || !live2dJson::getNumber(*meta, "FadeInTime", motion->fadeInSeconds, error)
        || !live2dJson::getNumber(*meta, "FadeOutTime", motion->fadeOutSeconds, error))
        return nullptr;
    // The motion manager sets an end only for durations of 0 or more, so an unlooped motion with a
    // negative one would never finish.
    if (motion->duration < 0) {
        error = "negative \"Duration\"";
        return nullptr;
    }

    const Json* curves = nullptr;
    if (!live2dJson::getArray(root, "Curves", curves, error))
        return nullptr;
    if (curves) {
        for (const Json& item : *curves) {
            if (!item.is_object()) {
                error = "a curve is not an object";
                return nullptr;
            }
            TCurve curve;
            std::string target;
            if (!live2dJson::getString(item, "Target", target, error) || !live2dJson::getString(item, "Id", curve.id, error)
                || !live2dJson::getNumber(item, "FadeInTime", curve.fadeInSeconds, error)
                || !live2dJson::getNumber(item, "FadeOutTime", curve.fadeOutSeconds, error))
                return nullptr;
            if (target == "Parameter")
                curve.target = TARGET_PARAMETER;
            else if (target == "PartOpacity")
                curve.target = TARGET_PART_OPACITY;
            else if (target == "Model")
                curve.target = TARGET_MODEL;
            else {
                error = "unknown curve target \"" + target + "\"";
                return nullptr;
            }
            const Json* segments = nullptr;
            if (!live2dJson::getArray(item, "Segments", segments, error))
                return nullptr;
            if (!segments) {
                error = "a curve has no \"Segments\"";
                return nullptr;
            }
            if (!readSegments(*segments, curve.segments, error))
                return nullptr;
            // Reached only after readSegments succeeded, so no stored curve is without segments.
            motion->curves.push_back(std::move(curve));
        }
    }

    // Event texts on the time line: checked for shape; the engine raises no motion events.
    const Json* userData = nullptr;
    if (!live2dJson::getArray(root, "UserData", userData, error))
        return nullptr;
    if (userData) {
        for (const Json& item : *userData) {
            float time = 0;
            std::string value;
            if (!item.is_object() || !live2dJson::getNumber(item, "Time", time, error)
                || !live2dJson::getString(item, "Value", value, error)) {
                // An empty error means the object test failed before either reader ran; otherwise
                // the reader's own message is kept.
                if (error.empty())
                    error = "a user-data entry is not an object";
                return nullptr;
            }
        }
    }
    return motion;
}

// Overwrites the fades of every curve, including those read from the file. A negative fade-in
// hands the curves back to the motion's weight.
void CLive2dMotionJson::setCurveFades(float fadeIn, float fadeOut)
{
    for (TCurve& curve : curves) {
        curve.fadeInSeconds = fadeIn;
        curve.fadeOutSeconds = fadeOut;
    }
}

void CLive2dMotionJson::setEffectIds(const std::vector<std::string>& eyeBlink, const std::vector<std::string>& lipSync)
{
    eyeBlinkIds = eyeBlink;
    lipSyncIds = lipSync;
}

// seconds already includes the start offset. In a loop of 4 seconds with offset 2, seconds 9 reads
// the curves at 1, while the fades count 7 seconds played.
void CLive2dMotionJson::apply(ILive2dRuntime::IModel& model, float seconds, float weight)
{
    float time = seconds;
    // The duration test keeps fmod from a zero divisor, which would give NaN.
    if (loop && duration > 0)
        time = std::fmod(seconds, duration);
    // Taken from the unwrapped time, so a curve's fade-in runs once and does not restart with each
    // loop.
    const float played = seconds - startOffset;
    for (const TCurve& curve : curves) {
        // A curve with a fade-in of its own fades by it instead of by the motion's weight; 0 is at once.
        float curveWeight = weight;
        // Zero is handled apart to avoid dividing by it. With a fade-in of 0.5, a curve played for
        // 0.25 seconds has weight 0.5.
        if (curve.fadeInSeconds >= 0)
            curveWeight = curve.fadeInSeconds == 0 ? 1.0f : live2dEaseSine(played / curve.fadeInSeconds);
        const float value = curve.valueAt(time);
        switch (curve.target) {
        case TARGET_PARAMETER:
            model.setParameter(curve.id, value, curveWeight);
            break;
        case TARGET_PART_OPACITY:
            // Part opacities are set outright: neither the motion's weight nor the curve's fade
            // softens them.
            model.setPartOpacity(curve.id, value);
            break;
        case TARGET_MODEL:
            // The model curves scale the eye-blink parameters and open the mouth.
            if (curve.id == "EyeBlink") {
                for (const std::string& id : eyeBlinkIds)
                    model.multiplyParameter(id, value, curveWeight);
            } else if (curve.id == "LipSync") {
                for (const std::string& id : lipSyncIds)
                    model.addParameter(id, value, curveWeight);
            }
            break;
        default:
            break;
        }
    }
}

} // namespace quorvel
