// What the sphere scene's setup and its rays share: the direction of a ray through the view window.
#pragma once
#include "raycast3d/raycast3d.h"

namespace halvora::raycast3d {

// Direction components through the view window: x depends only on the column, y on the row.
inline float directionX(const SphereScene& scene, int col) {
    const int w = scene.width;
    return float((double(w - 1 - col) * scene.corner0.x + double(col) * scene.corner1.x) / w);
}
inline float directionY(const SphereScene& scene, int row) {
    const int h = scene.height;
    return float((double(h - 1 - row) * scene.corner0.y + double(row) * scene.corner2.y) / h);
}

}  // namespace halvora::raycast3d
