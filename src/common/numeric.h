// Number conversions shared by every part of the presentation.
#pragma once
#include <cmath>
#include <cstdint>

namespace halvora {

// A real to a 32-bit integer, truncating toward zero. Defined for every double: NaN gives 0 and
// values beyond the range saturate at INT32_MIN / INT32_MAX (the presentation's values never get there).
inline int32_t truncToInt32(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

}  // namespace halvora
