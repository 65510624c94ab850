// The procedural art of the presentation: one renderer per asset file, all deterministic
// (fixed seeds, no clock), and the list of asset files with their sizes.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "assetgen/encoders.h"
#include "assets/pictures.h"

namespace halvora::assetgen::art {

// The picture slots with an asset file, from the one table of pictures (assets/pictures.h), in
// slot order: the MPEG-1 pictures, then the greyscale (PCX) ones.
namespace detail {
template <assets::PictureKind kind>
constexpr auto slotsOfKind() {
    constexpr size_t n = [] {
        size_t k = 0;
        for (const assets::PictureAsset& a : assets::kPictureTable) k += a.kind == kind;
        return k;
    }();
    std::array<int, n> slots{};
    size_t k = 0;
    for (const assets::PictureAsset& a : assets::kPictureTable)
        if (a.kind == kind) slots[k++] = a.slot;
    return slots;
}
}  // namespace detail
inline constexpr auto kPictureSlots = detail::slotsOfKind<assets::kMpeg1>();
inline constexpr auto kGreySlots = detail::slotsOfKind<assets::kGrey>();
// Frames of the three clips (kinds 0, 1, 2), each frame 320 x 240.
inline constexpr int kClipFrames[] = {24, 34, 34};

// The size a slot's file holds (0 x 0 for a slot outside the table).
inline void pictureSize(int slot, int* width, int* height) {
    const assets::PictureAsset* a = assets::findPicture(slot);
    *width = a ? a->width : 0;
    *height = a ? a->height : 0;
}
inline void greySize(int slot, int* width, int* height) { pictureSize(slot, width, height); }

// Quantiser scale used for every picture stream.
inline constexpr int kPictureQscale = 2;

RgbImage renderPicture(int slot);
GreyImage renderGrey(int slot);
RgbImage renderClipFrame(int kind, int frame);

// The raw assets: 128 x 20 loading caption, 256 x 256 warp texture, 1200 warp targets,
// and the chooser's title (768-byte palette, then 250 x 100 indices).
std::vector<uint8_t> renderLoading();
std::vector<uint8_t> renderWarpTexture();
std::vector<uint8_t> renderWarpTargets();
std::vector<uint8_t> renderTitle();

// Asset file names under the assets directory, e.g. "pictures/slot01.m1v".
std::string pictureName(int slot);
std::string greyName(int slot);
std::string clipName(int kind, int frame);

// Every art asset file name under the assets folder: 18 pictures, 92 clip frames, 6 greyscale
// pictures, 4 raw files.
std::vector<std::string> artAssetNames();

// The bytes of one art asset file (a name from artAssetNames). A file pngDir/NAME.png (NAME =
// slot01, clip0_00, ...) replaces the generated picture of that name: RGB for pictures and clip
// frames, grey for the greyscale slots, at the asset's size. Returns false with a message on failure.
bool makeArtAsset(const std::string& name, const std::string& pngDir, std::vector<uint8_t>* bytes,
                  std::string* error);

// Writes every art asset file under dir (pictures/, grey/, clips/, raw/), creating the folders,
// with the replacements of makeArtAsset. Returns false with a message on any failure.
bool generateArt(const std::string& dir, const std::string& pngDir, std::string* error);

// Decodes every asset file under assetsDir through the presentation's own decoders and writes one
// labelled contact sheet PNG. Returns false with a message when a file is missing or unreadable.
bool writeContactSheet(const std::string& assetsDir, const std::string& outPng, std::string* error);

}  // namespace halvora::assetgen::art
