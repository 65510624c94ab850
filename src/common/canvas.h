// What every pixel kernel draws into or reads from: a canvas (pixels, width, height, pitch) and the
// range of its rows a call writes. A kernel given RowRange{first, end} writes only rows in
// [first, end) of its whole result, each exactly as the whole call writes it, so disjoint ranges of
// one frame may be drawn on the two cores.
//
//   Canvas screen = Canvas::packed(frame.data(), 640, 480);
//   fx2d::stretchBlitKeyed({0, 0, 319, 239}, {0, 0, 639, 479}, picture, screen);          // every row
//   fx2d::stretchBlitKeyed({0, 0, 319, 239}, {0, 0, 639, 479}, picture, screen, {0, 240}); // the top half
//
// Pitch is counted in pixels. The show's frames, pictures and work buffers are packed (pitch ==
// width) and the frame kernels take them so; a display surface has a pitch of its own.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace halvora {

template <class Pixel>
struct BasicCanvas {
    Pixel* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;  // pixels from one row's start to the next

    // A canvas whose rows follow each other without a gap.
    static constexpr BasicCanvas packed(Pixel* pixels, int width, int height) {
        return BasicCanvas{pixels, width, height, width};
    }
    constexpr bool isPacked() const { return pitch == width; }
    constexpr Pixel* row(int y) const { return pixels + std::ptrdiff_t(y) * pitch; }
    constexpr std::size_t pixelCount() const { return std::size_t(height) * std::size_t(pitch); }

    // A writable canvas reads as a read-only one.
    template <class Other>
        requires(std::is_const_v<Pixel> && std::is_same_v<const Other, Pixel> && !std::is_same_v<Other, Pixel>)
    constexpr BasicCanvas(const BasicCanvas<Other>& other)
        : pixels(other.pixels), width(other.width), height(other.height), pitch(other.pitch) {}
    constexpr BasicCanvas() = default;
    constexpr BasicCanvas(Pixel* p, int w, int h, int rowPitch) : pixels(p), width(w), height(h), pitch(rowPitch) {}
};

using Canvas = BasicCanvas<uint32_t>;             // 0x00RRGGBB words
using ConstCanvas = BasicCanvas<const uint32_t>;

// Rows [first, end) of a call's result; the default is every row.
struct RowRange {
    int first = 0;
    int end = INT32_MAX;
};

// A rectangle by its inclusive corners (x0, y0) and (x1, y1), as the stretched blits take it.
struct Corners {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

}  // namespace halvora
