// The fifteen scene blocks: each reads the frame's MusicClock, decides through the timeline's rules
// and draws into the frame's screen with the primitives, the effect objects and the stage's state.
#include "show/timeline.h"

#include <array>
#include <span>

#include "show/timeline_internal.h"
#include "common/worker.h"
#include "fx2d/fx2d.h"
#include "raster/raster.h"
#include "raycast3d/raycast3d.h"

namespace halvora::show {

namespace timeline {

namespace {

// The blocks in drawing order: step s is entry s - 1, enabled by bit s - 1 of sceneBlocksAt.
void (*const kBlocks[15])(const Frame&, Stage&) = {
    runOpeningClip,          runDiffusionWarp, runLightRays,       runSphereScene,  runSecondClip,
    runFlashSprites,         runClosingClip,   runWordStrip,       runSpinningQuads, runOverlayComposite,
    runSlidingSquare,        runSpinningArrows, runPicturePairCrossfade, runZoomLayers, runPictureFade,
};

// The slot's pixels when it holds a width x height picture, else null.
const uint32_t* slotPixels(const Stage& s, int32_t slot, int32_t width, int32_t height) {
    const picture::Picture& p = s.pictureSlots[static_cast<size_t>(slot)];
    if (!p || p.width != width || p.height != height) return nullptr;
    return p.data();
}

const uint32_t* textureSlot(const Stage& s, int32_t slot) { return slotPixels(s, slot, kTextureSize, kTextureSize); }

const uint32_t* screenSlot(const Frame& f, const Stage& s, int32_t slot) {
    return slotPixels(s, slot, f.width, f.height);
}

// crossfadeBuffer over the frame's screen-sized buffers, bands of rows shared with the worker.
void crossfadeScreen(const Frame& f, int32_t level, const uint32_t* src, uint32_t* dst) {
    const size_t rowWords = static_cast<size_t>(f.width);
    shareRows(f.height, 32, [&](int first, int end) {
        fx2d::crossfadeBuffer(level, src + first * rowWords, dst + first * rowWords,
                              static_cast<size_t>(end - first) * rowWords * 4);
    });
}

}  // namespace

void runOpeningClip(const Frame& f, Stage& s) {
    if (!s.clipPlayers[0]) return;
    const objects::ClipPlayer& clip = *s.clipPlayers[0];
    const int32_t frame = openingClipFrame(f.clock.time);
    shareRows(f.height, 32, [&](int first, int end) { clip.draw(f.canvas(), frame, {first, end}); });
}

void runDiffusionWarp(const Frame& f, Stage& s) {
    const int32_t K = f.clock.order;
    s.warpBrightness = nextWarpBrightness(s.warpBrightness, K, f.clock.row);
    if (!s.diffusionWarp) return;
    objects::DiffusionWarp& warp = *s.diffusionWarp;
    warp.update(warpPhase(f.clock.time), s.warpBrightness);
    if (K >= 33 && K <= 35 && s.warpTargets.size() >= kWarpTargetCount)
        warp.pull(std::span(s.warpTargets).first(kWarpTargetCount), pullTowardTarget);
    shareRows(256, 32, [&](int first, int end) { warp.shadePalette({first, end}); });
    shareRows(objects::DiffusionWarp::kRows - 1, 2,
              [&](int first, int end) { warp.drawShaded(f.canvas(), {first, end}); });
}

void runLightRays(const Frame& f, Stage& s) {
    if (!s.lightRays) return;
    objects::LightRayEffect& rays = *s.lightRays;
    if (lightRayBurst(f.clock.row)) {
        rays.turnTo(static_cast<float>((s.random.next() % 3525) * double(0.01f)));
        rays.castRays(1);
    } else {
        rays.castRays(0);
    }
    // The second smoothing pass follows the first on the other thread, a band behind.
    pipeRows(rays.screenHeight(), 8, 1, [&](int first, int end) { rays.smoothRows(0, {first, end}); },
             [&](int first, int end) { rays.smoothRows(1, {first, end}); });
    shareRows(f.height, 32, [&](int first, int end) { rays.draw(f.canvas(), {first, end}); });
}

void runSphereScene(const Frame& f, Stage& s) {
    const uint32_t* texture = textureSlot(s, kSphereTexture);
    if (!texture || s.shadeTable.size() < kShadeTableBytes) return;
    raycast3d::SphereScene& scene = s.sphereScene;
    scene.paintWith(texture, static_cast<uint8_t>((2 * f.clock.row) % 256), s.shadeTable.data());
    // The sphere moves with the song time read last, not the frame's clock (see Frame).
    raycast3d::prepareSphereScene(scene, f.width, f.height, 0.0f, 0.0f, 0.0f, f.songTimeNow);
    shareRows(raycast3d::sphereLatticeRows(scene), 4,
              [&](int first, int end) { raycast3d::castSphereLattice(scene, {first, end}); });
    shareRows(raycast3d::sphereCellRows(scene), 8,
              [&](int first, int end) { raycast3d::fillSphereCells(scene, f.canvas(), {first, end}); });
}

void runSecondClip(const Frame& f, Stage& s) {
    if (!s.clipPlayers[1]) return;
    const int32_t T = f.clock.time;
    const objects::ClipPlayer& clip = *s.clipPlayers[1];
    const int32_t frame = secondClipFrame(T), intensity = secondClipIntensity(T);
    shareRows(f.height, 32, [&](int first, int end) { clip.drawAdditive(f.canvas(), frame, intensity, {first, end}); });
}

void runFlashSprites(const Frame& f, Stage& s) {
    consumeHit(s.hits.hit33, s.hits.hit34, f.clock.order, f.clock.row, s.spriteLevels);
    struct Sprite {
        const SpriteBand* band;
        const uint32_t* picture;
        Point centre;
        int32_t level;
    };
    std::array<Sprite, 10> sprites;
    int32_t count = 0;
    for (int32_t k = 0; k < 10; ++k) {
        const int32_t level = s.spriteLevels[k];
        if (level == 0) continue;
        const SpriteBand& band = kSpriteBands[k];
        if (const uint32_t* picture = textureSlot(s, band.slot))
            sprites[static_cast<size_t>(count++)] = {&band, picture, spriteCentre(k, f.width, f.height), level};
        s.spriteLevels[k] = level / 2;
    }
    if (count == 0) return;
    // Each pixel meets the sprites in the same order whichever thread draws its band of rows.
    shareRows(f.height, 32, [&](int first, int end) {
        for (int32_t i = 0; i < count; ++i) {
            const Sprite& p = sprites[static_cast<size_t>(i)];
            fx2d::drawSpriteBand(p.band->firstRow, p.band->rowCount, p.centre.x, p.centre.y, spriteAngle(p.level),
                                 spriteScale(p.level), p.picture, p.level, f.canvas(), {first, end});
        }
    });
}

void runClosingClip(const Frame& f, Stage& s) {
    if (!s.clipPlayers[2]) return;
    const int32_t T = f.clock.time;
    const objects::ClipPlayer& clip = *s.clipPlayers[2];
    const int32_t frame = closingClipFrame(T), intensity = closingClipIntensity(T, f.clock.order, f.clock.row);
    shareRows(f.height, 32, [&](int first, int end) { clip.drawAdditive(f.canvas(), frame, intensity, {first, end}); });
}

void runWordStrip(const Frame& f, Stage& s) {
    const int32_t r = s.random.next() % 18;
    const int32_t c = s.random.next() % 2;
    if (const uint32_t* tiles = textureSlot(s, kWordTiles)) drawWordTile(tiles, r, c, f.canvas());
}

void runSpinningQuads(const Frame& f, Stage& s) {
    const uint32_t* texture = textureSlot(s, kQuadTexture);
    if (!texture) return;
    const std::array<Quad, 24> quads =
        spinningQuads(f.clock.time, f.clock.level, songPosition(f.clock), f.width, f.height);
    // Each pixel meets the triangles in the same order whichever thread draws its band of rows.
    shareRows(f.height, 32, [&](int first, int end) {
        for (const Quad& q : quads) {
            raster::fillTexturedAdd(q[0], q[1], q[2], f.canvas(), texture, {first, end});
            raster::fillTexturedAdd(q[1], q[2], q[3], f.canvas(), texture, {first, end});
        }
    });
}

void runOverlayComposite(const Frame& f, Stage& s) {
    const int32_t W = f.width;
    const int32_t H = f.height;
    const int32_t K = f.clock.order;
    const int32_t J = f.clock.row;
    const int32_t position = songPosition(f.clock);
    const uint32_t* base = screenSlot(f, s, kOverlayBase);
    const uint32_t* overlay = screenSlot(f, s, kOverlay);
    const uint32_t* caption = slotPixels(s, kCaptions, kCaptionsWidth, kCaptionsHeight);
    uint32_t* work = s.pictureSlots[kWorkSlot].data();
    if (!base || !overlay || !caption || !screenSlot(f, s, kWorkSlot)) return;

    const CaptionAlphas alphas = captionAlphas(K, J);
    const int32_t level = levelTo255(f.clock.level);
    // Every step works row by row, so each band of rows goes through all of them on one thread. The
    // caption picture holds two boxes: rows 0..39 and rows 40..57.
    shareRows(H, 32, [&](int first, int end) {
        const size_t at = static_cast<size_t>(first) * static_cast<size_t>(W);
        const int32_t n = end - first;
        const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(W) * 4;
        fx2d::copyBuffer(base + at, work + at, bytes);
        const ConstCanvas source = ConstCanvas::packed(overlay, W, H);
        const Canvas whole = Canvas::packed(work, W, H), band = Canvas::packed(work + at, W, n);
        fx2d::stretchBlitKeyed({J - J / 3, 0, W - J - 1, H - 1}, {0, 0, W - 1, H - 1}, source, whole, {first, end});
        fx2d::stretchBlitKeyed({position / 8, 0, W - 1, H - 1}, {0, 0, W - 1, H - 1}, source, whole, {first, end});
        whiteOverlay(overlay + at, band, position);
        if (alphas.first > 0) darkenCaptionBox(caption, 0, 40, band, W - 256, 7 * H / 8 - first, alphas.first);
        if (alphas.second > 0)
            darkenCaptionBox(caption, 40, 18, band, W / 2 - 128, 2 * H / 5 - first, alphas.second);
        fx2d::crossfadeBuffer(level, work + at, f.screen + at, bytes);
    });
}

void runSlidingSquare(const Frame& f, Stage& s) {
    const uint32_t* texture = textureSlot(s, kSquareTexture);
    if (!texture) return;
    const Quad q = slidingSquare(f.clock.order, f.clock.row, f.width, f.height);
    const int32_t level = levelTo255(f.clock.level);
    if (level == 0) return;
    shareRows(f.height, 32, [&](int first, int end) {
        raster::fillTexturedAddLevel(q[0], q[1], q[2], f.canvas(), texture, level, {first, end});
        raster::fillTexturedAddLevel(q[1], q[2], q[3], f.canvas(), texture, level, {first, end});
    });
}

void runSpinningArrows(const Frame& f, Stage& s) {
    const int32_t v = levelTo255(f.clock.level);
    s.arrowSpring.aim(arrowArmCount(f.clock.order, f.clock.row), static_cast<float>(f.clock.level - 0.5));
    fx2d::drawSpinningArrows(s.arrowSpring, f.width / 7 * 6, f.height / 5 * 2, f.clock.time, 255 - v,
                             f.canvas());
}

void runPicturePairCrossfade(const Frame& f, Stage& s) {
    const SlotPair pair = crossfadePair(f.clock.order, f.clock.row);
    const CrossfadeWeights w = crossfadeWeights(f.clock.time, f.clock.order);
    const uint32_t* a = screenSlot(f, s, pair.a);
    const uint32_t* b = screenSlot(f, s, pair.b);
    // Both fades of a band of rows in turn, while its pixels are at hand.
    const size_t rowWords = static_cast<size_t>(f.width);
    shareRows(f.height, 32, [&](int first, int end) {
        const size_t at = first * rowWords, bytes = static_cast<size_t>(end - first) * rowWords * 4;
        if (a) fx2d::crossfadeBuffer(w.w1, a + at, f.screen + at, bytes);
        if (b) fx2d::crossfadeBuffer(w.w2, b + at, f.screen + at, bytes);
    });
}

void runZoomLayers(const Frame& f, Stage& s) {
    ZoomLayer layers[3];
    for (int32_t k = 0; k < 3; ++k) layers[k] = zoomLayer(f.clock.time, f.clock.order, f.clock.row, k);
    shareRows(f.height, 32, [&](int first, int end) {
        for (const ZoomLayer& z : layers) {
            if (const uint32_t* picture = textureSlot(s, z.slot))
                fx2d::stretchAddBlit({z.s, z.s, 255 - z.s, 255 - z.s}, {0, 0, f.width - 1, f.height - 1}, picture,
                                     f.canvas(), z.e, {first, end});
        }
    });
}

void runPictureFade(const Frame& f, Stage& s) {
    const PictureFade fade = pictureFade(f.clock.order, f.clock.row);
    if (fade.slot == 0) return;
    if (const uint32_t* picture = screenSlot(f, s, fade.slot))
        crossfadeScreen(f, fade.level, picture, f.screen);
}

}  // namespace timeline

bool firstBlockCoversScreen(const Frame& f, const Stage& s) {
    using namespace timeline;
    const uint32_t steps = sceneBlocksAt(f.clock.order, f.clock.row);
    switch (steps & (~steps + 1u)) {  // the lowest step that runs
    case kOpeningClip: {
        // ClipPlayer::draw: the frame copied at 320 wide, each pixel doubled otherwise.
        if (!s.clipPlayers[0]) return false;
        const objects::ClipPlayer& clip = *s.clipPlayers[0];
        const int32_t count = clip.framesLoaded();
        if (count <= 0 || clip.screenWidth() != f.width || clip.screenHeight() != f.height) return false;
        const int32_t t = openingClipFrame(f.clock.time);
        const picture::Picture& p = clip.frame((t % count + count) % count);
        if (!p) return false;
        if (f.width == 320) return p.pixelCount() >= static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
        return 2 * p.width >= f.width && 2 * p.height >= f.height;
    }
    case kDiffusionWarp: {
        // 40 x 30 cells of 8 pixels at 320 wide, of 16 otherwise.
        if (!s.diffusionWarp || s.diffusionWarp->screenWidth() != f.width) return false;
        const int32_t cell = f.width == 320 ? 8 : 16;
        return f.width == (objects::DiffusionWarp::kColumns - 1) * cell &&
               f.height == (objects::DiffusionWarp::kRows - 1) * cell;
    }
    case kLightRays:
        return s.lightRays && s.lightRays->screenWidth() == f.width && s.lightRays->screenHeight() == f.height;
    default:
        return false;
    }
}

void runSceneBlocks(const Frame& frame, Stage& stage) {
    const uint32_t steps = sceneBlocksAt(frame.clock.order, frame.clock.row);
    for (int s = 0; s < 15; ++s) {
        if (steps & (1u << s)) timeline::kBlocks[s](frame, stage);
    }
}

}  // namespace halvora::show
