// The snow-noise modifier "RF[M] SnowNoise": moves every vertex along its normal by four octaves of
// smooth noise and four octaves of cellular dents, roughening a snow surface. The displacement itself is
// modifiers/SnowNoiseDisplace.h.
#pragma once

#include "modifiers/SnowModifier.h"
#include "plugin/ClassDescs.h"

#define RFNOISEMOD_CLASS_ID Class_ID(0x2E5459BB, 0x582F7309)

class RFNoiseMod : public SnowModifier<RFNoiseMod> {
  public:
    static constexpr SnowModifierIdentity kIdentity = {
        .classID = RFNOISEMOD_CLASS_ID, .className = L"RF[M] SnowNoise", .internalName = L"RFSnowNoiseMod"};

    // Parameter ids of block 0; they are saved with the scene and never change.
    enum : ParamID {
        pb_scale = 0,
        pb_strength = 1,
        pb_pScale1 = 2,
        pb_pStrength1 = 3,
        pb_pScale2 = 4,
        pb_pStrength2 = 5,
        pb_pScale3 = 6,
        pb_pStrength3 = 7,
        pb_pScale4 = 8,
        pb_pStrength4 = 9,
        pb_dScale1 = 10,
        pb_dStrength1 = 11,
        pb_dScale2 = 12,
        pb_dStrength2 = 13,
        pb_dScale3 = 14,
        pb_dStrength3 = 15,
        pb_dScale4 = 16,
        pb_dStrength4 = 17,
        pb_perlinScale = 18,
        pb_perlinStrength = 19,
        pb_dotsScale = 20,
        pb_dotsStrength = 21,
    };

    // Reads the 22 parameters at t (narrowing `valid`) and displaces every vertex of `mesh` in place.
    void ApplySnowNoise(Mesh& mesh, TimeValue t, Interval& valid);

  protected:
    // The noise, then geometry and topology valid over the parameters' common validity at t.
    void ModifyTriObject(TimeValue t, ModContext& mc, TriObject* tri, INode* node) override;
    bool LeavesEmptyMeshAlone() const override { return true; }
};

using RFNoiseModClassDesc = SnowModifierClassDesc<RFNoiseMod>;
