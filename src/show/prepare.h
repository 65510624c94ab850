// Start-up preparation: the loading screen, the ShadeTable, every picture slot, the occlusion
// mask, resampling to the chosen resolution, and the effect objects' configuration.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "show/stage.h"

namespace halvora::show {

// Embedded asset names of the picture slots ("pictures/slot01.m1v", "grey/slot06.pcx").
std::string slotAssetName(int slot);

// Draws the 128 x 20 loading picture at the top-left corner of the screen (w x h, pitch w).
void drawLoadingPicture(uint32_t* screen, int w, int h);
// Builds the ShadeTable, resets the EdgeTable, allocates the work slot at the screen size and decodes
// every picture slot in the fixed decode order.
void decodePictureSlots(Stage& stage, int w, int h);
// The 320 x 240 occlusion mask from the blue bytes of the overlay base (640 x 480) at even columns and rows.
std::vector<uint8_t> buildOcclusionMask(const Stage& stage);
// Brings the slots whose size depends on the resolution to w x h.
void resampleForResolution(Stage& stage, int w, int h);
// Loads warpPicture and warpTargets from the embedded raw assets.
void loadWarpAssets(Stage& stage);
// The light rays with their occlusion mask, built from the overlay base while it still holds 640 x 480.
void createLightRays(Stage& stage, int w, int h);
// The diffusion warp, then the clip players of kinds 0, 1 and 2 (their frames decoded here).
void createWarpAndClips(Stage& stage, int w, int h);
// Destroys them in reverse order of creation: clips 2, 1, 0, the warp, the light rays.
void destroyEffectObjects(Stage& stage);

// Everything from the ShadeTable to the last effect object, in start-up order, for a w x h screen.
// `afterMask` runs between the mask and the resampling.
void prepareEverything(Stage& stage, int w, int h, void (*afterMask)());

// Releases every picture slot and the ShadeTable.
void releasePictureSlots(Stage& stage);

}  // namespace halvora::show
