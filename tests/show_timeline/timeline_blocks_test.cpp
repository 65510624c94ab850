// The scene blocks on a stage and a frame built by each test: synthetic pictures in every slot, the
// real effect objects, missing slots and objects, hits across frames, caption boxes at 320 x 240.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "show/stage.h"
#include "show/timeline.h"
#include "show/timeline_internal.h"
#include "../objects/test_peer.h"
#include "fx2d/fx2d.h"
#include "raycast3d/raycast3d.h"

namespace halvora::show::timeline {
namespace {

// Slots of screen size and of 256 x 256; slot 10 is the 256 x 100 caption picture.
const int kScreenSlots[] = {0, 1, 7, 8, 9, 11, 12, 13, 14, 15, 16, 22, 23, 24, 25};
const int kTextureSlots[] = {2, 3, 4, 6, 17, 18, 19, 20, 21};

picture::Picture patterned(int w, int h, uint32_t seed) {
    picture::Picture p = picture::makePicture(w, h);
    for (size_t i = 0; i < p.pixelCount(); ++i) {
        const uint32_t v = (static_cast<uint32_t>(i) + seed) * 2654435761u;
        p.data()[i] = (v >> 7) % 5 == 0 ? 0 : (v >> 8) & 0x00FFFFFFu;  // some keyed-out zeros
    }
    return p;
}

class Blocks : public testing::Test {
protected:
    // A new stage and a blank w x h screen.
    void setScreen(int w, int h) {
        stagePtr = std::make_unique<Stage>();
        screen.assign(static_cast<size_t>(w) * h, 0);
        frame.screen = screen.data();
        frame.width = w;
        frame.height = h;
    }
    void fillSlots() {
        for (int s : kScreenSlots) stage().pictureSlots[s] = patterned(frame.width, frame.height, s);
        for (int s : kTextureSlots) stage().pictureSlots[s] = patterned(256, 256, s);
        stage().pictureSlots[kCaptions] = patterned(kCaptionsWidth, kCaptionsHeight, 10);
        buildShadeTable(stage().shadeTable);
        stage().warpTargets.assign(kWarpTargetCount, 17);
        stage().warpPicture.assign(kWarpPictureBytes, 99);
    }
    void makeObjects() {
        stage().occlusionMask.assign(kMaskWidth * kMaskHeight, 0);
        objects::LightRayEffect& rays = stage().lightRays.emplace();
        rays.init(frame.width, frame.height, stage().occlusionMask.data());
        objects::DiffusionWarp& warp = stage().diffusionWarp.emplace();
        warp.init(frame.width, stage().shadeTable.data(), stage().warpPicture.data());
    }
    // The three real clips.
    void useClips() {
        for (int kind = 0; kind < 3; ++kind) {
            objects::ClipPlayer& clip = stage().clipPlayers[kind].emplace();
            clip.load(kind);
            objects::TestPeer::width(clip) = frame.width;
            objects::TestPeer::height(clip) = frame.height;
        }
    }
    void setClock(int32_t order, int32_t row, int32_t time, float level) {
        frame.clock.order = order;
        frame.clock.row = row;
        frame.clock.time = time;
        frame.clock.level = level;
    }
    void SetUp() override {
        stage().hits.hit33.store(0);
        stage().hits.hit34.store(0);
    }
    Stage& stage() { return *stagePtr; }
    void runBlocks() { runSceneBlocks(frame, stage()); }

    std::unique_ptr<Stage> stagePtr = std::make_unique<Stage>();
    Frame frame;
    std::vector<uint32_t> screen;
};

TEST_F(Blocks, EveryOrderAtBothResolutionsStaysInsideItsBuffers) {
    for (const int w : {320, 640}) {
        setScreen(w, w * 3 / 4);
        fillSlots();
        makeObjects();
        useClips();
        for (int32_t order = 0; order <= 41; ++order) {
            for (const int32_t row : {0, 69, 124}) {  // 69: order 23's pairs; 124: captions
                SCOPED_TRACE(testing::Message() << w << " order " << order << " row " << row);
                stage().hits.hit34.store(255);
                setClock(order, row, order * 6000 + row * 47, (row % 3) * 0.6f);
                runBlocks();
            }
        }
    }
}

// Where the first block is said to cover the screen, a frame drawn over garbage equals one drawn
// over black (two stages built alike, stepped alike); it is said so exactly where the diffusion warp,
// the opening clip or the light rays come first, and never without their objects.
TEST_F(Blocks, FirstBlockCoversTheScreenOnlyWhereItWritesEveryPixel) {
    for (const int w : {320, 640}) {
        setScreen(w, w * 3 / 4);
        std::unique_ptr<Stage> stages[2];
        for (std::unique_ptr<Stage>& built : stages) {
            stagePtr = std::make_unique<Stage>();
            fillSlots();
            makeObjects();
            useClips();
            built = std::move(stagePtr);
        }
        for (int32_t order = 0; order <= 41; ++order) {
            for (const int32_t row : {0, 100}) {
                SCOPED_TRACE(testing::Message() << w << " order " << order << " row " << row);
                setClock(order, row, order * 6000 + row * 47, 0.4f);
                const bool covers = firstBlockCoversScreen(frame, *stages[0]);
                const bool expected = (order == 1 && row > 91) || (order >= 2 && order <= 6) || order == 9 ||
                                      order == 10 || order >= 28;
                EXPECT_EQ(covers, expected);
                std::fill(screen.begin(), screen.end(), 0u);
                runSceneBlocks(frame, *stages[0]);
                const std::vector<uint32_t> overBlack = screen;
                for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint32_t>(i) * 2654435761u;
                runSceneBlocks(frame, *stages[1]);
                if (covers) {
                    ASSERT_EQ(screen, overBlack);
                }
            }
        }
        setScreen(w, w * 3 / 4);  // no objects
        for (int32_t order = 0; order <= 41; ++order) {
            setClock(order, 100, order * 6000, 0.4f);
            EXPECT_FALSE(firstBlockCoversScreen(frame, stage())) << w << " order " << order;
        }
    }
}

TEST_F(Blocks, MissingSlotsAndObjectsAreSkipped) {
    for (const int w : {320, 640}) {
        setScreen(w, w * 3 / 4);
        for (int32_t order = 0; order <= 41; ++order) {
            for (const int32_t row : {0, 64, 127}) {
                // Loud enough that the arrows, which need no picture, draw nothing either.
                setClock(order, row, order * 6000 + row * 47, 1.5f);
                runBlocks();
            }
        }
        for (size_t i = 0; i < screen.size(); ++i) ASSERT_EQ(screen[i], 0u) << w << " pixel " << i;
        EXPECT_EQ(stage().warpBrightness, 2);  // the state still advances: order 41, row 127
    }
}

TEST_F(Blocks, HitsConsumedOnePerFrameOnlyInOrders14To17) {
    setScreen(320, 240);
    fillSlots();
    stage().hits.hit33.store(255);
    stage().hits.hit34.store(255);
    setClock(13, 127, 0, 0.0f);
    runBlocks();  // no flash sprites in order 13: both stay pending
    EXPECT_EQ(stage().hits.hit33.load(), 255);
    EXPECT_EQ(stage().hits.hit34.load(), 255);

    setClock(14, 0, 0, 0.0f);
    runBlocks();
    EXPECT_EQ(stage().hits.hit33.load(), 0);
    EXPECT_EQ(stage().hits.hit34.load(), 255);
    EXPECT_EQ(stage().spriteLevels[0], 127);  // lit at 255, drawn, halved

    setClock(14, 7, 0, 0.0f);
    runBlocks();
    EXPECT_EQ(stage().hits.hit34.load(), 0);
    EXPECT_EQ(stage().spriteLevels[0], 63);
    EXPECT_EQ(stage().spriteLevels[1], 127);

    stage().hits.hit34.store(255);
    setClock(16, 10, 0, 0.0f);
    runBlocks();
    EXPECT_EQ(stage().hits.hit34.load(), 0);
    const int32_t after[10] = {31, 63, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(stage().spriteLevels[k], after[k]) << k;

    setClock(18, 0, 0, 0.0f);
    runBlocks();  // levels left over are kept, not drawn
    EXPECT_EQ(stage().spriteLevels[0], 31);
}

TEST_F(Blocks, LitSpriteIsDrawnAtItsCentre) {
    for (const int w : {320, 640}) {
        setScreen(w, w * 3 / 4);
        stage().pictureSlots[20] = picture::makePicture(256, 256);
        for (size_t i = 0; i < 256 * 256; ++i) stage().pictureSlots[20].data()[i] = 0x00404040;
        stage().hits.hit33.store(255);
        setClock(14, 0, 0, 0.0f);
        runFlashSprites(frame, stage());
        const Point c = spriteCentre(0, w, w * 3 / 4);
        EXPECT_EQ(screen[static_cast<size_t>(c.y) * w + c.x], 0x00404040u) << w;
        EXPECT_EQ(screen[0], 0u);
    }
}

TEST_F(Blocks, CaptionBoxAt320x240IsClippedToThePicture) {
    setScreen(320, 240);
    stage().pictureSlots[0] = picture::makePicture(320, 240);
    stage().pictureSlots[9] = picture::makePicture(320, 240);
    for (size_t i = 0; i < 320 * 240; ++i) stage().pictureSlots[9].data()[i] = 0x00808080;
    stage().pictureSlots[11] = picture::makePicture(320, 240);
    stage().pictureSlots[10] = picture::makePicture(256, 100);
    setClock(5, 124, 0, 0.0f);
    runOverlayComposite(frame, stage());
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool box = y >= 210 && x >= 64;
            ASSERT_EQ(screen[y * 320 + x], box ? 0u : 0x007F7F7Fu) << x << "," << y;
        }
    }
}

TEST_F(Blocks, LightRayAngleChangesOnlyOnBurstRows) {
    setScreen(320, 240);
    makeObjects();
    float angle = objects::TestPeer::angle(*stage().lightRays);
    int changes = 0;
    for (int32_t row = 0; row < 64; ++row) {
        setClock(9, row, 0, 0.0f);
        runLightRays(frame, stage());
        if (row % 32 >= 2) {
            ASSERT_EQ(objects::TestPeer::angle(*stage().lightRays), angle) << row;
        } else {
            ASSERT_GE(objects::TestPeer::angle(*stage().lightRays), 0.0f);
            ASSERT_LE(objects::TestPeer::angle(*stage().lightRays), 35.25f);
            changes += objects::TestPeer::angle(*stage().lightRays) != angle;
        }
        angle = objects::TestPeer::angle(*stage().lightRays);
    }
    EXPECT_GE(changes, 3);
}

TEST_F(Blocks, StateHandedToTheSphereAndTheArrows) {
    setScreen(320, 240);
    fillSlots();
    setClock(12, 100, 0, 0.25f);
    runSphereScene(frame, stage());
    EXPECT_EQ(stage().sphereScene.column, 200);
    EXPECT_EQ(stage().sphereScene.texture, stage().pictureSlots[2].data());
    EXPECT_EQ(stage().sphereScene.shadeTable, stage().shadeTable.data());
    setClock(26, 73, 0, 0.25f);
    runSpinningArrows(frame, stage());
    EXPECT_EQ(stage().arrowSpring.armCount, 8);
    EXPECT_EQ(stage().arrowSpring.targetAngle, -0.25f);
}

TEST_F(Blocks, WarpPullsTheFirst1200ColumnsOnlyInOrders33To35) {
    setScreen(320, 240);
    fillSlots();
    makeObjects();
    for (int i = 0; i < objects::DiffusionWarp::kElements; ++i)
        objects::TestPeer::grid(*stage().diffusionWarp)[i] = i * 977 - 400000;
    for (size_t i = 0; i < 1200; ++i) stage().warpTargets[i] = static_cast<uint8_t>(i * 7);
    objects::DiffusionWarp reference;
    reference.init();
    objects::TestPeer::shadeTable(reference) = objects::TestPeer::shadeTable(*stage().diffusionWarp);
    objects::TestPeer::picture(reference) = objects::TestPeer::picture(*stage().diffusionWarp);
    objects::TestPeer::width(reference) = objects::TestPeer::width(*stage().diffusionWarp);
    for (const int32_t order : {32, 33, 34, 35, 36}) {
        SCOPED_TRACE(testing::Message() << "order " << order);
        std::copy_n(objects::TestPeer::grid(*stage().diffusionWarp).get(), objects::DiffusionWarp::kElements,
                    objects::TestPeer::grid(reference).get());
        setClock(order, 100, 250000, 0.5f);
        const int32_t brightness = nextWarpBrightness(stage().warpBrightness, order, 100);
        runDiffusionWarp(frame, stage());
        EXPECT_EQ(stage().warpBrightness, brightness);
        reference.update(warpPhase(250000), brightness);
        if (order >= 33 && order <= 35) {
            for (size_t i = 0; i < 1200; ++i)
                objects::TestPeer::grid(reference)[3 * i] =
                    pullTowardTarget(objects::TestPeer::grid(reference)[3 * i], stage().warpTargets[i]);
        }
        for (int i = 0; i < objects::DiffusionWarp::kElements; ++i)
            ASSERT_EQ(objects::TestPeer::grid(*stage().diffusionWarp)[i], objects::TestPeer::grid(reference)[i])
                << "element " << i;
    }
}

}  // namespace
}  // namespace halvora::show::timeline
