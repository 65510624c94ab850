// The one table of pictures: every picture slot the show draws from, with its asset file, its kind,
// the size the file holds and how start-up brings it to the screen. Preparation decodes from it, the
// stage and the timeline name slots from it, and the asset tools write the files it lists.
//
//   for (const assets::PictureAsset& a : assets::kPictureTable) load(a.slot, assets::pictureAssetName(a));
//
// Adding a picture: one enumerator in Slot, one row in kPictureTable, one line in kNamedSlots; the
// static_asserts below refuse a name without a row (it would draw black) and a slot given twice.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace halvora::assets {

enum Slot : int32_t {
    kWorkSlot = 0,         // screen size, made at start-up (no file): the overlay composite's work picture
    kIntroPicture = 1,     // faded in over order 11
    kSphereTexture = 2,    // the sphere scene
    kQuadTexture = 3,      // the spinning quads
    kSquareTexture = 4,    // the sliding square
    kWordTiles = 6,        // 2 x 18 word tiles
    kPairFirst = 7,        // the picture pair crossfade outside order 23
    kPairSecond = 8,
    kOverlayBase = 9,      // the overlay composite's base; the occlusion mask's source
    kCaptions = 10,        // the caption boxes' picture
    kOverlay = 11,         // the overlay composite's lines
    kFadeOrder12 = 12,     // picture fades of orders 12 to 16 (13 again in order 22)
    kFadeOrder13 = 13,
    kFadeOrder14 = 14,
    kFadeOrder15 = 15,
    kFadeOrder16 = 16,
    kZoomLayer1 = 17,      // zoom layers 1, 2 and 0
    kZoomLayer2 = 18,
    kZoomLayer0 = 19,
    kSpritesA = 20,        // flash sprite bands
    kSpritesB = 21,
    kLatePictureA = 22,    // the picture pair crossfade of order 23
    kLatePictureB = 23,
    kLatePictureC = 24,
    kLatePictureD = 25,
};
// Slots 0 to 31 exist; the ones without a name stay empty.
constexpr int kSlotCount = 32;

enum PictureKind : uint8_t {
    kMpeg1,  // an MPEG-1 intra picture (pictures/slotNN.m1v)
    kGrey,  // a run-length greyscale picture (grey/slotNN.pcx), grey g stored as g * 0x010101
};

// How start-up brings a picture to the screen it is drawn on.
enum Enlargement : uint8_t {
    kKept,           // drawn at the size the file holds
    kScreenFrom320,  // 320 x 240, resampled to the screen size when the screen is larger
    kScreenFrom640,  // 640 x 480, resampled to the screen size when the screen is smaller
};

struct PictureAsset {
    Slot slot;
    PictureKind kind;
    int32_t width;   // as the file holds it
    int32_t height;
    Enlargement enlargement;
};

// In slot order; each picture decodes on its own, so the order is the files' order and nothing else.
inline constexpr PictureAsset kPictureTable[] = {
    {kIntroPicture, kMpeg1, 320, 240, kScreenFrom320},
    {kSphereTexture, kMpeg1, 256, 256, kKept},
    {kQuadTexture, kMpeg1, 256, 256, kKept},
    {kSquareTexture, kMpeg1, 256, 256, kKept},
    {kWordTiles, kGrey, 256, 256, kKept},
    {kPairFirst, kMpeg1, 320, 240, kScreenFrom320},
    {kPairSecond, kMpeg1, 320, 240, kScreenFrom320},
    {kOverlayBase, kGrey, 640, 480, kScreenFrom640},
    {kCaptions, kGrey, 256, 100, kKept},
    {kOverlay, kGrey, 640, 480, kScreenFrom640},
    {kFadeOrder12, kMpeg1, 320, 240, kScreenFrom320},
    {kFadeOrder13, kMpeg1, 320, 240, kScreenFrom320},
    {kFadeOrder14, kMpeg1, 320, 240, kScreenFrom320},
    {kFadeOrder15, kMpeg1, 320, 240, kScreenFrom320},
    {kFadeOrder16, kMpeg1, 320, 240, kScreenFrom320},
    {kZoomLayer1, kMpeg1, 256, 256, kKept},
    {kZoomLayer2, kMpeg1, 256, 256, kKept},
    {kZoomLayer0, kMpeg1, 256, 256, kKept},
    {kSpritesA, kGrey, 256, 256, kKept},
    {kSpritesB, kGrey, 256, 256, kKept},
    {kLatePictureA, kMpeg1, 320, 240, kScreenFrom320},
    {kLatePictureB, kMpeg1, 320, 240, kScreenFrom320},
    {kLatePictureC, kMpeg1, 320, 240, kScreenFrom320},
    {kLatePictureD, kMpeg1, 320, 240, kScreenFrom320},
};

// Every named slot that must come from a file (all but the work slot).
inline constexpr Slot kNamedSlots[] = {
    kIntroPicture, kSphereTexture, kQuadTexture, kSquareTexture, kWordTiles, kPairFirst, kPairSecond,
    kOverlayBase, kCaptions, kOverlay, kFadeOrder12, kFadeOrder13, kFadeOrder14, kFadeOrder15, kFadeOrder16,
    kZoomLayer1, kZoomLayer2, kZoomLayer0, kSpritesA, kSpritesB, kLatePictureA, kLatePictureB,
    kLatePictureC, kLatePictureD,
};

// The index of `slot`'s row in kPictureTable, or -1 when the table has none. (Indices, not pointers:
// GCC's UndefinedBehaviorSanitizer makes a pointer's comparison with null non-constant.)
constexpr int pictureRow(int32_t slot) {
    for (size_t i = 0; i < std::size(kPictureTable); ++i)
        if (kPictureTable[i].slot == slot) return int(i);
    return -1;
}

// The row of `slot`, or null when the table has none.
constexpr const PictureAsset* findPicture(int32_t slot) {
    const int row = pictureRow(slot);
    return row < 0 ? nullptr : &kPictureTable[row];
}

// The row of a slot the code names; a constant slot without a row does not compile.
consteval const PictureAsset& pictureOf(Slot slot) {
    const int row = pictureRow(slot);
    if (row < 0) throw "picture slot without a row in kPictureTable";
    return kPictureTable[row];
}

namespace detail {
constexpr bool tableIsSound() {
    for (const PictureAsset& a : kPictureTable) {
        if (a.slot <= kWorkSlot || a.slot >= kSlotCount || a.width <= 0 || a.height <= 0) return false;
        int rows = 0;
        for (const PictureAsset& b : kPictureTable) rows += b.slot == a.slot;
        if (rows != 1) return false;
        if (a.enlargement == kScreenFrom320 && (a.width != 320 || a.height != 240)) return false;
        if (a.enlargement == kScreenFrom640 && (a.width != 640 || a.height != 480)) return false;
    }
    return true;
}
constexpr bool everyNameHasARow() {
    for (Slot s : kNamedSlots)
        if (pictureRow(s) < 0) return false;
    return std::size(kNamedSlots) == std::size(kPictureTable);
}
}  // namespace detail
static_assert(detail::tableIsSound(), "a slot outside 1..31, given twice, or with a size its enlargement cannot take");
static_assert(detail::everyNameHasARow(), "a named slot without a row, or a row without a name");

// The asset file of a row: "pictures/slot01.m1v" or "grey/slot06.pcx".
inline std::string pictureAssetName(const PictureAsset& a) {
    char name[32];
    std::snprintf(name, sizeof name, a.kind == kGrey ? "grey/slot%02d.pcx" : "pictures/slot%02d.m1v",
                  static_cast<int>(a.slot));
    return name;
}

}  // namespace halvora::assets
