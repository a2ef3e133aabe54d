/*
 * Registers the parameter block and runs the evaluation that replaces every vertex of the incoming
 * mesh with a flake quad from BuildFlakeQuads. The quads are sized, varied and given material ids
 * from the parameters at t. With look-at on and a target picked, they also turn toward that
 * target's position in the modified object's space. UpdateOwnNode runs first so that this space is
 * known.
 */
#include "modifiers/ParticleToFlakeMod.h"

#include <climits>
#include <cstddef>
#include <new>
#include <numeric>
#include <vector>

#include "core/NodeHelpers.h"
#include "objects/FlakeQuads.h"
#include "resource.h"

ClassDesc2* GetParticleToFlakeModDesc() {
    return ParticleToFlakeMod::Descriptor();
}

namespace {

using PF = ParticleToFlakeMod;

// clang-format off
ParamBlockDesc2 particletoflake_param_blk(
    SNOW_BLOCK_HEADER(GetParticleToFlakeModDesc()),
    1,
    0, IDD_PARTICLE_TO_FLAKE, IDS_PARTICLES_TO_FLAKES, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),

    PF::pb_lookAt, L"lookat", TYPE_BOOL, 0, IDS_LOOKAT,
        p_default, FALSE,
        p_ui, 0, TYPE_SINGLECHEKBOX, IDC_P2F_LOOKAT,
        p_end,
    PF::pb_lookAtNode, L"lookatnode", TYPE_INODE, 0, IDS_LOOKATNODE,
        p_ui, 0, TYPE_PICKNODEBUTTON, IDC_P2F_LOOKAT_NODE,
        p_end,
    PF::pb_size, L"size", TYPE_FLOAT, P_ANIMATABLE, IDS_SIZE,
        p_default, 1.0f,
        p_range, 0.0f, 99999.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_UNIVERSE, IDC_P2F_SIZE, IDC_P2F_SIZE_SPIN, 0.1f,
        p_end,
    PF::pb_variation, L"variation", TYPE_FLOAT, P_ANIMATABLE, IDS_VARIATION,
        p_default, 0.3f,
        p_range, 0.0f, 1.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_P2F_VARIATION, IDC_P2F_VARIATION_SPIN, 0.1f,
        p_end,
    PF::pb_matIdCount, L"matidcount", TYPE_INT, P_ANIMATABLE, IDS_NUMBEROFMATIDS,
        p_default, 1,
        p_range, 1, 20,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_P2F_MATID_COUNT, IDC_P2F_MATID_COUNT_SPIN, 1,
        p_end,
    p_end);
// clang-format on

}  // namespace

// Keeps ownNode while it is still among the dependents; otherwise takes the first dependent, or
// NULL when there is none. With two instances, the node found first stays until it stops
// depending.
void ParticleToFlakeMod::UpdateOwnNode() {
    NodeEnumProc dep;
    DoEnumDependents(&dep);
    for (int i = 0; i < dep.nodes.Count(); ++i) {
        if (dep.nodes[i] == ownNode) return;
    }
    ownNode = dep.nodes.Count() > 0 ? dep.nodes[0] : NULL;
}

void ParticleToFlakeMod::ModifyTriObject(TimeValue t, ModContext& /*mc*/, TriObject* tri, INode* /*node*/) {
    if (!pblock) return;
    Interval valid = FOREVER;
    UpdateOwnNode();

    FlakeQuadSettings quads;
    int lookAt = 0;
    pblock->GetValue(pb_variation, t, quads.variation, valid);
    pblock->GetValue(pb_size, t, quads.size, valid);
    pblock->GetValue(pb_matIdCount, t, quads.matIdCount, valid);
    // Every GetValue narrows `valid`, so the quads are valid only while all read parameters stay
    // fixed.
    pblock->GetValue(pb_lookAt, t, lookAt, valid);
    // Without a target picked, the quads turn by noise as with look-at off.
    if (lookAt) {
        INode* target = NULL;
        pblock->GetValue(pb_lookAtNode, t, target, valid);
        if (target) {
            quads.lookAt = true;
            // The target's object position in world space, then brought into the own node's object
            // space; with no own node known, it stays in world space.
            quads.target = target->GetObjectTM(t).GetTrans();
            if (ownNode) quads.target = quads.target * Inverse(ownNode->GetObjectTM(t));
        }
    }

    Mesh& mesh = tri->GetMesh();
    const int n = mesh.getNumVerts();
    try {
        // Four vertices per quad must stay countable.
        if (n > INT_MAX / 4) throw std::bad_alloc();
        // Copied before FreeAll, which releases the vertices these point into.
        const std::vector<Point3> positions(mesh.verts, mesh.verts + n);
        std::vector<int> ids(static_cast<std::size_t>(n));
        // The ids are 0, 1, ..., n-1, each vertex's own index.
        std::iota(ids.begin(), ids.end(), 0);
        mesh.FreeAll();
        BuildFlakeQuads(mesh, positions, ids, quads);
    } catch (const std::bad_alloc&) {
        // No quads rather than the input passed off as them; tried again at the next evaluation.
        mesh.FreeAll();
        // An instant validity makes the host evaluate again at the next time rather than keep the
        // empty mesh.
        valid.SetInstant(t);
    }
    tri->UpdateValidity(GEOM_CHAN_NUM, valid);
    tri->UpdateValidity(TOPO_CHAN_NUM, valid);
}
