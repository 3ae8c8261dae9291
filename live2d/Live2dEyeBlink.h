// Closes and opens the eyes now and then: a pause of one to seven seconds, then 0.1 s closing,
// 0.05 s closed and 0.15 s opening, written to the eye-blink parameters (1 open, 0 closed).
#pragma once

#include "live2d/ILive2dRuntime.h"

#include <random>
#include <string>
#include <vector>

namespace quorvel {

class CLive2dEyeBlink final : public ILive2dRuntime::IEyeBlink {
public:
    explicit CLive2dEyeBlink(std::vector<std::string> parameterIds);
    void update(ILive2dRuntime::IModel& model, float seconds) override;

private:
    enum STATE { STATE_FIRST, STATE_INTERVAL, STATE_CLOSING, STATE_CLOSED, STATE_OPENING };
    float pause();

    std::vector<std::string> ids;
    std::minstd_rand random { 20 };
    int state = STATE_FIRST;
    float time = 0;
    float stateStart = 0;
    float nextBlink = 0;
};

} // namespace quorvel
