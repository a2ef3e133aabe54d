// The fluffy-snow modifier "RF[M] FluffySnow": puffs up the upper side of a snow mesh along its normals and
// softens it, leaving undersides and walls where they are, then relaxes the whole mesh through the host.
// The per-vertex work is modifiers/FluffySnowInflate.h.
#pragma once

#include <span>

#include "modifiers/SnowModifier.h"
#include "plugin/ClassDescs.h"

#define FLUFFYSNOWMOD_CLASS_ID Class_ID(0x137620F1, 0x52A9377A)

class FluffySnowMod : public SnowModifier<FluffySnowMod> {
  public:
    static constexpr SnowModifierIdentity kIdentity = {.classID = FLUFFYSNOWMOD_CLASS_ID,
                                                       .className = L"RF[M] FluffySnow",
                                                       .internalName = L"FluffySnowMod"};

    // Parameter ids of block 0; they are saved with the scene and never change.
    enum : ParamID {
        pb_inflate = 0,
        pb_relax = 1,
        pb_directional = 2,
        pb_postrelax = 3,
    };

    // Inflates every up-facing vertex by `inflate` along its outward normal (only upward when
    // `directional`), then runs `relax` weighted relax steps. Does nothing without a mesh.
    void InflateAndRelax(Mesh* mesh, float inflate, int relax, BOOL directional);
    // One simultaneous pass over the visible edges, each vertex moved toward its neighbours' mean by its
    // own weight (one per vertex; std::invalid_argument otherwise).
    void WeightedRelaxStep(Mesh& mesh, std::span<const float> weights);

  protected:
    // Inflate and weighted relax, then the host's relaxation (`postrelax` iterations); geometry and
    // topology valid over the four parameters' common validity at t.
    void ModifyTriObject(TimeValue t, ModContext& mc, TriObject* tri, INode* node) override;
    bool LeavesEmptyMeshAlone() const override { return true; }
};

using FluffySnowModClassDesc = SnowModifierClassDesc<FluffySnowMod>;
