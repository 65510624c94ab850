// The calm show's limiter: each pixel's flashes and red flashes held to a budget per second.
#include "show/calm.h"

#include <algorithm>
#include <cassert>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/simd.h"
#include "common/srgb.h"
#include "common/worker.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halvora::show {

namespace {

const std::array<float, 256>& linearTable() { return srgbLinearTable(); }

// The 8-bit sRGB code whose linear value is nearest (the lower on a tie). The search starts where
// a table of 4096 buckets of linear light says the first code at or above the value can be.
constexpr int kBuckets = 4096;

const std::array<uint8_t, kBuckets + 1>& bucketStarts() {
    static const std::array<uint8_t, kBuckets + 1> starts = [] {
        const auto& t = srgbLinearTable();
        std::array<uint8_t, kBuckets + 1> s{};
        for (int k = 0; k <= kBuckets; ++k) {
            const float low = static_cast<float>(k) / kBuckets;
            const int first = static_cast<int>(std::lower_bound(t.begin(), t.end(), low) - t.begin());
            s[k] = static_cast<uint8_t>(std::max(0, first - 1));  // one lower: safe from rounding
        }
        return s;
    }();
    return starts;
}

uint32_t encode(float linear) {
    const auto& t = linearTable();
    if (!(linear > 0.0f)) return 0;
    if (linear > t[255]) return 255;
    // Every code below the bucket's start is well below the bucket's low end, so below the value.
    const int bucket = std::min(kBuckets, static_cast<int>(linear * kBuckets));
    int i = bucketStarts()[bucket];
    while (t[i] < linear) ++i;  // the first code at or above: t[255] = 1 stops it
    if (i == 0) return 0;
    return static_cast<uint32_t>(linear - t[i - 1] <= t[i] - linear ? i - 1 : i);
}

float luminance(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// A colour's place in CIE 1976 u'v' and its share of red; black (and no light) sits at white.
struct Chroma {
    float u, v, ratio;
};

Chroma chroma(float r, float g, float b, float l) {
    const float sum = r + g + b;
    if (l < CalmLimiter::kBlack || sum <= 0.0f) return {0.19783f, 0.46832f, 1.0f / 3.0f};
    const float x = 0.4124f * r + 0.3576f * g + 0.1805f * b;
    const float z = 0.0193f * r + 0.1192f * g + 0.9505f * b;
    const float d = x + 15.0f * l + 3.0f * z;
    return {4.0f * x / d, 9.0f * l / d, r / sum};
}

bool saturatedRed(float r, float g, float b, float l) {
    const float sum = r + g + b;
    return l >= CalmLimiter::kBlack && sum > 0.0f && r / sum >= CalmLimiter::kRedRatio;
}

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
        anchorU_.assign(n, 0.0f);
        anchorV_.assign(n, 0.0f);
        anchorRatio_.assign(n, 0.0f);
        redDir_.assign(n, 0);
        redHead_.assign(n, 0);
        redTimes_.assign(n * kBudget, kLongAgo);
    }
    shareRows(height, 16, [&](int first, int end) { applyRows(screen, first, end, timeMs); });
}

int CalmLimiter::recent(const int32_t* times, int32_t timeMs) const {
    int n = 0;
    for (int j = 0; j < kBudget; ++j) n += timeMs - times[j] < kWindowMs;
    return n;
}

void CalmLimiter::note(int32_t* times, uint8_t* head, int32_t timeMs) {
    times[*head] = timeMs;
    *head = static_cast<uint8_t>((*head + 1) % kBudget);
}

void CalmLimiter::applyRows(uint32_t* screen, int first, int end, int32_t timeMs) {
    const size_t stop = static_cast<size_t>(end) * width_;
    size_t i = static_cast<size_t>(first) * width_;
    // After four pixels that were not quiet the next three groups skip the vector attempt: busy
    // pictures are busy in patches. Which pixels take which form does not change the result.
    int skip = 0;
    const bool vectors = kernelForm() != KernelForm::portable;
    while (i < stop) {
        const size_t quiet = vectors && skip == 0 ? quietPixels(screen, i, stop) : 0;
        if (quiet > 0) {
            i += quiet;
            continue;
        }
        skip = skip == 0 ? 3 : skip - 1;
        const size_t group = std::min<size_t>(4, stop - i);
        for (size_t k = 0; k < group; ++k) applyPixel(screen, i + k, timeMs);
        i += group;
    }
}

// Four pixels at i when none of them is new, red or near red, nor at a transition: their picture
// passes as it is and only their extremes move. Returns 4 when it took them, else 0.
size_t CalmLimiter::quietPixels(const uint32_t* screen, size_t i, size_t end) {
#if defined(__SSE2__)
    if (i + 4 > end) return 0;
    uint32_t seen;
    std::memcpy(&seen, seen_.data() + i, 4);
    if (seen != 0x01010101u) return 0;
    const auto& lin = linearTable();
    const uint32_t* p = screen + i;
    const __m128 r = _mm_set_ps(lin[(p[3] >> 16) & 255], lin[(p[2] >> 16) & 255], lin[(p[1] >> 16) & 255],
                                lin[(p[0] >> 16) & 255]);
    const __m128 g = _mm_set_ps(lin[(p[3] >> 8) & 255], lin[(p[2] >> 8) & 255], lin[(p[1] >> 8) & 255],
                                lin[(p[0] >> 8) & 255]);
    const __m128 b = _mm_set_ps(lin[p[3] & 255], lin[p[2] & 255], lin[p[1] & 255], lin[p[0] & 255]);
    // The same operations in the same order as luminance(): the same bits.
    const __m128 l = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.2126f), r), _mm_mul_ps(_mm_set1_ps(0.7152f), g)),
                                _mm_mul_ps(_mm_set1_ps(0.0722f), b));
    const __m128 sum = _mm_add_ps(_mm_add_ps(r, g), b);
    // Near red (a share of 0.79 or more, which every saturated red has) or a red anchor: the full form.
    __m128 busy = _mm_cmpge_ps(r, _mm_mul_ps(_mm_set1_ps(0.79f), sum));
    busy = _mm_or_ps(busy, _mm_cmpge_ps(_mm_loadu_ps(anchorRatio_.data() + i), _mm_set1_ps(kRedRatio)));
    const int8_t* d = dir_.data() + i;
    const __m128i dirs = _mm_set_epi32(d[3], d[2], d[1], d[0]);
    const __m128i zero = _mm_setzero_si128();
    const __m128 up = _mm_castsi128_ps(_mm_cmpgt_epi32(zero, dirs));      // dir < 0: no falls looked for
    const __m128 down = _mm_castsi128_ps(_mm_cmpgt_epi32(dirs, zero));    // dir > 0: no rises looked for
    const __m128 hi = _mm_loadu_ps(hi_.data() + i), lo = _mm_loadu_ps(lo_.data() + i);
    const __m128 step = _mm_set1_ps(kStep), darker = _mm_set1_ps(kDarkerBelow);
    const __m128 fall = _mm_andnot_ps(up, _mm_and_ps(_mm_cmpge_ps(_mm_sub_ps(hi, l), step), _mm_cmplt_ps(l, darker)));
    const __m128 rise = _mm_andnot_ps(down, _mm_and_ps(_mm_cmpge_ps(_mm_sub_ps(l, lo), step), _mm_cmplt_ps(lo, darker)));
    busy = _mm_or_ps(busy, _mm_or_ps(fall, rise));
    if (_mm_movemask_ps(busy) != 0) return 0;
    // hi follows where dir >= 0, lo where dir <= 0.
    _mm_storeu_ps(hi_.data() + i, _mm_or_ps(_mm_and_ps(up, hi), _mm_andnot_ps(up, _mm_max_ps(hi, l))));
    _mm_storeu_ps(lo_.data() + i, _mm_or_ps(_mm_and_ps(down, lo), _mm_andnot_ps(down, _mm_min_ps(lo, l))));
    return 4;
#else
    (void)screen;
    (void)i;
    (void)end;
    return 0;
#endif
}

void CalmLimiter::applyPixel(uint32_t* screen, size_t i, int32_t timeMs) {
    const auto& lin = linearTable();
    const uint32_t in = screen[i];
    float r = lin[(in >> 16) & 255], g = lin[(in >> 8) & 255], b = lin[in & 255];
    float l = luminance(r, g, b);
    if (!seen_[i]) {
        seen_[i] = 1;
        lo_[i] = hi_[i] = l;
        const Chroma c = chroma(r, g, b, l);
        anchorU_[i] = c.u;
        anchorV_[i] = c.v;
        anchorRatio_[i] = c.ratio;
        return;
    }
    bool changed = false;

    // Red: a move to red the budget has no room for (its last transition must be away from red)
    // is mixed towards the grey of its own luminance. A move from a colour that was not red counts
    // whatever its size: that anchor may not be the last distinct colour (see below).
    const bool anchorRed = anchorRatio_[i] >= kRedRatio;
    int32_t* redTimes = redTimes_.data() + i * kBudget;
    bool redHeld = false;
    if (redDir_[i] != 1 && saturatedRed(r, g, b, l)) {
        bool toRed = !anchorRed;
        if (anchorRed) {
            const Chroma c = chroma(r, g, b, l);
            const float du = c.u - anchorU_[i], dv = c.v - anchorV_[i];
            toRed = du * du + dv * dv > kRedDistance * kRedDistance && c.ratio > anchorRatio_[i];
        }
        if (toRed && recent(redTimes, timeMs) >= kBudget - 1) {
            const float sum = r + g + b, t = kRedHeldRatio;
            const float denominator = r - l - t * (sum - 3.0f * l);
            const float k = denominator > 0.0f ? std::clamp(l * (3.0f * t - 1.0f) / denominator, 0.0f, 1.0f) : 0.0f;
            r = l + k * (r - l);
            g = l + k * (g - l);
            b = l + k * (b - l);
            changed = redHeld = true;
        }
    }

    // General: the same, on the luminance.
    int32_t* times = times_.data() + i * kBudget;
    float limited = l;
    int8_t turn = 0;  // the transition this frame makes: +1 up, -1 down
    if (dir_[i] >= 0 && hi_[i] - l >= kStep && l < kDarkerBelow) {
        if (recent(times, timeMs) >= kBudget) limited = std::max(l, hi_[i] - kHold);
        else turn = -1;
    } else if (dir_[i] <= 0 && l - lo_[i] >= kStep && lo_[i] < kDarkerBelow) {
        if (recent(times, timeMs) >= kBudget - 1) limited = std::min(l, lo_[i] + kHold);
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
        uint32_t out = encode(r) << 16 | encode(g) << 8 | encode(b);
        r = lin[(out >> 16) & 255], g = lin[(out >> 8) & 255], b = lin[out & 255];
        l = luminance(r, g, b);
        if (redHeld && saturatedRed(r, g, b, l)) {  // rounding kept it red: its grey
            const uint32_t grey = encode(l);
            out = grey << 16 | grey << 8 | grey;
            r = g = b = lin[grey];
            l = luminance(r, g, b);
        }
        screen[i] = out;
    }

    if (turn != 0) {
        dir_[i] = turn;
        lo_[i] = hi_[i] = l;
        note(times, &head_[i], timeMs);
    } else {
        if (dir_[i] >= 0) hi_[i] = std::max(hi_[i], l);
        if (dir_[i] <= 0) lo_[i] = std::min(lo_[i], l);
    }

    // Red transitions of what is shown. The last distinct colour is followed while it or the shown
    // colour is red; between two colours that are not red it may fall behind, which the move to
    // red above and here counts for.
    const bool redNow = saturatedRed(r, g, b, l);
    if (redNow || anchorRed) {
        const Chroma c = chroma(r, g, b, l);
        const float du = c.u - anchorU_[i], dv = c.v - anchorV_[i];
        if (du * du + dv * dv > kRedDistance * kRedDistance || (redNow && !anchorRed)) {
            const int8_t dir = redNow && (!anchorRed || c.ratio > anchorRatio_[i]) ? 1 : -1;
            if (dir != redDir_[i]) {
                redDir_[i] = dir;
                note(redTimes, &redHead_[i], timeMs);
            }
            anchorU_[i] = c.u;
            anchorV_[i] = c.v;
            anchorRatio_[i] = c.ratio;
        }
    }
}

}  // namespace halvora::show
