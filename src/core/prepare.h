// Start-up preparation: the loading screen, the ShadeTable, every picture slot, the occlusion
// mask, resampling to the chosen resolution, and the effect objects' configuration.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace halvora::core {

// Embedded asset names of the picture slots ("pictures/slot01.m1v", "grey/slot06.pcx").
std::string slotAssetName(int slot);

// Draws the 128 x 20 loading picture at the top-left corner of the ScreenBuffer.
void drawLoadingPicture();
// Builds the ShadeTable, resets the EdgeTable, allocates slot 0 and decodes every picture slot in
// the fixed decode order.
void decodePictureSlots();
// The 320 x 240 occlusion mask from the blue bytes of slot 9 (640 x 480) at even columns and rows.
std::vector<uint8_t> buildOcclusionMask();
// Brings the slots whose size depends on the resolution to screenWidth x screenHeight.
void resampleForResolution();
// Loads warpPicture and warpTargets from the embedded raw assets.
void loadWarpAssets();
// Releases every picture slot and the ShadeTable.
void releasePictureSlots();

}  // namespace halvora::core
