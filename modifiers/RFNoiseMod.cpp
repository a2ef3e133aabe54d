/*
 * Registers the snow-noise modifier's descriptor and parameter block, and turns its 22 animatable
 * parameters into per-layer frequencies and weights for the displacement. The block spreads the
 * parameters over three rollouts: overall on map 0, the Perlin octaves on map 1 and the dots
 * octaves on map 2. ModifyTriObject reads everything through ApplySnowNoise, which narrows one
 * validity interval as it reads and then hands that interval to both the geometry and topology
 * channels. Each layer's frequency is the reciprocal of three multiplied scales, and its weight is
 * the product of three strengths. As a result, the overall and per-kind values scale all four
 * layers at once.
 */
#include "modifiers/RFNoiseMod.h"

#include "modifiers/SnowNoiseDisplace.h"
#include "resource.h"

// The descriptor returned here is also the one named in the block header below, so the block and
// the class refer to the same descriptor.
ClassDesc2* GetRFNoiseModDesc() {
    return RFNoiseMod::Descriptor();
}

namespace {

// clang-format off
ParamBlockDesc2 rfnoisemod_param_blk(
    SNOW_BLOCK_HEADER(GetRFNoiseModDesc()),
    3,
    0, IDD_SNOW_NOISE_OVERALL, IDS_OVERALL, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),
    1, IDD_SNOW_NOISE_PERLIN, IDS_PERLIN_NOISE, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),
    2, IDD_SNOW_NOISE_DOTS, IDS_DOTS_NOISE, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),

    RFNoiseMod::pb_scale, L"scale", TYPE_FLOAT, P_ANIMATABLE, IDS_SCALE,
        p_default, 10.0f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_SCALE, IDC_NOISE_SCALE_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_strength, L"strength", TYPE_FLOAT, P_ANIMATABLE, IDS_STRENGTH,
        p_default, 1.0f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_STRENGTH, IDC_NOISE_STRENGTH_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_pScale1, L"p_scale_1", TYPE_FLOAT, P_ANIMATABLE, IDS_PERLIN_SCALE_1,
        p_default, 1.0f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 1, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_P_SCALE_1, IDC_NOISE_P_SCALE_1_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_pStrength1, L"p_strength_1", TYPE_FLOAT, P_ANIMATABLE, IDS_PERLIN_STRENGTH_1,
        p_default, 1.0f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 1, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_P_STRENGTH_1, IDC_NOISE_P_STRENGTH_1_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_pScale2, L"p_scale_2", TYPE_FLOAT, P_ANIMATABLE, IDS_PERLIN_SCALE_2,
        p_default, 0.5f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 1, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_P_SCALE_2, IDC_NOISE_P_SCALE_2_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_pStrength2, L"p_strength_2", TYPE_FLOAT, P_ANIMATABLE, IDS_PERLIN_STRENGTH_2,
        p_default, 0.5f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 1, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_P_STRENGTH_2, IDC_NOISE_P_STRENGTH_2_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_pScale3, L"p_scale_3", TYPE_FLOAT, P_ANIMATABLE, IDS_PERLIN_SCALE_3,
        p_default, 0.25f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 1, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_P_SCALE_3, IDC_NOISE_P_SCALE_3_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_pStrength3, L"p_strength_3", TYPE_FLOAT, P_ANIMATABLE, IDS_PERLIN_STRENGTH_3,
        p_default, 0.25f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 1, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_P_STRENGTH_3, IDC_NOISE_P_STRENGTH_3_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_pScale4, L"p_scale_4", TYPE_FLOAT, P_ANIMATABLE, IDS_PERLIN_SCALE_4,
        p_default, 0.125f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 1, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_P_SCALE_4, IDC_NOISE_P_SCALE_4_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_pStrength4, L"p_strength_4", TYPE_FLOAT, P_ANIMATABLE, IDS_PERLIN_STRENGTH_4,
        p_default, 0.125f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 1, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_P_STRENGTH_4, IDC_NOISE_P_STRENGTH_4_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_dScale1, L"d_scale_1", TYPE_FLOAT, P_ANIMATABLE, IDS_DOTS_SCALE_1,
        p_default, 1.0f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 2, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_D_SCALE_1, IDC_NOISE_D_SCALE_1_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_dStrength1, L"d_strength_1", TYPE_FLOAT, P_ANIMATABLE, IDS_DOTS_STRENGTH_1,
        p_default, 1.0f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 2, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_D_STRENGTH_1, IDC_NOISE_D_STRENGTH_1_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_dScale2, L"d_scale_2", TYPE_FLOAT, P_ANIMATABLE, IDS_DOTS_SCALE_2,
        p_default, 0.5f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 2, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_D_SCALE_2, IDC_NOISE_D_SCALE_2_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_dStrength2, L"d_strength_2", TYPE_FLOAT, P_ANIMATABLE, IDS_DOTS_STRENGTH_2,
        p_default, 0.5f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 2, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_D_STRENGTH_2, IDC_NOISE_D_STRENGTH_2_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_dScale3, L"d_scale_3", TYPE_FLOAT, P_ANIMATABLE, IDS_DOTS_SCALE_3,
        p_default, 0.25f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 2, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_D_SCALE_3, IDC_NOISE_D_SCALE_3_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_dStrength3, L"d_strength_3", TYPE_FLOAT, P_ANIMATABLE, IDS_DOTS_STRENGTH_3,
        p_default, 0.25f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 2, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_D_STRENGTH_3, IDC_NOISE_D_STRENGTH_3_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_dScale4, L"d_scale_4", TYPE_FLOAT, P_ANIMATABLE, IDS_DOTS_SCALE_4,
        p_default, 0.125f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 2, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_D_SCALE_4, IDC_NOISE_D_SCALE_4_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_dStrength4, L"d_strength_4", TYPE_FLOAT, P_ANIMATABLE, IDS_DOTS_STRENGTH_4,
        p_default, 0.125f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 2, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_D_STRENGTH_4, IDC_NOISE_D_STRENGTH_4_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_perlinScale, L"perlinScale", TYPE_FLOAT, P_ANIMATABLE, IDS_PERLIN_SCALE,
        p_default, 1.0f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_PERLIN_SCALE, IDC_NOISE_PERLIN_SCALE_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_perlinStrength, L"perlinStrength", TYPE_FLOAT, P_ANIMATABLE, IDS_PERLIN_STRENGTH,
        p_default, 1.0f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_PERLIN_STRENGTH, IDC_NOISE_PERLIN_STRENGTH_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_dotsScale, L"dotsScale", TYPE_FLOAT, P_ANIMATABLE, IDS_DOTS_SCALE,
        p_default, 1.0f,
        p_range, 0.0001f, 99999.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_DOTS_SCALE, IDC_NOISE_DOTS_SCALE_SPIN, 0.1f,
        p_end,
    RFNoiseMod::pb_dotsStrength, L"dotsStrength", TYPE_FLOAT, P_ANIMATABLE, IDS_DOTS_STRENGTH,
        p_default, 1.0f,
        p_range, -99999.0f, 99999.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_NOISE_DOTS_STRENGTH, IDC_NOISE_DOTS_STRENGTH_SPIN, 0.1f,
        p_end,
    p_end);
// clang-format on

constexpr int kLayers = SnowNoiseLayers::kCount;

// These are the ids of layers 1 to 4, indexed 0 to kLayers-1, so that ApplySnowNoise can read the
// octaves in a loop. Entry k must stay paired with entry k of the strength table.
constexpr ParamID kPerlinScale[kLayers] = {RFNoiseMod::pb_pScale1, RFNoiseMod::pb_pScale2,
                                           RFNoiseMod::pb_pScale3, RFNoiseMod::pb_pScale4};
// These are the Perlin strength ids, in the same layer order as kPerlinScale.
constexpr ParamID kPerlinStrength[kLayers] = {RFNoiseMod::pb_pStrength1, RFNoiseMod::pb_pStrength2,
                                              RFNoiseMod::pb_pStrength3, RFNoiseMod::pb_pStrength4};
// These are the dots scale ids, in the same layer order as the Perlin tables, so that layer k of
// both kinds is read together.
constexpr ParamID kDotsScale[kLayers] = {RFNoiseMod::pb_dScale1, RFNoiseMod::pb_dScale2,
                                         RFNoiseMod::pb_dScale3, RFNoiseMod::pb_dScale4};
// These are the dots strength ids, paired index by index with kDotsScale.
constexpr ParamID kDotsStrength[kLayers] = {RFNoiseMod::pb_dStrength1, RFNoiseMod::pb_dStrength2,
                                            RFNoiseMod::pb_dStrength3, RFNoiseMod::pb_dStrength4};

}  // namespace

// The mesh is displaced in place. Geometry and topology then receive the interval that the
// parameter reads narrowed.
void RFNoiseMod::ModifyTriObject(TimeValue t, ModContext& /*mc*/, TriObject* tri, INode* /*node*/) {
    // The interval starts at FOREVER, so only the parameter reads can shorten it. With no animated
    // parameter it stays unbounded.
    Interval valid = FOREVER;
    ApplySnowNoise(tri->GetMesh(), t, valid);
    // Both channels get the same interval. A change to any parameter therefore marks both channels
    // for re-evaluation.
    tri->UpdateValidity(GEOM_CHAN_NUM, valid);
    tri->UpdateValidity(TOPO_CHAN_NUM, valid);
}

// The method combines three levels of scale and strength per layer: overall, per kind, and per
// octave. It then hands four frequencies and four weights per kind to DisplaceBySnowNoise.
void RFNoiseMod::ApplySnowNoise(Mesh& mesh, TimeValue t, Interval& valid) {
    // Every read intersects `valid` with that parameter's validity at t. v starts at 0 so that the
    // lambda never returns an uninitialised float.
    auto read = [&](ParamID id) {
        float v = 0.0f;
        pblock->GetValue(id, t, v, valid);
        return v;
    };
    const float scale = read(pb_scale);
    const float strength = read(pb_strength);
    // These per-octave values are later multiplied by the per-kind and overall values below.
    float pScale[kLayers], pStrength[kLayers], dScale[kLayers], dStrength[kLayers];
    for (int k = 0; k < kLayers; ++k) {
        pScale[k] = read(kPerlinScale[k]);
        pStrength[k] = read(kPerlinStrength[k]);
    }
    for (int k = 0; k < kLayers; ++k) {
        dScale[k] = read(kDotsScale[k]);
        dStrength[k] = read(kDotsStrength[k]);
    }
    // These per-kind multipliers apply to all four octaves of their kind.
    const float perlinScale = read(pb_perlinScale);
    const float perlinStrength = read(pb_perlinStrength);
    const float dotsScale = read(pb_dotsScale);
    const float dotsStrength = read(pb_dotsStrength);

    // All four entries of each array are filled in the loop before the displacement reads them.
    SnowNoiseLayers layers;
    for (int k = 0; k < kLayers; ++k) {
        // The frequency is one over the product of three scales. With the defaults, layer 1 gets
        // 1/(1*10*1) = 0.1 and layer 4 gets 1/(1*10*0.125) = 0.8. The block keeps every scale at
        // 0.0001 or above, so the divisor stays positive.
        layers.perlinFreq[k] = 1.0f / ((perlinScale * scale) * pScale[k]);
        layers.dotsFreq[k] = 1.0f / ((dotsScale * scale) * dScale[k]);
        // The weight is the product of three strengths. With the defaults, layer 1 gets 1*1*1 = 1
        // and layer 4 gets 0.125.
        layers.perlinWeight[k] = pStrength[k] * (perlinStrength * strength);
        // dotsStrength is the only parameter whose range goes below zero. A negative value flips
        // the sign of all four dots weights together.
        layers.dotsWeight[k] = dStrength[k] * (dotsStrength * strength);
    }
    // The whole mesh is displaced with the layer set computed above, every time the modifier
    // evaluates.
    DisplaceBySnowNoise(mesh, layers);
}
