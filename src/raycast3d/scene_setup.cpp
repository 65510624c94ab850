// The sphere scene's setup for a frame: the rotated view window, the spheres and the light from
// the song time, and the sample lattice.
#include <algorithm>

#include "raycast3d/raycast3d.h"
#include "raycast3d/raycast3d_internal.h"

namespace halvora::raycast3d {

void prepareSphereScene(SphereScene& scene, int w, int h, float angle0, float angle1, float angle2,
                        int32_t timeMs) {
    SphereRecord* spheres = scene.spheres;
    scene.width = w;
    scene.height = h;

    // View window, rotated: roll about z, yaw about y, pitch about x
    const int w2 = w / 2;
    const int h2 = h / 2;
    const float s0 = float(mathSin(angle0)), c0 = float(mathCos(angle0));
    const float s1 = float(mathSin(angle1)), c1 = float(mathCos(angle1));
    const float s2 = float(mathSin(angle2)), c2 = float(mathCos(angle2));
    const double r1x = double(s0) * s2 * s1 + double(c0) * c1, r1y = double(c2) * s0,
                 r1z = double(c1) * s0 * s2 - double(c0) * s1;
    const double r2x = double(c0) * s2 * s1 - double(c1) * s0, r2y = double(c0) * c2,
                 r2z = double(c0) * c1 * s2 + double(s0) * s1;
    const double r3x = double(c2) * s1, r3y = -double(s2), r3z = double(c2) * c1;
    const auto rotate = [&](float x, float y, float z) {
        return Vector3{float(r1x * x + r1y * y + r1z * z), float(r2x * x + r2y * y + r2z * z),
                       float(r3x * x + r3y * y + r3z * z)};
    };
    scene.corner0 = rotate(float(-w2), float(-h2), 256.0f);
    scene.corner1 = rotate(float(w2), float(-h2), 256.0f);
    scene.corner2 = rotate(float(-w2), float(h2), 256.0f);

    // Scene state from the music time; t / N is t times the double nearest 1/N
    const double t = float(timeMs);
    scene.eye = {0.0f, 0.0f, 256.0f};
    spheres[0].centre = {float(82.0 * mathSin(t * (1.0 / 1540))),
                         float(90.0 * mathSin(t * (1.0 / 1100))),
                         float(210.0 * mathCos(t * (1.0 / 1400)))};
    spheres[0].radius = float(30.0 * mathCos(t * double(0.0045045046f)) + 60.0);
    spheres[1].centre.x = float(90.0 * mathSin(t * (1.0 / 980)));
    spheres[1].centre.y =
        float(40.0 * mathSin(t * (1.0 / 700)) + 180.0 * mathCos(t * (1.0 / 1150)));
    scene.light = {float(300.0 * mathSin(t * (1.0 / 151))), float(300.0 * mathCos(t * (1.0 / 160))),
                   float(300.0 * mathSin(t * (1.0 / 240)))};

    // Bands of 32 x 32 blocks from row 4; 240 lines get one more band at row 228. The quartering
    // of each block fills 4 x 4 blocks from samples on a 4-pixel lattice, and a sample depends only
    // on its position, so the lattice is cast once and the 4 x 4 blocks filled from it. Rows at or
    // below h are not drawn, and no sample below the last drawn block is needed.
    const int bands = (h == 480 ? 15 : (h - 16) / 32) + (h == 240 ? 1 : 0);
    const int tiles = w / 32;
    const int bottom = std::min(4 + 32 * bands, h);
    SphereScene::Lattice& lattice = scene.lattice;
    if (tiles <= 0 || bottom <= 4) {
        lattice.cellsX = lattice.cellsY = 0;
        return;
    }
    lattice.cellsX = tiles * 8;
    lattice.cellsY = (bottom - 4 + 3) / 4;
    const int pointsX = lattice.cellsX + 1;
    lattice.samples.resize(size_t(pointsX) * size_t(lattice.cellsY + 1));
    lattice.columnX.resize(size_t(pointsX));
    for (int i = 0; i < pointsX; ++i) lattice.columnX[size_t(i)] = directionX(scene, 4 * i);
}

int sphereLatticeRows(const SphereScene& scene) {
    return scene.lattice.cellsX > 0 ? scene.lattice.cellsY + 1 : 0;
}

int sphereCellRows(const SphereScene& scene) { return scene.lattice.cellsY; }

}  // namespace halvora::raycast3d
