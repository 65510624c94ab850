// Start-up preparation of every picture, table and mask the scenes draw from.
#include "core/prepare.h"

#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "core/embedded.h"
#include "raster/raster.h"

namespace halvora::core {

namespace {

// One picture slot to prepare: its index in pictureSlots, whether the asset is run-length grey or
// MPEG-1, and the size to decode at. When the asset is absent, that size is also the size of the
// blank picture made for the slot.
struct SlotAsset {
    int slot;
    bool grey;  // run-length greyscale picture; otherwise an MPEG-1 intra picture
    int width;
    int height;
};

// Decode order of the picture slots.
constexpr SlotAsset kDecodeOrder[] = {
    {1, false, 320, 240},  {12, false, 320, 240}, {13, false, 320, 240}, {14, false, 320, 240},
    {15, false, 320, 240}, {16, false, 320, 240}, {2, false, 256, 256},  {3, false, 256, 256},
    {4, false, 256, 256},  {6, true, 256, 256},   {7, false, 320, 240},  {8, false, 320, 240},
    {9, true, 640, 480},   {10, true, 256, 100},  {11, true, 640, 480},  {20, true, 256, 256},
    {21, true, 256, 256},  {19, false, 256, 256}, {17, false, 256, 256}, {18, false, 256, 256},
    {22, false, 320, 240}, {23, false, 320, 240}, {24, false, 320, 240}, {25, false, 320, 240},
};

// Full-screen pictures drawn at 320 x 240 and enlarged in the 640 x 480 mode, in resampling order.
constexpr int kEnlargedSlots[] = {1, 12, 13, 14, 15, 16, 7, 8, 22, 23, 24, 25};

// Only reports to stderr. Each caller carries on with zeroed or blank data, so a missing asset
// never stops start-up.
void warnMissing(const std::string& name) {
    std::fprintf(stderr, "halvora: embedded asset %s is missing; drawing black instead\n", name.c_str());
}

}  // namespace

// Searches kDecodeOrder linearly and picks the name pattern from the grey flag. Slot 6 is grey, so
// it gives "grey/slot06.pcx"; slot 2 gives "pictures/slot02.m1v". Slots not in the table (0, 5 and
// 26 to 31) give an empty string.
std::string slotAssetName(int slot) {
    for (const SlotAsset& a : kDecodeOrder) {
        if (a.slot != slot) continue;
        char name[32];
        std::snprintf(name, sizeof name, a.grey ? "grey/slot%02d.pcx" : "pictures/slot%02d.m1v", slot);
        return name;
    }
    return {};
}

void drawLoadingPicture() {
    const std::span<const uint8_t> loading = findAsset("raw/loading.raw");
    // The asset is one byte per pixel in rows of 128, so anything shorter than 128 x 20 bytes is
    // treated as missing.
    if (loading.size() < 128 * 20) {
        warnMissing("raw/loading.raw");
        return;
    }
    // Clipping to the screen keeps a screen smaller than 128 x 20 from being written past its
    // rows.
    const int rows = screenHeight < 20 ? screenHeight : 20;
    const int cols = screenWidth < 128 ? screenWidth : 128;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            ScreenBuffer[y * screenWidth + x] = loading[y * 128 + x] * 0x010101u;
}

// The ShadeTable is built here, before any effect object takes a pointer into it. Slot 0 becomes a
// screen-sized work picture that runOverlayComposite draws into. A missing asset still gets a
// blank picture of the listed size, so the size checks of the scene blocks still match it.
void decodePictureSlots() {
    buildShadeTable(ShadeTable);
    raster::resetEdgeTable();
    pictureSlots[0] = picture::makePicture(screenWidth, screenHeight);
    for (const SlotAsset& a : kDecodeOrder) {
        const std::string name = slotAssetName(a.slot);
        const std::span<const uint8_t> data = findAsset(name);
        if (data.empty()) {
            warnMissing(name);
            pictureSlots[a.slot] = picture::makePicture(a.width, a.height);
        } else if (a.grey) {
            pictureSlots[a.slot] = picture::decodeGreyRle(data.data(), data.size(), a.width, a.height);
        } else {
            pictureSlots[a.slot] = picture::decodePicture(a.width, a.height, data.data(), data.size());
        }
    }
}

// Reads slot 9 with a 640-pixel stride, so it must run before resampleForResolution shrinks slot 9
// in the 320 mode. Each mask byte comes from every second pixel of every second row. For example,
// mask (r 1, k 2) reads pixel index 2 * 640 + 4 = 1284 and keeps its low byte.
std::vector<uint8_t> buildOcclusionMask() {
    std::vector<uint8_t> mask(320 * 240);
    const picture::Picture& base = pictureSlots[9];
    for (int r = 0; r < 240; ++r)
        for (int k = 0; k < 320; ++k)
            mask[r * 320 + k] = static_cast<uint8_t>(base.data()[(2 * r) * 640 + 2 * k] & 0xFF);
    return mask;
}

// Only width 320 is tested. Any other width takes the enlarging branch, which always resizes the
// twelve 320 x 240 slots to 640 x 480. In the 320 mode, the two 640 x 480 slots 9 and 11 are
// shrunk instead.
void resampleForResolution() {
    if (screenWidth == 320) {
        picture::resamplePicture(pictureSlots[9], 640, 480, 320, 240);
        picture::resamplePicture(pictureSlots[11], 640, 480, 320, 240);
    } else {
        for (int slot : kEnlargedSlots) picture::resamplePicture(pictureSlots[slot], 320, 240, 640, 480);
    }
}

void loadWarpAssets() {
    const std::span<const uint8_t> picture = findAsset("raw/warp.raw");
    const std::span<const uint8_t> targets = findAsset("raw/warptargets.raw");
    // Both buffers are sized and zeroed first. The copy is made only on an exact size match (65536
    // and 1200 bytes), so a missing or wrongly sized asset leaves all zeros.
    warpPicture.assign(256 * 256, 0);
    warpTargets.assign(1200, 0);
    if (picture.size() == warpPicture.size()) std::memcpy(warpPicture.data(), picture.data(), picture.size());
    else warnMissing("raw/warp.raw");
    if (targets.size() == warpTargets.size()) std::memcpy(warpTargets.data(), targets.data(), targets.size());
    else warnMissing("raw/warptargets.raw");
}

// rays.mask points into fx.occlusionMask, so that vector must keep its storage for as long as the
// rays exist. The global pointer is published last, after the object is fully set up. The
// intensity buffer holds one byte per screen pixel.
void createLightRays(EffectObjects& fx) {
    fx.lightRays.emplace();
    objects::LightRayEffect& rays = *fx.lightRays;
    rays.init();
    rays.width = screenWidth;
    rays.height = screenHeight;
    fx.occlusionMask = buildOcclusionMask();
    rays.mask = fx.occlusionMask.data();
    rays.intensity = std::make_unique<uint8_t[]>(static_cast<size_t>(screenWidth) * screenHeight);
    lightRays = &rays;
}

void createWarpAndClips(EffectObjects& fx) {
    // Must come first, because warp.picture points into warpPicture. shadeTable needs the
    // ShadeTable that decodePictureSlots built.
    loadWarpAssets();
    fx.warp.emplace();
    objects::DiffusionWarp& warp = *fx.warp;
    warp.init();
    warp.shadeTable = ShadeTable.data();
    warp.picture = warpPicture.data();
    warp.width = screenWidth;
    diffusionWarp = &warp;
    // Each clip player loads its own kind before it is made visible through clipPlayers.
    for (int kind = 0; kind < 3; ++kind) {
        objects::ClipPlayer& clip = fx.clips[kind].emplace();
        clip.load(kind);
        clip.width = screenWidth;
        clip.height = screenHeight;
        clipPlayers[kind] = &clip;
    }
}

// Each global pointer is nulled before its object is reset. The scene blocks test these pointers,
// so they skip the objects instead of reaching destroyed ones.
void destroyEffectObjects(EffectObjects& fx) {
    for (int kind = 2; kind >= 0; --kind) {
        clipPlayers[kind] = nullptr;
        fx.clips[kind].reset();
    }
    diffusionWarp = nullptr;
    fx.warp.reset();
    lightRays = nullptr;
    fx.lightRays.reset();
}

// Order matters. Slots are decoded before the light rays read slot 9 at full size. The optional
// afterMask hook (null is skipped) sees the full-size slots. Resampling follows.
void prepareEverything(EffectObjects& fx, void (*afterMask)()) {
    decodePictureSlots();
    createLightRays(fx);
    if (afterMask) afterMask();
    resampleForResolution();
    createWarpAndClips(fx);
}

// Assigning an empty Picture releases each slot. shrink_to_fit after clear returns the
// ShadeTable's memory, not just its size.
void releasePictureSlots() {
    for (picture::Picture& slot : pictureSlots) slot = picture::Picture{};
    ShadeTable.clear();
    ShadeTable.shrink_to_fit();
}

}  // namespace halvora::core
