// Puts the HTTP requests' time limits back as they were when the test is over.
#pragma once

#include "net/RequestTimer.h"

namespace quorvel {

class CScopedRequestLimits {
public:
    CScopedRequestLimits() = default;
    ~CScopedRequestLimits() { CRequestTimer::limits = saved; }
    CScopedRequestLimits(const CScopedRequestLimits&) = delete;
    CScopedRequestLimits& operator=(const CScopedRequestLimits&) = delete;

private:
    const CRequestTimer::CLimits saved = CRequestTimer::limits;
};

} // namespace quorvel
