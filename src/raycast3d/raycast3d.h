// 3D ray casting: the math helpers, rays against a moving sphere sampled on a block lattice
// with bilinear fill through the ShadeTable, and the per-frame sphere scene.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/canvas.h"
#include "common/mathfn.h"
#include "common/numeric.h"

namespace halvora::raycast3d {

using halvora::mathAtan2;
using halvora::mathCos;
using halvora::mathFabs;
using halvora::mathSin;
using halvora::mathSqrt;

using halvora::truncToInt32;

struct Vector3 {
    float x, y, z;
};
static_assert(sizeof(Vector3) == 12);

// Sum of squares x*x + y*y + z*z in double, one reciprocal of its root, each component
// multiplied and stored back in single precision (x, then y, then z).
void normalizeVector3(Vector3& v);

struct SphereRecord {
    int32_t flag;
    Vector3 centre;
    float radius;
};
static_assert(sizeof(SphereRecord) == 20);

// 16.16 fixed point: bits 16..23 select the texture row and the ShadeTable row.
struct RaySample {
    int32_t texRow;
    int32_t shade;
};

// The sphere scene's state: its ten sphere records (kept between frames; before the first frame each
// is flag 0, centre (0, 0, 0), radius 64), the view and light written by prepareSphereScene before any
// sample is taken, what the caller sets for the frame (texture, column, shade table), and scratch
// memory reused from frame to frame.
struct SphereScene {
    SphereRecord spheres[10] = {
        {0, {0, 0, 0}, 64.0f}, {0, {0, 0, 0}, 64.0f}, {0, {0, 0, 0}, 64.0f}, {0, {0, 0, 0}, 64.0f},
        {0, {0, 0, 0}, 64.0f}, {0, {0, 0, 0}, 64.0f}, {0, {0, 0, 0}, 64.0f}, {0, {0, 0, 0}, 64.0f},
        {0, {0, 0, 0}, 64.0f}, {0, {0, 0, 0}, 64.0f},
    };
    Vector3 eye{};
    Vector3 corner0{}, corner1{}, corner2{};  // view window: top-left, top-right, bottom-left
    Vector3 light{};
    const uint32_t* texture = nullptr;  // 256 x 256, pitch 256
    uint8_t column = 0;                 // texture column used by every pixel of the frame
    const uint8_t* shadeTable = nullptr;  // 256 x 256: [s * 256 + c]
    int width = 0;                      // ScreenBuffer size, pitch = width
    int height = 0;
    // The frame's sample lattice, laid out by prepareSphereScene: (cellsX + 1) x (cellsY + 1) samples
    // 4 pixels apart from (0, 4), row by row, and the direction x of each lattice column.
    struct Lattice {
        int cellsX = 0, cellsY = 0;
        std::vector<RaySample> samples;
        std::vector<float> columnX;
    } lattice;
};

// trunc(65536 * |mathAtan2(px, pz) * 81.4873275756836f|): the texture row of a point, exactly as
// libm's arc tangent gives it (a fast evaluation decides wherever it cannot change the result).
int32_t textureRowOf(float px, float pz);

RaySample castRay(const SphereScene& scene, int col, int row);
// Null corners are cast (top-left, top-right, bottom-left, bottom-right); sizes 32, 16, 8 refine.
void refineBlock(Canvas screen, const SphereScene& scene, int col, int row, int size,
                 const RaySample* tl, const RaySample* tr, const RaySample* bl, const RaySample* br);
// Fills the n x n block at (col, row); only pixels inside scene.width x scene.height are written
// (the last band of 240 lines reaches below the screen).
void fillBlock(Canvas screen, const SphereScene& scene, int col, int row, int n, RaySample tl,
               RaySample tr, RaySample bl, RaySample br);

// One frame of the sphere scene into the screen (packed); rows 0..3 are left as they are. The
// scene's texture, column and shadeTable must be set before the call. It is the three steps below
// on one thread.
void renderSphereScene(SphereScene& scene, Canvas screen, float angle0, float angle1, float angle2, int32_t timeMs);

// The frame in steps that may be shared between threads: prepareSphereScene sets the view, the
// spheres, the light and the lattice's layout; then every lattice row in [0, sphereLatticeRows) is
// cast by castSphereLattice, in any split over threads; once all are cast, every cell row in
// [0, sphereCellRows) is filled by fillSphereCells (cell row j covers screen rows 4 + 4j .. 7 + 4j),
// in any split (ranges are cut at the end). Each row's result depends only on its position, so any
// split gives the same frame. The kernel choice (common/simd.h): with avx2, castSphereLattice takes
// four rays at once and fillSphereCells two 4 x 4 cells, eight pixels a row (the same bits as the
// portable forms, one ray and one pixel at a time).
void prepareSphereScene(SphereScene& scene, int w, int h, float angle0, float angle1, float angle2,
                        int32_t timeMs);
int sphereLatticeRows(const SphereScene& scene);
int sphereCellRows(const SphereScene& scene);
void castSphereLattice(SphereScene& scene, RowRange latticeRows = {});
void fillSphereCells(const SphereScene& scene, Canvas screen, RowRange cellRows = {});

}  // namespace halvora::raycast3d
