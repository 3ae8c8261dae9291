// The easing curves of tweens.
#pragma once

namespace quorvel {

// The value of curve type (ITween::EASE_TYPE) at time t of a pass of duration d from b to b + c.
// param1 is the back overshoot or the elastic amplitude, param2 the elastic period in
// milliseconds; 0 picks the curve's default. d must be positive.
double ease(int type, double t, double b, double c, double d, double param1, double param2);

} // namespace quorvel
