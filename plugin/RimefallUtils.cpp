/*
 * Implements the published script interface: its function table, a dispatcher that reads mesh
 * arguments, and the one working generator. GenerateParticles lays a jittered square lattice over
 * the collision mesh's XY box and casts a vertical ray at each point through a grid of binned
 * faces, keeping the highest hit. It then packs the hits, row by row, into the output mesh's
 * vertices. All jitter is drawn serially before the rows run in parallel, and each row writes only
 * its own slots, so the result depends on the random sequence and not on thread order.
 */
#include "plugin/RimefallUtils.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "core/VerticalRayGrid.h"
#include "sdk/interface.h"
#include "sdk/ppl.h"

// The jitter divides by 32767 to map rand() onto 0 to 1, which holds only for this RAND_MAX.
static_assert(RAND_MAX == 0x7FFF, "the jitter is scaled for the platform generator's 0 ... 32767");

namespace {

void Prompt(const MCHAR* text) {
    if (Interface* ip = GetCOREInterface()) ip->PushPrompt(text);
}

// Lattice columns or rows along an extent: truncated, with no point added at the far edge. A NaN or
// negative extent has none.
int Steps(float extent, float cell) {
    const float n = extent / cell;
    // Example: an extent of 10 with cell 10/512 gives 512 steps, and an extent of 5 gives 256. The
    // cap keeps float rounding from exceeding the grid, and a NaN fails the comparison and yields
    // 0.
    return n >= 1.0f ? std::min(static_cast<int>(n), kRFUtilsLatticeSteps) : 0;
}

}  // namespace

IRFUtils theRFUtils;

// clang-format off
IRFUtils::IRFUtils()
    : FPInterfaceDesc(RF_UTILS_INTERFACE_ID, _M("RimefallUtils"), 0, NULL, FP_CORE,
          // Per function: id, name, name string, result type, flags, argument count, then its arguments.
          rfu_StartSnowPaintMode, _M("StartSnowPaintMode"), 0, kRFUtilsResultType, 0, 1,
              _M("mesh"), 0, kRFUtilsArgumentType,
          rfu_GenerateParticles, _M("GenerateParticles"), 0, kRFUtilsResultType, 0, 2,
              _M("mesh"), 0, kRFUtilsArgumentType,
              _M("collision"), 0, kRFUtilsArgumentType,
          rfu_GenerateMeshFromParticles, _M("GenerateMeshFromParticles"), 0, kRFUtilsResultType, 0, 2,
              _M("mesh"), 0, kRFUtilsArgumentType,
              _M("particleMesh"), 0, kRFUtilsArgumentType,
          p_end) {}
// clang-format on

FPStatus IRFUtils::_dispatch_fn(FunctionID fid, TimeValue, FPValue&, FPParams* p) {
    const FPParams none;
    // A null parameter list reads as empty, so indexing it throws just as too few arguments do.
    const FPParams& args = p != NULL ? *p : none;
    switch (fid) {
        case rfu_StartSnowPaintMode:
            (void)args.params[0];
            return FPS_OK;
        case rfu_GenerateParticles: {
            // The last argument first: a missing one throws before anything happens.
            Mesh* collision = args.params[1].msh;
            GenerateParticles(args.params[0].msh, collision);
            return FPS_OK;
        }
        case rfu_GenerateMeshFromParticles:
            (void)args.params[1];
            return FPS_OK;
        default:
            return FPS_NO_SUCH_FUNCTION;
    }
}

void IRFUtils::GenerateParticles(Mesh* out, Mesh* collision) {
    Prompt(_M("Generating Particles"));
    if (out == NULL || collision == NULL) return;

    const Box3 box = collision->getBoundingBox();
    const Point3 min = box.pmin;
    const Point3 ext = box.pmax - box.pmin;
    // Example: an extent of 20 by 10 gives cell 20/512, about 0.039, so nx is 512, ny is 256, and
    // the lattice holds 131072 points.
    const float cell = std::max(ext.x, ext.y) * 0.001953125f;  // / 512
    // A box of no XY extent (or no vertices, or not finite) lays no lattice.
    const bool lattice = cell > 0.0f && std::isfinite(cell);
    const int nx = lattice ? Steps(ext.x, cell) : 0;
    const int ny = lattice ? Steps(ext.y, cell) : 0;
    const int count = nx * ny;  // at most 512 x 512

    Prompt(_M("Building Accelerator"));
    VerticalRayGrid grid;
    // The grid resolution is fixed at 512, whatever the lattice size.
    grid.Init(kRFUtilsLatticeSteps);
    grid.Build(*collision);
    grid.BinFaces();

    Prompt(_M("Calculating positions"));
    const std::size_t n = static_cast<std::size_t>(count);
    std::vector<Point3> points(n);
    std::vector<unsigned char> hit(n, 0);
    std::vector<float> jitter(2 * n);  // x, y per lattice point
    // Each offset lies within ±0.375 cell, so two neighbouring points, one cell apart, can never
    // swap order.
    const float scale = 0.75f * cell;
    for (float& j : jitter) j = (static_cast<float>(rand()) / 32767.0f - 0.5f) * scale;

    concurrency::parallel_for(0, ny, [&](int row) {
        for (int col = 0; col < nx; ++col) {
            const std::size_t k =
                static_cast<std::size_t>(row) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(col);
            const Point3 q(static_cast<float>(col) * cell + min.x + jitter[2 * k],
                           static_cast<float>(row) * cell + min.y + jitter[2 * k + 1], min.z);
            float t;
            if (grid.HighestHit(q, t)) {
                points[k] = Point3(q.x, q.y, t + min.z);
                hit[k] = 1;
            }
        }
    });

    Prompt(_M("Generating Mesh"));
    // The output holds vertices only: faces are cleared, and the vertex array is sized for the
    // full lattice and then shrunk, keeping the hits in lattice order.
    out->setNumFaces(0, FALSE, TRUE);
    out->setNumVerts(count, FALSE, FALSE);
    int copied = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (hit[k]) out->verts[copied++] = points[k];
    }
    out->setNumVerts(copied, TRUE, FALSE);
    out->InvalidateGeomCache();

    Prompt(_M("Generated Particles"));
}
