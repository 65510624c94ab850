// The tests' and benchmarks' view of the effect objects' private state: each field by name, for
// setting up a case and reading what a step did. The show itself drives the objects only through
// their verbs.
//
//   TestPeer::lightX(rays) = 100;      // the light at column 100
//   EXPECT_EQ(TestPeer::offsetY(rays), 2);
#pragma once
#include "objects/objects.h"

namespace halvora::objects {

struct TestPeer {
#define HALVORA_PEER_FIELD(Type, field)                       \
    static auto& field(Type& object) { return object.field; } \
    static const auto& field(const Type& object) { return object.field; }
    HALVORA_PEER_FIELD(LightRayEffect, sinTable)
    HALVORA_PEER_FIELD(LightRayEffect, cosTable)
    HALVORA_PEER_FIELD(LightRayEffect, lightX)
    HALVORA_PEER_FIELD(LightRayEffect, lightY)
    HALVORA_PEER_FIELD(LightRayEffect, palette)
    HALVORA_PEER_FIELD(LightRayEffect, mask)
    HALVORA_PEER_FIELD(LightRayEffect, intensity)
    HALVORA_PEER_FIELD(LightRayEffect, width)
    HALVORA_PEER_FIELD(LightRayEffect, height)
    HALVORA_PEER_FIELD(LightRayEffect, velocityX)
    HALVORA_PEER_FIELD(LightRayEffect, velocityY)
    HALVORA_PEER_FIELD(LightRayEffect, angle)
    HALVORA_PEER_FIELD(LightRayEffect, offsetX)
    HALVORA_PEER_FIELD(LightRayEffect, offsetY)
    HALVORA_PEER_FIELD(DiffusionWarp, grid)
    HALVORA_PEER_FIELD(DiffusionWarp, palette)
    HALVORA_PEER_FIELD(DiffusionWarp, shadeTable)
    HALVORA_PEER_FIELD(DiffusionWarp, picture)
    HALVORA_PEER_FIELD(DiffusionWarp, width)
    HALVORA_PEER_FIELD(ClipPlayer, frames)
    HALVORA_PEER_FIELD(ClipPlayer, frameCount)
    HALVORA_PEER_FIELD(ClipPlayer, width)
    HALVORA_PEER_FIELD(ClipPlayer, height)
    HALVORA_PEER_FIELD(ClipPlayer, kind)
#undef HALVORA_PEER_FIELD
};

}  // namespace halvora::objects
