// Crossfade (every kernel form), copy, and the keyed and additive stretched blits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fx2d/fx2d.h"
#include "fx2d/fx2d_internal.h"

namespace halvora::fx2d {
namespace {

// A form of crossfadeBuffer, picked through the kernel choice.
struct CrossfadePath {
    const char* name;
    KernelForm form;
    void fn(int level, const uint32_t* src, uint32_t* dst, size_t byteCount) const {
        KernelFormOverride use(form);
        crossfadeBuffer(level, src, dst, byteCount);
    }
};

// Every form this processor can run.
std::vector<CrossfadePath> crossfadePaths() {
    std::vector<CrossfadePath> paths;
    for (KernelForm form : availableKernelForms()) paths.push_back({kernelFormName(form), form});
    return paths;
}

// The blits with the rectangles' corners in a row and w x h packed buffers.
void keyedBlit(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1, const uint32_t* src,
               uint32_t* dst, int w, int h, RowRange rows = {}) {
    stretchBlitKeyed({sx0, sy0, sx1, sy1}, {dx0, dy0, dx1, dy1}, ConstCanvas::packed(src, w, h),
                     Canvas::packed(dst, w, h), rows);
}
void addBlit(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1, const uint32_t* src256,
             uint32_t* dst, int w, int h, int level, RowRange rows = {}) {
    stretchAddBlit({sx0, sy0, sx1, sy1}, {dx0, dy0, dx1, dy1}, src256, Canvas::packed(dst, w, h), level, rows);
}

uint8_t byteOf(const std::vector<uint32_t>& words, size_t i) {
    uint8_t b;
    std::memcpy(&b, reinterpret_cast<const uint8_t*>(words.data()) + i, 1);
    return b;
}

TEST(Crossfade, EveryByteFollowsTheFormulaOnEveryPath) {
    std::mt19937 rng(3);
    // Ranges of 2, 26 and 30 words end inside every path's block size; 2 words past each range stay.
    std::vector<uint32_t> src(32), before(32);
    for (uint32_t& s : src) s = rng();
    for (uint32_t& d : before) d = rng();
    for (const CrossfadePath& path : crossfadePaths()) {
        for (size_t words : {2, 26, 30}) {
            for (int level : {0, 1, 2, 127, 128, 200, 254, 255}) {
                SCOPED_TRACE(testing::Message() << path.name << ", " << words << " words, level " << level);
                std::vector<uint32_t> dst = before;
                path.fn(level, src.data(), dst.data(), words * 4);
                for (size_t i = 0; i < words * 4; ++i)
                    ASSERT_EQ(byteOf(dst, i), (byteOf(src, i) * (255 - level) + byteOf(before, i) * level) / 256) << i;
                EXPECT_EQ(dst[words], before[words]);
                EXPECT_EQ(dst[words + 1], before[words + 1]);
            }
        }
    }
}

TEST(Crossfade, KnownBytes) {
    struct Case {
        int level;
        uint32_t s, d, expected;
    };
    const Case cases[] = {
        {0, 0x00FF0164, 0x12345678, 0x00FE0063},  // source byte - 1, 0 stays 0
        {255, 0xFFFFFFFF, 0x00FF0164, 0x00FE0063},  // destination byte - 1, source ignored
        {128, 0xC8C8C8C8, 0x64646464, 0x95959595},  // (200 * 127 + 100 * 128) / 256 = 149
    };
    for (const CrossfadePath& path : crossfadePaths()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << path.name << " level " << c.level);
            const uint32_t src[2] = {c.s, c.s};
            uint32_t dst[2] = {c.d, c.d};
            path.fn(c.level, src, dst, 8);
            EXPECT_EQ(dst[0], c.expected);
            EXPECT_EQ(dst[1], c.expected);
        }
    }
}

TEST(Crossfade, PathsAgreeOnScreenSizedBuffers) {
    std::mt19937 rng(5);
    std::vector<uint32_t> src(320 * 240), dst(320 * 240);
    for (uint32_t& s : src) s = rng();
    for (uint32_t& d : dst) d = rng();
    for (const CrossfadePath& path : crossfadePaths()) {
        SCOPED_TRACE(path.name);
        std::vector<uint32_t> reference = dst, out = dst;
        CrossfadePath{"portable", KernelForm::portable}.fn(77, src.data(), reference.data(), src.size() * 4);
        path.fn(77, src.data(), out.data(), src.size() * 4);
        EXPECT_EQ(out, reference);
    }
}

TEST(CopyBuffer, CopiesWordsInAscendingOrder) {
    std::vector<uint32_t> src = {1, 2, 3, 4, 5}, dst(5, 9);
    copyBuffer(src.data(), dst.data(), 4 * 4);
    EXPECT_EQ(dst, (std::vector<uint32_t>{1, 2, 3, 4, 9}));
    // Overlapping one word ahead, ascending order repeats the first word.
    std::vector<uint32_t> words = {7, 8, 9, 10};
    copyBuffer(words.data(), words.data() + 1, 3 * 4);
    EXPECT_EQ(words, (std::vector<uint32_t>{7, 7, 7, 7}));
}

// A w x h buffer inside guard words, so that a write outside it shows.
class GuardedCanvas {
public:
    static constexpr size_t kGuard = 4096;
    static constexpr uint32_t kMark = 0xA5A5A5A5;
    GuardedCanvas(int w, int h, uint32_t fill) : w_(w), words_(2 * kGuard + size_t(w) * h, kMark) {
        std::fill(words_.begin() + kGuard, words_.end() - kGuard, fill);
    }
    uint32_t* data() { return words_.data() + kGuard; }
    uint32_t at(int x, int y) const { return words_[kGuard + size_t(y) * w_ + x]; }
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (words_[i] != kMark || words_[words_.size() - 1 - i] != kMark) return false;
        return true;
    }

private:
    int w_;
    std::vector<uint32_t> words_;
};

// Source pixel value = its linear index + 1 (never 0), so a destination pixel names what it sampled.
std::vector<uint32_t> countingSource(size_t n) {
    std::vector<uint32_t> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = uint32_t(i + 1);
    return s;
}

TEST(StretchBlitKeyed, SameRectanglesCopyAllButZeroWords) {
    const int w = 16, h = 8;
    std::vector<uint32_t> src = countingSource(w * h);
    src[5] = 0;
    src[6] = 1;
    GuardedCanvas dst(w, h, 0xDDDDDD);
    keyedBlit(0, 0, w - 1, h - 1, 0, 0, w - 1, h - 1, src.data(), dst.data(), w, h);
    for (int i = 0; i < w * h; ++i) EXPECT_EQ(dst.at(i % w, i / w), i == 5 ? 0xDDDDDDu : src[i]) << i;
    EXPECT_TRUE(dst.guardsIntact());
}

TEST(StretchBlitKeyed, SampledColumns) {
    struct Case {
        const char* name;
        int sx0, sx1, dx0, dx1;
        std::vector<int> columns;  // source column sampled by each destination column dx0..
    };
    const Case cases[] = {
        // Step 127 falls short of the far edge: destination 319 samples 319 * 127 / 256 = 158.
        {"stretch x2", 0, 159, 0, 319, {0, 0, 0, 1, 1, 2}},
        {"mirrored", 9, 0, 0, 9, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        // Step trunc(-768 / 7) = -109; the shift rounds toward minus infinity.
        {"mirrored, truncated step", 3, 0, 0, 7, {3, 2, 2, 1, 1, 0, 0, 0}},
        {"single column", 5, 9, 2, 2, {5}},
    };
    const int w = 320, h = 2;
    const std::vector<uint32_t> src = countingSource(w * h);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedCanvas dst(w, h, 0);
        keyedBlit(c.sx0, 1, c.sx1, 1, c.dx0, 0, c.dx1, 0, src.data(), dst.data(), w, h);
        for (size_t i = 0; i < c.columns.size(); ++i)
            EXPECT_EQ(dst.at(c.dx0 + int(i), 0), uint32_t(w + c.columns[i] + 1)) << i;
        EXPECT_TRUE(dst.guardsIntact());
    }
    GuardedCanvas dst(w, h, 0);
    keyedBlit(0, 1, 159, 1, 0, 0, 319, 0, src.data(), dst.data(), w, h);
    EXPECT_EQ(dst.at(319, 0), uint32_t(w + 158 + 1));
}

TEST(StretchBlitKeyed, RowsStepAndEmptyRectangles) {
    const int w = 4, h = 8;
    const std::vector<uint32_t> src = countingSource(w * h);
    GuardedCanvas dst(w, h, 0);
    // Source rows 0..3 over destination rows 0..7: step trunc(768 / 7) = 109 never reaches row 3.
    keyedBlit(0, 0, 0, 3, 1, 0, 1, 7, src.data(), dst.data(), w, h);
    const int rows[8] = {0, 0, 0, 1, 1, 2, 2, 2};
    for (int y = 0; y < h; ++y) EXPECT_EQ(dst.at(1, y), uint32_t(rows[y] * w + 1)) << y;
    GuardedCanvas untouched(w, h, 0);
    keyedBlit(0, 0, 3, 3, 0, 5, 3, 4, src.data(), untouched.data(), w, h);  // y0 > y1
    keyedBlit(0, 0, 3, 3, 3, 0, 2, 3, src.data(), untouched.data(), w, h);  // x0 > x1
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(untouched.at(x, y), 0u);
}

TEST(StretchBlitKeyed, SamplesRunIntoTheNextRowAndReadZeroOutsideTheSource) {
    const int w = 8, h = 4;
    const std::vector<uint32_t> src = countingSource(w * h);
    GuardedCanvas dst(w, h, 0xEE);
    // Columns 6..9 of row 1 are words 14..17; columns 4..11 of the last row reach 4 words past the end;
    // columns -2..1 of row 0 start 2 words before the start.
    keyedBlit(6, 1, 9, 1, 0, 0, 3, 0, src.data(), dst.data(), w, h);
    keyedBlit(4, 3, 11, 3, 0, 1, 7, 1, src.data(), dst.data(), w, h);
    keyedBlit(-2, 0, 1, 0, 0, 2, 3, 2, src.data(), dst.data(), w, h);
    const uint32_t expected[3][8] = {{15, 16, 17, 18, 0xEE, 0xEE, 0xEE, 0xEE},
                                     {29, 30, 31, 32, 0xEE, 0xEE, 0xEE, 0xEE},
                                     {0xEE, 0xEE, 1, 2, 0xEE, 0xEE, 0xEE, 0xEE}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(dst.at(x, y), expected[y][x]) << x << "," << y;
}

TEST(StretchBlitKeyed, NothingIsWrittenOutsideTheDestination) {
    const int w = 8, h = 4;
    const std::vector<uint32_t> src = countingSource(w * h);
    GuardedCanvas dst(w, h, 0);
    // Destination rows -2..5, columns -3..10 from source rows 0..7, columns 0..13, step 256: pixel
    // (x, y) takes source word (y + 2) * 8 + x + 3, and source words from 32 on read as 0.
    keyedBlit(0, 0, 13, 7, -3, -2, 10, 5, src.data(), dst.data(), w, h);
    EXPECT_TRUE(dst.guardsIntact());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int index = (y + 2) * w + x + 3;
            EXPECT_EQ(dst.at(x, y), index < w * h ? uint32_t(index + 1) : 0u) << x << "," << y;
        }
    // Corners far outside the 8.8 range.
    const int32_t big = INT32_MAX, small = INT32_MIN;
    keyedBlit(small, small, big, big, small, small, big, big, src.data(), dst.data(), w, h);
    keyedBlit(big, big, small, small, -5, -5, big, big, src.data(), dst.data(), w, h);
    keyedBlit(0, 0, 1, 1, big - 3, big - 3, big, big, src.data(), dst.data(), w, h);
    EXPECT_TRUE(dst.guardsIntact());
}

TEST(StretchAddBlit, AddsScaledSaturatingAndSkipsZeroWords) {
    std::vector<uint32_t> src(256 * 256, 0);
    src[0] = 0xFFFFFFFF;
    src[1] = 0x00FFFFFF;
    src[2] = 0;
    src[256] = 0x00010203;  // row 1: the source pitch is 256
    GuardedCanvas dst(4, 2, 0xAA000000);
    dst.data()[1] = 0x00C80000;
    dst.data()[2] = 0x11223344;
    addBlit(0, 0, 3, 1, 0, 0, 3, 1, src.data(), dst.data(), 4, 2, 128);
    EXPECT_EQ(dst.at(0, 0), 0x007F7F7Fu);  // white at 128 onto black, fourth byte cleared
    EXPECT_EQ(dst.at(1, 0), 0x00FF7F7Fu);  // red 200 + 127 saturates
    EXPECT_EQ(dst.at(2, 0), 0x11223344u);  // zero word skipped
    EXPECT_EQ(dst.at(0, 1), 0x00000101u);
    EXPECT_TRUE(dst.guardsIntact());
}

TEST(StretchAddBlit, LevelZeroAndOutsideTheSource) {
    const std::vector<uint32_t> src(256 * 256, 0x00FFFFFF);
    GuardedCanvas dst(8, 2, 0x00010101);
    addBlit(0, 0, 7, 1, 0, 0, 7, 1, src.data(), dst.data(), 8, 2, 0);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.at(x, 0), 0x00010101u);
    // The last source row, columns 252..259: the last four reach past the picture and add nothing.
    addBlit(252, 255, 259, 255, 0, 1, 7, 1, src.data(), dst.data(), 8, 2, 255);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.at(x, 1), x < 4 ? 0x00FFFFFFu : 0x00010101u) << x;
    addBlit(INT32_MIN, 0, INT32_MAX, 255, -9, -9, 20, 20, src.data(), dst.data(), 8, 2, 255);
    EXPECT_TRUE(dst.guardsIntact());
}

// Words a blit meets: mostly random, a quarter 0 (transparent), some 1 (smallest visible) and some
// white with a set fourth byte (saturating).
std::vector<uint32_t> mixedWords(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> words(n);
    for (uint32_t& word : words) {
        const uint32_t pick = rng() % 8;
        word = pick < 2 ? 0u : pick == 2 ? 1u : pick == 3 ? 0xFFFFFFFFu : rng();
    }
    return words;
}

// A source of mixed words between runs of non-zero words, so that a read outside it shows.
struct GuardedSource {
    static constexpr size_t kGuard = 1024;
    std::vector<uint32_t> words;
    GuardedSource(size_t n, uint32_t seed) : words(mixedWords(n + 2 * kGuard, seed)) {
        std::fill(words.begin(), words.begin() + kGuard, 0x00A5A5A5u);
        std::fill(words.end() - kGuard, words.end(), 0x00A5A5A5u);
    }
    const uint32_t* data() const { return words.data() + kGuard; }
};

struct Rectangles {
    const char* name;
    int sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1;
};

// A form of the blits, whole or in bands of 5 rows (the last one reaching past the buffer), as
// threads sharing the rows draw them.
struct StretchPath {
    std::string name;
    KernelForm form;
    bool inBands;
    void keyed(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1, const uint32_t* src,
               uint32_t* dst, int w, int h) const {
        KernelFormOverride use(form);
        if (!inBands)
            keyedBlit(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, src, dst, w, h);
        else
            for (int y = 0; y < h; y += 5)
                keyedBlit(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, src, dst, w, h, {y, y + 5});
    }
    void add(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1, const uint32_t* src, uint32_t* dst,
             int w, int h, int level) const {
        KernelFormOverride use(form);
        if (!inBands)
            addBlit(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, src, dst, w, h, level);
        else
            for (int y = 0; y < h; y += 5)
                addBlit(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, src, dst, w, h, level, {y, y + 5});
    }
};
const StretchPath kPortableBlits{"portable", KernelForm::portable, false};

// Every form this processor can run (the portable one in bands), and the chosen one whole and in bands.
std::vector<StretchPath> stretchPaths() {
    std::vector<StretchPath> paths = {{"chosen", kernelForm(), false}, {"chosen in bands", kernelForm(), true}};
    for (KernelForm form : availableKernelForms())
        paths.push_back({kernelFormName(form), form, form == KernelForm::portable});
    return paths;
}

// Both stretches against their one-pixel-at-a-time forms, on a destination width whose rows end in
// tails after the fours and the eights (37 = 4 x 8 + 5).
TEST(StretchBlits, FastFormsGiveThePortableWords) {
    const int w = 37, h = 23;
    const int32_t big = INT32_MAX, small = INT32_MIN;
    const Rectangles cases[] = {
        {"same size", 0, 0, w - 1, h - 1, 0, 0, w - 1, h - 1},
        {"zoom in", 3, 2, 20, 11, 0, 0, w - 1, h - 1},
        {"zoom out", 0, 0, 255, 255, 2, 1, 30, 20},
        {"mirrored both ways", 30, 20, 2, 1, 0, 0, w - 1, h - 1},
        {"destination partly outside", -5, -3, 40, 30, -7, -4, w + 9, h + 6},
        {"source partly before the start", -20, -10, 15, 12, 0, 0, w - 1, h - 1},
        {"zoom in across the start", -10, -3, 5, 4, 0, 0, w - 1, h - 1},
        {"zoom in up to the last word", 250, 250, 255, 255, 0, 0, w - 1, h - 1},
        {"mirrored zoom in past the end", 260, 255, 250, 250, 0, 0, w - 1, h - 1},
        {"source past the end", 200, 240, 400, 300, 0, 0, w - 1, h - 1},
        {"mirrored across both ends", 300, 270, -40, -30, -3, 0, w + 2, h - 1},
        {"single column and row", 5, 7, 9, 1, 4, 6, 4, 6},
        {"one row wide", 0, 3, 255, 3, 0, 5, w - 1, 5},
        {"accumulator wraps", small, 0, big, h - 1, 0, 0, w - 1, h - 1},
        {"far corners", small, small, big, big, -5, -5, big, big},
    };
    const GuardedSource src256(256 * 256, 5);
    const GuardedSource srcScreen(size_t(w) * h, 6);
    const std::vector<uint32_t> before = mixedWords(size_t(w) * h, 7);
    for (const StretchPath& path : stretchPaths()) {
        for (const Rectangles& r : cases) {
            SCOPED_TRACE(testing::Message() << path.name << ", " << r.name);
            for (int level : {1, 128, 255}) {
                std::vector<uint32_t> fast = before, portable = before;
                path.add(r.sx0, r.sy0, r.sx1, r.sy1, r.dx0, r.dy0, r.dx1, r.dy1, src256.data(), fast.data(), w, h,
                         level);
                kPortableBlits.add(r.sx0, r.sy0, r.sx1, r.sy1, r.dx0, r.dy0, r.dx1, r.dy1, src256.data(),
                                   portable.data(), w, h, level);
                ASSERT_EQ(fast, portable) << "add, level " << level;
            }
            std::vector<uint32_t> fast = before, portable = before;
            path.keyed(r.sx0, r.sy0, r.sx1, r.sy1, r.dx0, r.dy0, r.dx1, r.dy1, srcScreen.data(), fast.data(), w, h);
            kPortableBlits.keyed(r.sx0, r.sy0, r.sx1, r.sy1, r.dx0, r.dy0, r.dx1, r.dy1, srcScreen.data(),
                                 portable.data(), w, h);
            ASSERT_EQ(fast, portable) << "keyed";
        }
    }
}

TEST(StretchBlits, ScreenSizedZoomsMatchThePortableForms) {
    const int w = 640, h = 480;
    const std::vector<uint32_t> src256 = mixedWords(256 * 256, 8);
    const std::vector<uint32_t> srcScreen = mixedWords(size_t(w) * h, 9);
    const std::vector<uint32_t> before = mixedWords(size_t(w) * h, 10);
    for (const StretchPath& path : stretchPaths()) {
        for (int s : {0, 37, 127}) {
            SCOPED_TRACE(testing::Message() << path.name << ", " << s);
            std::vector<uint32_t> fast = before, portable = before;
            path.add(s, s, 255 - s, 255 - s, 0, 0, w - 1, h - 1, src256.data(), fast.data(), w, h, 200);
            kPortableBlits.add(s, s, 255 - s, 255 - s, 0, 0, w - 1, h - 1, src256.data(), portable.data(), w, h, 200);
            ASSERT_EQ(fast, portable);
            path.keyed(s, 0, w - s - 1, h - 1, 0, 0, w - 1, h - 1, srcScreen.data(), fast.data(), w, h);
            kPortableBlits.keyed(s, 0, w - s - 1, h - 1, 0, 0, w - 1, h - 1, srcScreen.data(), portable.data(), w, h);
            ASSERT_EQ(fast, portable);
        }
    }
}

// A keyed blit of a buffer onto itself sees the words it has already written, as the portable form does.
TEST(StretchBlits, KeyedBlitOntoItsOwnSource) {
    const int w = 37, h = 23;
    std::vector<uint32_t> fast = mixedWords(size_t(w) * h, 11), portable = fast;
    keyedBlit(10, 0, 1, h - 1, 0, 0, w - 1, h - 1, fast.data(), fast.data(), w, h);
    kPortableBlits.keyed(10, 0, 1, h - 1, 0, 0, w - 1, h - 1, portable.data(), portable.data(), w, h);
    EXPECT_EQ(fast, portable);
}

TEST(Trunc, DefinedForEveryDouble) {
    EXPECT_EQ(truncToInt32(-2.9), -2);
    EXPECT_EQ(truncToInt32(2.9), 2);
    EXPECT_EQ(truncToInt32(2147483647.5), INT32_MAX);
    EXPECT_EQ(truncToInt32(-2147483648.9), INT32_MIN);
    EXPECT_EQ(truncToInt32(3e9), INT32_MAX);
    EXPECT_EQ(truncToInt32(std::nan("")), 0);
}

}  // namespace
}  // namespace halvora::fx2d
