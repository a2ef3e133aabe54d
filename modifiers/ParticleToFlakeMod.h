// The particle-to-flake modifier "RF[P] ParticleToFlake": every vertex of the mesh flowing up the stack
// becomes one textured flake quad centred on it, keyed by the vertex index, and everything else of the
// input (faces, other map channels, vertex colours) is dropped. The quads are objects/FlakeQuads.h, the
// same ones the flakes object builds for the same ids and settings.
#pragma once

#include "modifiers/SnowModifier.h"
#include "plugin/ClassDescs.h"

#define PARTICLETOFLAKEMOD_CLASS_ID Class_ID(0x352C72D0, 0x013A23AC)

class ParticleToFlakeMod : public SnowModifier<ParticleToFlakeMod> {
  public:
    static constexpr SnowModifierIdentity kIdentity = {.classID = PARTICLETOFLAKEMOD_CLASS_ID,
                                                       .className = L"RF[P] ParticleToFlake",
                                                       .internalName = L"ParticleToFlakeMod",
                                                       .channelsChanged = TOPO_CHANNEL | GEOM_CHANNEL};

    // Parameter ids of block 0; they are saved with the scene and never change.
    enum : ParamID {
        pb_lookAt = 0,
        pb_lookAtNode = 1,
        pb_size = 2,
        pb_variation = 3,
        pb_matIdCount = 4,
    };

    // The node whose object space a look-at target is carried into, for every instance of the modifier;
    // NULL until an evaluation has looked for it.
    INode* OwnNode() const { return ownNode; }

  protected:
    // Replaces the mesh by one quad per input vertex; geometry and topology stay valid as long as the
    // input's and the parameters' validities both hold. A mesh of more vertices than quads fit (4n
    // vertices beyond the int range), or one whose quads cannot be had for want of memory, comes out
    // empty and valid at t only.
    void ModifyTriObject(TimeValue t, ModContext& mc, TriObject* tri, INode* node) override;

  private:
    // Keeps the first node found among the dependents; finds it again once that node no longer carries
    // the modifier (deleted, or the modifier taken off it), so that a stale pointer is never followed.
    void UpdateOwnNode();

    INode* ownNode = NULL;
};

using ParticleToFlakeModClassDesc = SnowModifierClassDesc<ParticleToFlakeMod>;
