// Start-up preparation: the loading screen, the ShadeTable, every picture slot, the occlusion
// mask, resampling to the chosen resolution, and the effect objects' configuration.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "objects/objects.h"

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
// The effect objects, owned by the entry for the whole run.
struct EffectObjects {
    std::vector<uint8_t> occlusionMask;  // 320 x 240, lives until the process ends
    std::optional<objects::LightRayEffect> lightRays;
    std::optional<objects::DiffusionWarp> warp;
    std::array<std::optional<objects::ClipPlayer>, 3> clips;
};
// The light rays with their occlusion mask, built from slot 9 while it still holds 640 x 480.
void createLightRays(EffectObjects& fx);
// The diffusion warp, then the clip players of kinds 0, 1 and 2 (their frames decoded here).
void createWarpAndClips(EffectObjects& fx);
// Destroys them in reverse order of creation: clips 2, 1, 0, the warp, the light rays.
void destroyEffectObjects(EffectObjects& fx);

// Everything from the loading screen to the last effect object, in start-up order, for a
// ScreenBuffer that is already open. `afterMask` runs between the mask and the resampling.
void prepareEverything(EffectObjects& fx, void (*afterMask)());

// Releases every picture slot and the ShadeTable.
void releasePictureSlots();

}  // namespace halvora::core
