// The timeline: fifteen scene blocks, each enabled by an order and row condition, drawn in a fixed
// order every frame from the MusicClock into the ScreenBuffer.
#pragma once
#include <cstdint>

namespace halvora::core {

// State kept across frames by the scene blocks.
extern int32_t warpBrightness;
extern int32_t spriteLevels[10];

// Runs every block whose condition holds for the current MusicClock, in drawing order.
void runSceneBlocks();

// The drawing-order steps 1..15 that run at (order, row); bit s - 1 set for step s.
uint32_t sceneBlocksAt(int32_t order, int32_t row);

}  // namespace halvora::core
