// The scalar functions over doubles that every part of the presentation computes with: the only
// trigonometric and root functions of the scenes, so that one place decides their implementation.
#pragma once
#include <cmath>

namespace halvora {

inline double mathSqrt(double x) { return std::sqrt(x); }
inline double mathSin(double x) { return std::sin(x); }
inline double mathCos(double x) { return std::cos(x); }
inline double mathAtan2(double y, double x) { return std::atan2(y, x); }  // angle of (x, y), -pi..pi
inline double mathFabs(double x) { return std::fabs(x); }

}  // namespace halvora
