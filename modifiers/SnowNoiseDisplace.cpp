/*
 * Each vertex samples four smooth-noise octaves and four cellular-distance octaves at its own
 * incoming position. The weighted sum then moves it along its normal. Because each call reads and
 * writes only its own vertex, the parallel loop gives the same result whatever the order or thread
 * count.
 */
#include "modifiers/SnowNoiseDisplace.h"

#include "sdk/noise.h"
#include "sdk/ppl.h"

void DisplaceVertexByNoise(Mesh& mesh, const SnowNoiseLayers& layers, int i) {
    constexpr int kLayers = SnowNoiseLayers::kCount;
    const Point3 v = mesh.getVert(i);
    float p[kLayers], d[kLayers];
    for (int k = 0; k < kLayers; ++k) p[k] = noise3DS(v * layers.perlinFreq[k]);
    for (int k = 0; k < kLayers; ++k) {
        float c = 0.0f;
        FractalCellFunction(v * layers.dotsFreq[k], 1.0f, 1.0f, 1, &c, NULL, NULL, kSnowDentRadius);
        // c is the distance to the nearest cell point. Beyond the radius there is no dent; inside
        // it, for example c = 0.04, d becomes -0.06 before weighting.
        d[k] = c > kSnowDentRadius ? 0.0f : c - kSnowDentRadius;
    }
    // This summation order is part of the result (single precision).
    const float* pw = layers.perlinWeight;
    const float* dw = layers.dotsWeight;
    const float perlin = ((p[1] * pw[1] + p[0] * pw[0]) + p[2] * pw[2]) + p[3] * pw[3];
    const float dots = ((d[0] * dw[0] + d[1] * dw[1]) + d[2] * dw[2]) + d[3] * dw[3];
    const float disp = perlin + dots;
    const Point3& n = mesh.getNormal(i);
    mesh.setVert(i, Point3(v.x + n.x * disp, v.y + n.y * disp, v.z + n.z * disp));
}

void DisplaceBySnowNoise(Mesh& mesh, const SnowNoiseLayers& layers) {
    mesh.buildNormals();
    const int count = mesh.getNumVerts();
    // A single vertex is displaced directly. An empty mesh gives parallel_for an empty range, so
    // no vertex is touched.
    if (count == 1) {
        DisplaceVertexByNoise(mesh, layers, 0);
    } else {
        concurrency::parallel_for(0, count,
                                  [&mesh, &layers](int i) { DisplaceVertexByNoise(mesh, layers, i); });
    }
    mesh.InvalidateGeomCache();
}
