// The icicle object "RF Icicle": snow on the undersides of its listed source nodes, with fractal drips
// hanging from it.
//
// The snow core works upward, so the build turns the world over: the surface sources, merged into the
// object's own space, are mirrored in Z so that their undersides face up; particles are scattered over
// them (on the lowest surface under each point while "occluded" is on, else on every downward-facing
// one), the particles of listed particle objects are added, and the mesher closes the cloud. Mirrored
// back, every vertex whose normal points down is pulled further down by fractal noise. Up and down are
// the object's own Z axis.
#pragma once

#include "core/SnowObject.h"
#include "plugin/ClassDescs.h"

#define RFICICLEOBJECT_CLASS_ID Class_ID(0x0A867362, 0x6B6F17D9)

class RFIcicleObject : public SnowObject<RFIcicleObject> {
  public:
    static constexpr SnowObjectIdentity kIdentity = {.classID = RFICICLEOBJECT_CLASS_ID,
                                                     .className = L"RF Icicle",
                                                     .internalName = L"RFIcicleObject",
                                                     .objectName = L"RF_Icicle"};

    // Parameter ids of block 0; they are saved with the scene and never change.
    enum : ParamID {
        pb_nodeList = 0,
        pb_resolution = 1,
        pb_occluded = 2,
        pb_preRelax = 3,
        pb_postRelax = 4,
        pb_strength = 5,
        pb_scale = 6,
        pb_iterations = 7,
        pb_sharpness = 8,
        pb_displayIcon = 9,
        pb_iconSize = 10,
    };

    static constexpr ObjectIconStyle kIcon = {.r = 0.96f,
                                              .g = 0.79f,
                                              .b = 0.223f,
                                              .displayIconId = pb_displayIcon,
                                              .iconSizeId = pb_iconSize,
                                              .label = IconLabel::Icicle};

    // The mesher's settings for the snow: half the object's resolution, the rest fixed.
    static constexpr int kSnowRelax = 5, kSnowThickness = 2, kSnowSize = 2, kSnowGaussian = 2,
                         kSnowThreshold = 18;

    // Listed nodes whose base object is a particle object give their particles as they are; every other
    // node is a surface to cover. The validity covers the parameter reads alone.
    void BuildMesh(TimeValue t) override;

    // Whether `node`'s base object (beneath its modifiers) is a particle object, told by its class name.
    static bool IsParticleSource(INode* node);

    // Mirrors `m` in Z and reverses every face, so that its normals point outward again.
    static void MirrorZ(Mesh& m);

    // The drip shapes, as the block holds them.
    struct Drips {
        float iterations;  // octaves of the fractal noise
        float strength;    // the longest drip
        float scale;       // the noise's feature size across XY
        float sharpness;   // the power that thins the drips
    };
    // Pulls every vertex whose normal (from `m`'s last buildNormals) points down further down by fractal
    // noise over its XY position. Normals are not rebuilt; X and Y never change.
    static void AddDrips(Mesh& m, const Drips& drips);
};

using RFIcicleObjectClassDesc = SnowObjectClassDesc<RFIcicleObject>;
using RFIcicleObjectCreateCallBack = SnowObjectCreateCallBack<RFIcicleObject>;
