// Start-up preparation of every picture, table and mask the scenes draw from.
#include "show/prepare.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "assets/embedded.h"
#include "show/worker.h"
#include "raster/raster.h"

namespace halvora::show {

namespace {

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

// The raw loading picture: grey bytes, row by row.
constexpr int kLoadingWidth = 128, kLoadingHeight = 20;

// Full-screen pictures drawn at 320 x 240 and enlarged in the 640 x 480 mode, in resampling order.
constexpr int kEnlargedSlots[] = {1, 12, 13, 14, 15, 16, 7, 8, 22, 23, 24, 25};

void warnMissing(const std::string& name) {
    std::fprintf(stderr, "halvora: embedded asset %s is missing; drawing black instead\n", name.c_str());
}

}  // namespace

std::string slotAssetName(int slot) {
    for (const SlotAsset& a : kDecodeOrder) {
        if (a.slot != slot) continue;
        char name[32];
        std::snprintf(name, sizeof name, a.grey ? "grey/slot%02d.pcx" : "pictures/slot%02d.m1v", slot);
        return name;
    }
    return {};
}

void drawLoadingPicture(uint32_t* screen, int w, int h) {
    const std::span<const uint8_t> loading = assets::findAsset("raw/loading.raw");
    if (loading.size() < kLoadingWidth * kLoadingHeight) {
        warnMissing("raw/loading.raw");
        return;
    }
    const int rows = h < kLoadingHeight ? h : kLoadingHeight;
    const int cols = w < kLoadingWidth ? w : kLoadingWidth;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) screen[y * w + x] = loading[y * kLoadingWidth + x] * 0x010101u;
}

void decodePictureSlots(Stage& stage, int w, int h) {
    auto& pictureSlots = stage.pictureSlots;
    buildShadeTable(stage.shadeTable);
    raster::resetEdgeTable();
    pictureSlots[kWorkSlot] = picture::makePicture(w, h);
    // The MPEG-1 pictures are decoded in one batch (on both cores where there are two); each result is
    // what decoding it alone gives, so the slots end up as the decode order fills them.
    std::vector<picture::PictureStream> batch;
    std::vector<int> batchSlots;
    for (const SlotAsset& a : kDecodeOrder) {
        const std::string name = slotAssetName(a.slot);
        const std::span<const uint8_t> data = assets::findAsset(name);
        if (data.empty()) {
            warnMissing(name);
            pictureSlots[a.slot] = picture::makePicture(a.width, a.height);
        } else if (a.grey) {
            pictureSlots[a.slot] = picture::decodeGreyRle(data.data(), data.size(), a.width, a.height);
        } else {
            batch.push_back({a.width, a.height, data});
            batchSlots.push_back(a.slot);
        }
    }
    std::vector<picture::Picture> decoded = picture::decodePictures(batch);
    for (size_t k = 0; k < decoded.size(); ++k) pictureSlots[batchSlots[k]] = std::move(decoded[k]);
}

std::vector<uint8_t> buildOcclusionMask(const Stage& stage) {
    std::vector<uint8_t> mask(kMaskWidth * kMaskHeight);
    const picture::Picture& base = stage.pictureSlots[kOverlayBase];
    for (int r = 0; r < kMaskHeight; ++r)
        for (int k = 0; k < kMaskWidth; ++k)
            mask[r * kMaskWidth + k] = static_cast<uint8_t>(base.data()[(2 * r) * 640 + 2 * k] & 0xFF);
    return mask;
}

void resampleForResolution(Stage& stage, int w, int h) {
    auto& pictureSlots = stage.pictureSlots;
    if (w == 320) {
        picture::resamplePicture(pictureSlots[kOverlayBase], 640, 480, w, h);
        picture::resamplePicture(pictureSlots[kOverlay], 640, 480, w, h);
    } else {
        // Each picture alone, on both cores where there are two.
        shareRows(static_cast<int>(std::size(kEnlargedSlots)), 1, [&](int first, int end) {
            for (int k = first; k < end; ++k) picture::resamplePicture(pictureSlots[kEnlargedSlots[k]], 320, 240, w, h);
        });
    }
}

void loadWarpAssets(Stage& stage) {
    std::vector<uint8_t>& warpPicture = stage.warpPicture;
    std::vector<uint8_t>& warpTargets = stage.warpTargets;
    const std::span<const uint8_t> picture = assets::findAsset("raw/warp.raw");
    const std::span<const uint8_t> targets = assets::findAsset("raw/warptargets.raw");
    warpPicture.assign(kWarpPictureBytes, 0);
    warpTargets.assign(kWarpTargetCount, 0);
    if (picture.size() == warpPicture.size()) std::memcpy(warpPicture.data(), picture.data(), picture.size());
    else warnMissing("raw/warp.raw");
    if (targets.size() == warpTargets.size()) std::memcpy(warpTargets.data(), targets.data(), targets.size());
    else warnMissing("raw/warptargets.raw");
}

void createLightRays(Stage& stage, int w, int h) {
    objects::LightRayEffect& rays = stage.lightRays.emplace();
    rays.init();
    rays.width = w;
    rays.height = h;
    stage.occlusionMask = buildOcclusionMask(stage);
    rays.mask = stage.occlusionMask.data();
    rays.intensity = std::make_unique<uint8_t[]>(static_cast<size_t>(w) * h);
}

void createWarpAndClips(Stage& stage, int w, int h) {
    loadWarpAssets(stage);
    objects::DiffusionWarp& warp = stage.diffusionWarp.emplace();
    warp.init();
    warp.shadeTable = stage.shadeTable.data();
    warp.picture = stage.warpPicture.data();
    warp.width = w;
    for (int kind = 0; kind < 3; ++kind) {
        objects::ClipPlayer& clip = stage.clipPlayers[kind].emplace();
        clip.load(kind);
        clip.width = w;
        clip.height = h;
    }
}

void destroyEffectObjects(Stage& stage) {
    for (int kind = 2; kind >= 0; --kind) stage.clipPlayers[kind].reset();
    stage.diffusionWarp.reset();
    stage.lightRays.reset();
}

void prepareEverything(Stage& stage, int w, int h, void (*afterMask)()) {
    decodePictureSlots(stage, w, h);
    createLightRays(stage, w, h);
    if (afterMask) afterMask();
    resampleForResolution(stage, w, h);
    createWarpAndClips(stage, w, h);
}

void releasePictureSlots(Stage& stage) {
    for (picture::Picture& slot : stage.pictureSlots) slot = picture::Picture{};
    stage.shadeTable.clear();
    stage.shadeTable.shrink_to_fit();
}

}  // namespace halvora::show
