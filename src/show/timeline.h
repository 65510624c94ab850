// The timeline: fifteen scene blocks, each enabled by an order and row condition, drawn in a fixed
// order every frame from the frame's MusicClock into its screen.
#pragma once
#include <cstdint>

#include "show/stage.h"

namespace halvora::show {

// Runs every block whose condition holds for the frame's clock, in drawing order.
void runSceneBlocks(const Frame& frame, Stage& stage);

// The drawing-order steps 1..15 that run at (order, row); bit s - 1 set for step s.
uint32_t sceneBlocksAt(int32_t order, int32_t row);

// Whether the first block that runs for the frame's clock writes every pixel of its screen whatever
// was there (the diffusion warp, the opening clip or the light rays, each with what it draws from at
// the frame's size): a clear before the frame would be work thrown away.
bool firstBlockCoversScreen(const Frame& frame, const Stage& stage);

}  // namespace halvora::show
