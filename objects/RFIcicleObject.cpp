/*
 * Builds icicle snow by turning the scene upside down. Listed nodes are split into particle
 * sources and surfaces while they are merged. MirrorZ flips the surfaces so their undersides face
 * up. Particles are scattered over those surfaces, and the flipped source particles are added with
 * AppendMirrored. The mesher and relaxation close the cloud into a mesh, and a second MirrorZ
 * turns that mesh back. AddDrips must come after the buildNormals that follows, because it chooses
 * vertices by their normals.
 */
#include "objects/RFIcicleObject.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "core/ParticleGenerators.h"
#include "mesher/BuildSnowMesh.h"
#include "particles/RFParticleObject.h"
#include "resource.h"
#include "sdk/meshrelax.h"
#include "sdk/noise.h"

// The block header below takes this accessor, which ties the parameter block to the class's
// descriptor.
ClassDesc2* GetRFIcicleObjectDesc() {
    return RFIcicleObject::Descriptor();
}

namespace {

using IO = RFIcicleObject;

// clang-format off
ParamBlockDesc2 icicle_param_blk(
    SNOW_BLOCK_HEADER(GetRFIcicleObjectDesc()),
    1, 0, IDD_ICICLE, IDS_ICICLE, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),

    SNOW_OBJECT_NODE_LIST(IO::pb_nodeList, 0, IDC_ICICLE_LIST, IDC_ICICLE_PICK, IDC_ICICLE_REMOVE),
    IO::pb_resolution, L"resolution", TYPE_INT, P_ANIMATABLE, IDS_RESOLUTION,
        p_default, 64,
        p_range, 64, 10000,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_ICICLE_RESOLUTION, IDC_ICICLE_RESOLUTION_SPIN, 1,
        p_end,
    IO::pb_occluded, L"occluded", TYPE_BOOL, 0, IDS_OCCLUDED,
        p_default, TRUE,
        p_ui, 0, TYPE_SINGLECHEKBOX, IDC_ICICLE_OCCLUDED,
        p_end,
    IO::pb_preRelax, L"preRelax", TYPE_INT, P_ANIMATABLE, IDS_PRERELAX,
        p_default, 1,
        p_range, 0, 10000,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_ICICLE_PRERELAX, IDC_ICICLE_PRERELAX_SPIN, 1,
        p_end,
    IO::pb_postRelax, L"postRelax", TYPE_INT, P_ANIMATABLE, IDS_RELAX2,
        p_default, 1,
        p_range, 0, 10000,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_ICICLE_POSTRELAX, IDC_ICICLE_POSTRELAX_SPIN, 1,
        p_end,
    IO::pb_iterations, L"iterations", TYPE_FLOAT, P_ANIMATABLE, IDS_ITERS,
        p_default, 6.0f,
        p_range, 1.0f, 10.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_ICICLE_ITERATIONS, IDC_ICICLE_ITERATIONS_SPIN, 0.1f,
        p_end,
    IO::pb_strength, L"strength", TYPE_FLOAT, P_ANIMATABLE, IDS_STRENGTH,
        p_default, 10.0f,
        p_range, 0.0f, 999999.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_ICICLE_STRENGTH, IDC_ICICLE_STRENGTH_SPIN, 0.1f,
        p_end,
    IO::pb_scale, L"scale", TYPE_FLOAT, P_ANIMATABLE, IDS_SCALE,
        p_default, 10.0f,
        p_range, 0.001f, 999999.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_ICICLE_SCALE, IDC_ICICLE_SCALE_SPIN, 0.1f,
        p_end,
    IO::pb_sharpness, L"sharpness", TYPE_FLOAT, P_ANIMATABLE, IDS_SHARPNESS,
        p_default, 1.5f,
        p_range, 0.0f, 999999.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_ICICLE_SHARPNESS, IDC_ICICLE_SHARPNESS_SPIN, 0.1f,
        p_end,
    SNOW_OBJECT_ICON_PARAMS(IO::pb_displayIcon, IO::pb_iconSize,
        IDC_ICICLE_SHOW_ICON, IDC_ICICLE_ICON_SIZE, IDC_ICICLE_ICON_SIZE_SPIN),
    p_end);
// clang-format on

// Adds the particles of `from` to the particle mesh `to`, mirrored into the build's upside-down frame.
void AppendMirrored(Mesh& to, const Mesh& from) {
    const int k = from.getNumVerts();
    if (k <= 0) return;
    const int m = to.getNumVerts();
    // The vertex total is formed in 64 bits. A sum past INT_MAX is reported as an allocation
    // failure.
    if (static_cast<long long>(m) + k > INT_MAX) throw std::bad_alloc();
    // TRUE keeps the vertices already in `to`; the new ones go after them.
    to.setNumVerts(m + k, TRUE);
    for (int j = 0; j < k; ++j) {
        const Point3& p = from.verts[j];
        // Negating Z matches the MirrorZ applied to the surfaces, so these particles land in the
        // same flipped frame.
        to.verts[m + j] = Point3(p.x, p.y, -p.z);
    }
}

}  // namespace

bool RFIcicleObject::IsParticleSource(INode* node) {
    Object* ref = node->GetObjectRef();
    // FindBaseObject reaches beneath modifiers. A node with no object reference is treated as a
    // surface.
    Object* base = ref ? ref->FindBaseObject() : NULL;
    if (!base) return false;
    MSTR name;
    base->GetClassName(name);
    return name == RFParticleObject::kIdentity.className;
}

void RFIcicleObject::MirrorZ(Mesh& m) {
    for (int i = 0; i < m.getNumVerts(); ++i) m.verts[i].z = -m.verts[i].z;
    const int faces = m.getNumFaces();
    // Negating Z alone would turn every face inside out; flipping each face restores outward
    // normals.
    for (int f = 0; f < faces; ++f) m.FlipNormal(f);
    m.InvalidateGeomCache();
}

void RFIcicleObject::AddDrips(Mesh& m, const Drips& drips) {
    // Turns the feature size into a frequency. Scale 10 gives s = 0.1, so x = 25 samples at 3.0. A
    // zero scale uses a tiny factor instead of dividing by zero.
    const float s = drips.scale == 0.0f ? 0.00001f : 1.0f / drips.scale;
    // The noise's third coordinate: a constant, so that every build drips alike.
    const float seed = static_cast<float>(Perm(0));
    for (int i = 0; i < m.getNumVerts(); ++i) {
        const Point3 n = m.getNormal(i);
        // Written as !(n.z < 0) so that NaN normals are skipped as well.
        if (!(n.z < 0.0f)) continue;
        Point3& v = m.verts[i];
        const float f = fBm1(Point3(v.x * s + 0.5f, v.y * s + 0.5f, seed), 1.0f, 2.0f, drips.iterations);
        // Maps noise f to (f + 0.5) / 2: f = 0.5 gives 0.5, and f = -0.5 gives 0.
        const float level = static_cast<float>((static_cast<double>(f) + 0.5) * 0.5);
        // Negative levels are clamped first, because pow of a negative base with a fractional
        // exponent is NaN. Level 0.5 with sharpness 1.5 gives about 0.354.
        const float d = std::pow(std::max(0.0f, level), drips.sharpness);
        // Since n.z is negative, this lowers the vertex. With strength 10, n.z = -1 and d = 0.354,
        // v.z drops by about 3.54.
        v.z = v.z + (d * drips.strength) * n.z;
    }
    m.InvalidateGeomCache();
}

void RFIcicleObject::BuildMesh(TimeValue t) {
    // Cleared first, so an empty node list leaves an empty mesh.
    mesh.FreeAll();
    FindOwnNode(true);
    ivalid = FOREVER;
    int resolution = 0, occluded = 0, preRelax = 0, postRelax = 0;
    Drips drips{};
    pblock2->GetValue(pb_resolution, t, resolution, ivalid);
    pblock2->GetValue(pb_occluded, t, occluded, ivalid);
    pblock2->GetValue(pb_preRelax, t, preRelax, ivalid);
    pblock2->GetValue(pb_postRelax, t, postRelax, ivalid);
    pblock2->GetValue(pb_iterations, t, drips.iterations, ivalid);
    pblock2->GetValue(pb_strength, t, drips.strength, ivalid);
    pblock2->GetValue(pb_scale, t, drips.scale, ivalid);
    pblock2->GetValue(pb_sharpness, t, drips.sharpness, ivalid);

    const int count = pblock2->Count(pb_nodeList);
    // The parameter reads come before this return, so ivalid covers them even when nothing is
    // built.
    if (count < 1) return;

    Mesh surfaces, particles;
    // Each node's geometry goes into `particles` or `surfaces`, depending on whether its base
    // object is a particle object.
    MergeNodeList(pb_nodeList, count, t,
                  [&](INode* node) -> Mesh& { return IsParticleSource(node) ? particles : surfaces; });

    // Upside down: the undersides face up, where the generators and the mesher put snow.
    MirrorZ(surfaces);
    if (occluded) {
        GenerateParticlesOccluded(&mesh, &surfaces, resolution);
    } else {
        GenerateParticlesLayered(&mesh, &surfaces, resolution);
    }
    // Added after the generated particles already in `mesh`, so the mesher closes both sets
    // together.
    AppendMirrored(mesh, particles);
    // Integer half of the resolution: the default 64 gives 32. The mesher reads and writes `mesh`
    // in place.
    BuildSnowMesh(&mesh, &mesh, resolution / 2, kSnowRelax, kSnowThickness, kSnowSize, kSnowGaussian,
                  kSnowThreshold);
    // Relaxes in the flipped frame, before the drips exist.
    if (preRelax > 0) RelaxMesh(mesh, 1.0f, preRelax, FALSE, FALSE);

    MirrorZ(mesh);
    // AddDrips reads these vertex normals to choose the downward-facing vertices.
    mesh.buildNormals();
    AddDrips(mesh, drips);
    // Post-relaxation smooths the drips themselves, because it runs after them.
    if (postRelax > 0) RelaxMesh(mesh, 1.0f, postRelax, FALSE, FALSE);
}
