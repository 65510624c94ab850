// Start-up preparation of every picture, table and mask the scenes draw from.
#include "show/prepare.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "assets/embedded.h"
#include "common/worker.h"
#include "raster/raster.h"

namespace halvora::show {

namespace {

// The raw loading picture: grey bytes, row by row.
constexpr int kLoadingWidth = 128, kLoadingHeight = 20;

void warnMissing(const std::string& name) {
    std::fprintf(stderr, "halvora: embedded asset %s is missing; drawing black instead\n", name.c_str());
}

}  // namespace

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
    for (const assets::PictureAsset& a : assets::kPictureTable) {
        const std::string name = assets::pictureAssetName(a);
        const std::span<const uint8_t> data = assets::findAsset(name);
        if (data.empty()) {
            warnMissing(name);
            pictureSlots[a.slot] = picture::makePicture(a.width, a.height);
        } else if (a.kind == assets::kGrey) {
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
    // Each picture alone, on both cores where there are two.
    std::vector<assets::PictureAsset> resized;
    for (const assets::PictureAsset& a : assets::kPictureTable)
        if ((a.enlargement == assets::kScreenFrom320 && w > 320) || (a.enlargement == assets::kScreenFrom640 && w < 640))
            resized.push_back(a);
    shareRows(static_cast<int>(resized.size()), 1, [&](int first, int end) {
        for (int k = first; k < end; ++k)
            picture::resamplePicture(stage.pictureSlots[resized[k].slot], resized[k].width, resized[k].height, w, h);
    });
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
    stage.occlusionMask = buildOcclusionMask(stage);
    stage.lightRays.emplace().init(w, h, stage.occlusionMask.data());
}

void createWarpAndClips(Stage& stage, int w, int h) {
    loadWarpAssets(stage);
    stage.diffusionWarp.emplace().init(w, stage.shadeTable.data(), stage.warpPicture.data());
    for (int kind = 0; kind < 3; ++kind) stage.clipPlayers[kind].emplace().load(kind, w, h);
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
