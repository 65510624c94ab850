// The calm show's limiter: red softened, then each pixel's flashes held to a budget per second.
#include "show/calm.h"

#include <cassert>
#include <algorithm>
#include <cassert>
#include <array>
#include <cmath>
#include <limits>

#include "common/srgb.h"
#include "common/worker.h"

namespace halvora::show {

namespace {

const std::array<float, 256>& linearTable() { return srgbLinearTable(); }

// The 8-bit sRGB code whose linear value is nearest.
uint32_t encode(float linear) {
    const auto& t = linearTable();
    const auto at = std::lower_bound(t.begin(), t.end(), linear);
    if (at == t.begin()) return 0;
    if (at == t.end()) return 255;
    const int i = static_cast<int>(at - t.begin());
    return static_cast<uint32_t>(linear - t[i - 1] <= t[i] - linear ? i - 1 : i);
}

float luminance(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

constexpr int32_t kLongAgo = std::numeric_limits<int32_t>::min() / 2;

}  // namespace

void CalmLimiter::apply(Canvas frame, int32_t timeMs) {
    assert(frame.isPacked());
    uint32_t* const screen = frame.pixels;
    const int width = frame.width, height = frame.height;
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        const size_t n = static_cast<size_t>(width) * height;
        lo_.assign(n, 0.0f);
        hi_.assign(n, 0.0f);
        dir_.assign(n, 0);
        head_.assign(n, 0);
        times_.assign(n * kBudget, kLongAgo);
        seen_.assign(n, 0);
    }
    shareRows(height, 16, [&](int first, int end) { applyRows(screen, first, end, timeMs); });
}

void CalmLimiter::applyRows(uint32_t* screen, int first, int end, int32_t timeMs) {
    const auto& lin = linearTable();
    for (size_t i = static_cast<size_t>(first) * width_; i < static_cast<size_t>(end) * width_; ++i) {
        const uint32_t in = screen[i];
        float r = lin[(in >> 16) & 255], g = lin[(in >> 8) & 255], b = lin[in & 255];
        float l = luminance(r, g, b);
        bool changed = false;
        // Red: the share of red above the knee compressed to a quarter, luminance kept.
        const float sum = r + g + b;
        if (sum > 0.0f && r > kRedKnee * sum) {
            const float target = kRedKnee + (r / sum - kRedKnee) * 0.25f;
            const float denominator = r - l - target * (sum - 3.0f * l);
            if (denominator > 0.0f) {
                const float k = std::min(1.0f, l * (3.0f * target - 1.0f) / denominator);
                r = l + k * (r - l);
                g = l + k * (g - l);
                b = l + k * (b - l);
                changed = true;
            }
        }
        if (!seen_[i]) {
            seen_[i] = 1;
            lo_[i] = hi_[i] = l;
        } else {
            int32_t* times = times_.data() + i * kBudget;
            int recent = 0;
            for (int j = 0; j < kBudget; ++j) recent += timeMs - times[j] < kWindowMs;
            // The budget's last transition is a fall: a pixel that has spent it rests dark, not lit.
            const bool mayFall = recent < kBudget, mayRise = recent < kBudget - 1;
            float limited = l;
            int8_t turn = 0;  // the transition this frame makes: +1 up, -1 down
            if (dir_[i] >= 0 && hi_[i] - l >= kStep && l < kDarkerBelow) {
                if (!mayFall) limited = std::max(l, hi_[i] - kHold);
                else turn = -1;
            } else if (dir_[i] <= 0 && l - lo_[i] >= kStep && lo_[i] < kDarkerBelow) {
                if (!mayRise) limited = std::min(l, lo_[i] + kHold);
                else turn = 1;
            }
            if (limited != l) {
                if (limited < l) {
                    const float scale = limited / l;
                    r *= scale;
                    g *= scale;
                    b *= scale;
                } else {
                    const float t = (limited - l) / (1.0f - l);
                    r += t * (1.0f - r);
                    g += t * (1.0f - g);
                    b += t * (1.0f - b);
                }
                changed = true;
            }
            if (changed) {
                const uint32_t out = encode(r) << 16 | encode(g) << 8 | encode(b);
                screen[i] = out;
                l = luminance(lin[(out >> 16) & 255], lin[(out >> 8) & 255], lin[out & 255]);
                changed = false;
            }
            if (turn != 0) {
                dir_[i] = turn;
                lo_[i] = hi_[i] = l;
                times[head_[i]] = timeMs;
                head_[i] = static_cast<uint8_t>((head_[i] + 1) % kBudget);
            } else {
                if (dir_[i] >= 0) hi_[i] = std::max(hi_[i], l);
                if (dir_[i] <= 0) lo_[i] = std::min(lo_[i], l);
            }
        }
        if (changed) screen[i] = encode(r) << 16 | encode(g) << 8 | encode(b);
    }
}

}  // namespace halvora::show
