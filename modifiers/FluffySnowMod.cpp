/*
 * Registers the FluffySnow parameter block and runs the modifier's evaluation. The four parameters
 * are read at t, and their validity intervals are intersected. The mesh is then inflated and given
 * a weighted relax through FluffyInflateAndRelax, after which the host's RelaxMesh runs
 * `postrelax` iterations. WeightedRelaxStep builds fresh links for one step and writes into a
 * scratch buffer, which is then copied back.
 */
#include "modifiers/FluffySnowMod.h"

#include <algorithm>
#include <stdexcept>

#include "modifiers/FluffySnowInflate.h"
#include "resource.h"
#include "sdk/meshrelax.h"

// The parameter block header below takes its descriptor from here, so both name the same class.
ClassDesc2* GetFluffySnowModDesc() {
    return FluffySnowMod::Descriptor();
}

namespace {

// clang-format off
ParamBlockDesc2 fluffysnowmod_param_blk(
    SNOW_BLOCK_HEADER(GetFluffySnowModDesc()),
    1,
    0, IDD_FLUFFY_SNOW, IDS_PARAMS, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),

    FluffySnowMod::pb_inflate, L"inflate", TYPE_WORLD, P_ANIMATABLE, IDS_INFLATE,
        p_default, 1.0f,
        p_range, 0.001f, 1e9f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_UNIVERSE, IDC_FLUFFY_INFLATE, IDC_FLUFFY_INFLATE_SPIN, 0.01f,
        p_end,
    FluffySnowMod::pb_relax, L"relax", TYPE_INT, P_ANIMATABLE, IDS_RELAX,
        p_default, 10,
        p_range, 0, 999999999,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_FLUFFY_RELAX, IDC_FLUFFY_RELAX_SPIN, 1,
        p_end,
    FluffySnowMod::pb_directional, L"directional", TYPE_BOOL, P_ANIMATABLE, IDS_DIRECTIONAL,
        p_default, FALSE,
        p_ui, 0, TYPE_SINGLECHEKBOX, IDC_FLUFFY_DIRECTIONAL,
        p_end,
    FluffySnowMod::pb_postrelax, L"postrelax", TYPE_INT, P_ANIMATABLE, IDS_RELAX,
        p_default, 2,
        p_range, 0, 999999999,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_FLUFFY_POSTRELAX, IDC_FLUFFY_POSTRELAX_SPIN, 1,
        p_end,
    p_end);
// clang-format on

}  // namespace

void FluffySnowMod::ModifyTriObject(TimeValue t, ModContext& /*mc*/, TriObject* tri, INode* /*node*/) {
    // Without a parameter block nothing is read: the mesh passes through untouched and its
    // validity is left alone.
    if (!pblock) return;
    // Starts unbounded; each GetValue below narrows it, so the result holds only where all four
    // parameters stay fixed.
    Interval valid = FOREVER;
    float inflate = 0.0f;
    int relax = 0, directional = FALSE, postrelax = 0;
    pblock->GetValue(pb_inflate, t, inflate, valid);
    pblock->GetValue(pb_relax, t, relax, valid);
    pblock->GetValue(pb_directional, t, directional, valid);
    pblock->GetValue(pb_postrelax, t, postrelax, valid);

    Mesh& mesh = tri->GetMesh();
    // A std::bad_alloc thrown inside is not caught here; it leaves the mesh as it came in.
    InflateAndRelax(&mesh, inflate, relax, directional);
    // Whether the mesh came in as one or was converted, what it derived from its old positions is stale.
    mesh.InvalidateTopologyCache();
    mesh.InvalidateGeomCache();
    // Runs after the invalidations so that the host works from the inflated positions, not cached
    // ones.
    RelaxMesh(mesh, 1.0f, postrelax, FALSE, FALSE);

    // Both channels get the same interval, as RelaxMesh and the inflate only move vertices within
    // the parameters' validity.
    tri->UpdateValidity(GEOM_CHAN_NUM, valid);
    tri->UpdateValidity(TOPO_CHAN_NUM, valid);
}

void FluffySnowMod::InflateAndRelax(Mesh* mesh, float inflate, int relax, BOOL directional) {
    // A null mesh is ignored; the BOOL is reduced to bool, so any nonzero value counts as
    // directional.
    if (!mesh) return;
    FluffyInflateAndRelax(*mesh, inflate, relax, directional != FALSE);
}

void FluffySnowMod::WeightedRelaxStep(Mesh& mesh, std::span<const float> weights) {
    const std::size_t n = static_cast<std::size_t>(mesh.getNumVerts());
    // The count is checked first: for a mesh of 8 vertices, exactly 8 weights are needed, even
    // when the mesh is empty.
    if (weights.size() != n) throw std::invalid_argument("WeightedRelaxStep: one weight per vertex");
    if (n == 0) return;
    const FluffyLinks links(mesh);
    // FluffyRelaxStep needs `from` and `to` not to overlap, so the step writes here and is copied
    // back afterwards.
    RawVector<Point3> moved(n);
    FluffyRelaxStep(links, weights, mesh.verts, moved.data());
    std::copy(moved.begin(), moved.end(), mesh.verts);
    mesh.InvalidateGeomCache();
}
