// sRGB codes and linear light: the one table both the calm limiter and the flash analyser read.
#pragma once
#include <array>
#include <cmath>

namespace halvora {

// The linear value (0..1) of each 8-bit sRGB code, by the sRGB transfer function.
inline const std::array<float, 256>& srgbLinearTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

}  // namespace halvora
