/*
 * Runs a small state machine on the summed frame times and writes the resulting eye opening to the
 * model at every update.
 */
#include "live2d/Live2dEyeBlink.h"

#include <algorithm>

namespace quorvel {

CLive2dEyeBlink::CLive2dEyeBlink(std::vector<std::string> parameterIds)
    : ids(std::move(parameterIds))
{
}

float CLive2dEyeBlink::pause()
{
    // The remainder is 0 to 5999, so the pause is 1.000 to 6.999 seconds.
    return 1.0f + static_cast<float>(random() % 6000) / 1000.0f;
}

void CLive2dEyeBlink::update(ILive2dRuntime::IModel& model, float seconds)
{
    // At most one state change happens per call, so a long frame cannot skip the closed phase.
    time += seconds;
    float value = 1;
    switch (state) {
    case STATE_FIRST:
        nextBlink = time + pause();
        state = STATE_INTERVAL;
        break;
    case STATE_INTERVAL:
        if (time >= nextBlink) {
            state = STATE_CLOSING;
            stateStart = time;
        }
        break;
    case STATE_CLOSING: {
        const float t = (time - stateStart) / 0.1f;
        // After 0.04 s of closing t is 0.4 and the eyes are 0.6 open; min keeps a late frame from
        // going below 0.
        value = 1 - std::min(t, 1.0f);
        if (t >= 1) {
            state = STATE_CLOSED;
            stateStart = time;
        }
        break;
    }
    case STATE_CLOSED:
        value = 0;
        if ((time - stateStart) / 0.05f >= 1) {
            state = STATE_OPENING;
            stateStart = time;
        }
        break;
    case STATE_OPENING: {
        const float t = (time - stateStart) / 0.15f;
        value = std::min(t, 1.0f);
        if (t >= 1) {
            state = STATE_INTERVAL;
            nextBlink = time + pause();
        }
        break;
    }
    default:
        break;
    }
    // Weight 1 replaces whatever was in these parameters, also during the pause, when 1 is
    // written.
    for (const std::string& id : ids)
        model.setParameter(id, value, 1);
}

} // namespace quorvel
