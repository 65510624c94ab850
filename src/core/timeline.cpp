// The fifteen scene blocks: each reads the MusicClock, decides through the timeline's rules and
// draws into the ScreenBuffer with the primitives and effect objects.
#include "core/core.h"
#include "core/random.h"
#include "core/timeline.h"
#include "core/timeline_internal.h"
#include "fx2d/fx2d.h"
#include "raster/raster.h"
#include "raycast3d/raycast3d.h"
#include "sound/sound.h"

namespace halvora::core {

// The blocks in drawing order: step s is entry s - 1, enabled by bit s - 1 of sceneBlocksAt.
static void (*const kBlocks[15])() = {
    timeline::runOpeningClip,    timeline::runDiffusionWarp,     timeline::runLightRays,
    timeline::runSphereScene,    timeline::runSecondClip,        timeline::runFlashSprites,
    timeline::runClosingClip,    timeline::runWordStrip,         timeline::runSpinningQuads,
    timeline::runOverlayComposite, timeline::runSlidingSquare,   timeline::runSpinningArrows,
    timeline::runPicturePairCrossfade, timeline::runZoomLayers,  timeline::runPictureFade,
};

// Carried across frames: nextWarpBrightness derives each frame's value from the previous one.
int32_t warpBrightness = 0;
// Per-sprite levels that consumeHit raises and runFlashSprites halves every frame.
int32_t spriteLevels[10] = {};

namespace timeline {

// The slot's pixels when it holds a width x height picture, else null.
static const uint32_t* slotPixels(int32_t slot, int32_t width, int32_t height) {
    const picture::Picture& p = pictureSlots[static_cast<size_t>(slot)];
    // Returns null for an empty slot or one whose size differs. After resampling, for example,
    // slot 9 in the 320 mode is 320 x 240, so a 640 x 480 request fails and the block skips
    // drawing.
    if (!p || p.width != width || p.height != height) return nullptr;
    return p.data();
}

static const uint32_t* screenSlot(int32_t slot) {
    return slotPixels(slot, screenWidth, screenHeight);
}

// Four bytes per pixel: 640 x 480 gives 1228800 bytes.
static size_t screenBytes() {
    return static_cast<size_t>(screenWidth) * static_cast<size_t>(screenHeight) * 4;
}

void runOpeningClip() {
    if (clipPlayers[0]) clipPlayers[0]->draw(ScreenBuffer, openingClipFrame(musicClock.time));
}

void runDiffusionWarp() {
    const int32_t K = musicClock.order;
    // Updated before the null check, so the brightness keeps advancing even without a warp object.
    warpBrightness = nextWarpBrightness(warpBrightness, K, musicClock.row);
    if (!diffusionWarp) return;
    diffusionWarp->update(warpPhase(musicClock.time), warpBrightness);
    // Only during orders 33 to 35. The first of every three grid values is pulled toward its
    // target, so the grid is read up to index 3 * 1199 = 3597.
    if (K >= 33 && K <= 35 && diffusionWarp->grid && warpTargets.size() >= 1200) {
        int32_t* grid = diffusionWarp->grid.get();
        for (size_t i = 0; i < 1200; ++i) grid[3 * i] = pullTowardTarget(grid[3 * i], warpTargets[i]);
    }
    diffusionWarp->draw(ScreenBuffer);
}

void runLightRays() {
    if (!lightRays) return;
    // On burst rows the rays get a new angle: nextRandom() % 3525 is 0 to 3524, and times 0.01
    // gives about 0 to 35.24.
    if (lightRayBurst(musicClock.row)) {
        lightRays->angle = static_cast<float>((nextRandom() % 3525) * double(0.01f));
        lightRays->update(1);
    } else {
        lightRays->update(0);
    }
    lightRays->draw(ScreenBuffer);
}

void runSphereScene() {
    const uint32_t* texture = slotPixels(2, 256, 256);
    if (!texture || ShadeTable.size() < 256 * 256) return;
    // The column steps two per row and wraps: row 200 gives 400 % 256 = 144. The time passed on is
    // read again from the sound library, not taken from musicClock.
    raycast3d::sphereScene.column = static_cast<uint8_t>((2 * musicClock.row) % 256);
    raycast3d::sphereScene.texture = texture;
    raycast3d::sphereScene.shadeTable = ShadeTable.data();
    const int32_t t = sound::FMUSIC_GetTime(songHandle);
    raycast3d::renderSphereScene(ScreenBuffer, screenWidth, screenHeight, 0.0f, 0.0f, 0.0f, t);
}

void runSecondClip() {
    if (!clipPlayers[1]) return;
    const int32_t T = musicClock.time;
    clipPlayers[1]->drawAdditive(ScreenBuffer, secondClipFrame(T), secondClipIntensity(T));
}

void runFlashSprites() {
    // New hits are folded into spriteLevels before drawing. Levels of zero are skipped.
    consumeHit(instrumentHit33, instrumentHit34, musicClock.order, musicClock.row, spriteLevels);
    for (int32_t k = 0; k < 10; ++k) {
        const int32_t s = spriteLevels[k];
        if (s == 0) continue;
        const SpriteBand& band = kSpriteBands[k];
        const uint32_t* picture = slotPixels(band.slot, 256, 256);
        if (picture) {
            const Point c = spriteCentre(k, screenWidth, screenHeight);
            fx2d::drawSpriteBand(band.firstRow, band.rowCount, c.x, c.y, spriteAngle(s),
                                 spriteScale(s), picture, s, ScreenBuffer, screenWidth,
                                 screenHeight);
        }
        // Halved even when the picture is absent, so a level decays 200, 100, 50 and so on,
        // reaching 0 after 1 / 2.
        spriteLevels[k] = s / 2;
    }
}

void runClosingClip() {
    if (!clipPlayers[2]) return;
    const int32_t T = musicClock.time;
    clipPlayers[2]->drawAdditive(ScreenBuffer, closingClipFrame(T),
                                 closingClipIntensity(T, musicClock.order, musicClock.row));
}

void runWordStrip() {
    // Both random values are drawn before the slot check. The sequence therefore advances the same
    // way whether or not slot 6 is present.
    const int32_t r = nextRandom() % 18;
    const int32_t c = nextRandom() % 2;
    if (const uint32_t* tiles = slotPixels(6, 256, 256))
        drawWordTile(tiles, r, c, ScreenBuffer, screenWidth, screenHeight);
}

void runSpinningQuads() {
    const uint32_t* texture = slotPixels(3, 256, 256);
    if (!texture) return;
    const std::array<Quad, 24> quads = spinningQuads(musicClock.time, musicClock.level,
                                                     songPosition(), screenWidth, screenHeight);
    // Each quad is drawn as the two triangles (0, 1, 2) and (1, 2, 3), added onto the screen.
    for (const Quad& q : quads) {
        raster::fillTexturedAdd(q[0], q[1], q[2], ScreenBuffer, screenWidth, screenHeight, texture);
        raster::fillTexturedAdd(q[1], q[2], q[3], ScreenBuffer, screenWidth, screenHeight, texture);
    }
}

void runOverlayComposite() {
    const int32_t W = screenWidth;
    const int32_t H = screenHeight;
    const int32_t K = musicClock.order;
    const int32_t J = musicClock.row;
    const int32_t position = songPosition();
    // Needs slots 9 and 11 at screen size, the 256 x 100 caption and slot 0 as a screen-sized work
    // picture. The frame is composed in slot 0 and only then faded into the ScreenBuffer by the
    // music level.
    const uint32_t* base = screenSlot(9);
    const uint32_t* overlay = screenSlot(11);
    const uint32_t* caption = slotPixels(10, 256, 100);
    uint32_t* work = pictureSlots[0].data();
    if (!base || !overlay || !caption || !screenSlot(0)) return;

    fx2d::copyBuffer(base, work, screenBytes());
    // The source span shrinks with the row: row 30 takes columns 20 to W - 31.
    fx2d::stretchBlitKeyed(J - J / 3, 0, W - J - 1, H - 1, 0, 0, W - 1, H - 1, overlay, work, W, H);
    fx2d::stretchBlitKeyed(position / 8, 0, W - 1, H - 1, 0, 0, W - 1, H - 1, overlay, work, W, H);
    whiteOverlay(overlay, work, W, H, position);
    const CaptionAlphas alphas = captionAlphas(K, J);
    // Caption rows 0 to 39 go near the bottom right. Rows 40 to 57 go near the centre, each at its
    // own alpha.
    if (alphas.first > 0)
        darkenCaptionBox(caption, 0, 40, work, W, H, W - 256, 7 * H / 8, alphas.first);
    if (alphas.second > 0)
        darkenCaptionBox(caption, 40, 18, work, W, H, W / 2 - 128, 2 * H / 5, alphas.second);
    fx2d::crossfadeBuffer(levelTo255(musicClock.level), work, ScreenBuffer, screenBytes());
}

void runSlidingSquare() {
    const uint32_t* texture = slotPixels(4, 256, 256);
    if (!texture) return;
    const Quad q = slidingSquare(musicClock.order, musicClock.row, screenWidth, screenHeight);
    // The music level mapped to 0 to 255 scales the texture before adding.
    const int32_t level = levelTo255(musicClock.level);
    raster::fillTexturedAddLevel(q[0], q[1], q[2], ScreenBuffer, screenWidth, screenHeight, texture,
                                 level);
    raster::fillTexturedAddLevel(q[1], q[2], q[3], ScreenBuffer, screenWidth, screenHeight, texture,
                                 level);
}

void runSpinningArrows() {
    const int32_t v = levelTo255(musicClock.level);
    fx2d::arrowSpring.armCount = arrowArmCount(musicClock.order, musicClock.row);
    fx2d::arrowSpring.targetAngle = static_cast<float>(musicClock.level - 0.5);
    // The centre is at 6/7 of the width and 2/5 of the height: 640 x 480 gives (546, 192). The
    // brightness is 255 - v, so the arrows dim as the music gets louder.
    fx2d::drawSpinningArrows(screenWidth / 7 * 6, screenHeight / 5 * 2, musicClock.time, 255 - v,
                             ScreenBuffer, screenWidth, screenHeight);
}

void runPicturePairCrossfade() {
    const SlotPair pair = crossfadePair(musicClock.order, musicClock.row);
    const CrossfadeWeights w = crossfadeWeights(musicClock.time, musicClock.order);
    // Each picture of the pair fades in with its own weight, and a slot not at screen size is
    // skipped alone.
    if (const uint32_t* a = screenSlot(pair.a))
        fx2d::crossfadeBuffer(w.w1, a, ScreenBuffer, screenBytes());
    if (const uint32_t* b = screenSlot(pair.b))
        fx2d::crossfadeBuffer(w.w2, b, ScreenBuffer, screenBytes());
}

void runZoomLayers() {
    for (int32_t k = 0; k < 3; ++k) {
        const ZoomLayer z = zoomLayer(musicClock.time, musicClock.order, musicClock.row, k);
        const uint32_t* picture = slotPixels(z.slot, 256, 256);
        if (!picture) continue;
        // Takes the square from z.s to 255 - z.s and stretches it over the screen: z.s 32 takes 32
        // to 223.
        fx2d::stretchAddBlit(z.s, z.s, 255 - z.s, 255 - z.s, 0, 0, screenWidth - 1,
                             screenHeight - 1, picture, ScreenBuffer, screenWidth, screenHeight,
                             z.e);
    }
}

void runPictureFade() {
    const PictureFade fade = pictureFade(musicClock.order, musicClock.row);
    // Slot 0 means no fade at this order and row.
    if (fade.slot == 0) return;
    if (const uint32_t* picture = screenSlot(fade.slot))
        fx2d::crossfadeBuffer(fade.level, picture, ScreenBuffer, screenBytes());
}

}  // namespace timeline

// Bit s runs kBlocks[s], so 0b101 runs the opening clip, then the light rays. Later blocks draw
// over or add onto earlier ones, so the table order is the drawing order.
void runSceneBlocks() {
    const uint32_t steps = sceneBlocksAt(musicClock.order, musicClock.row);
    for (int s = 0; s < 15; ++s) {
        if (steps & (1u << s)) kBlocks[s]();
    }
}

}  // namespace halvora::core
