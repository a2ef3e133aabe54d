// The particle object "RF Particles": scatters snow particles over its listed source nodes, as if fallen
// straight from above, into a particle mesh (vertices only) in its own object space.
//
// Its particles follow its node: a hidden track-view item holding the node's transform controller tells
// the object when the node moves, and the next evaluation builds the particles anew in the new space.
// While the object is open in the command panel, a redraw callback shows every particle as a white dot in
// the active viewport.
#pragma once

#include "core/SnowObject.h"
#include "plugin/ClassDescs.h"
#include "sdk/interface.h"
#include "sdk/trackview.h"

#define RFPARTICLEOBJECT_CLASS_ID Class_ID(0x094229DC, 0x45D00DDA)

// Keys of the track-view tree: the host's global tracks (looked up, never made), the library's group
// under them (shared by every particle object), one item per object in the group, and the controller
// item under an object's own item.
#define GLOBAL_TRACKS_TV_CLASS_ID Class_ID(0xB27E9F2A, 0x73FAD370)
#define PARTICLES_TV_GROUP_CLASS_ID Class_ID(0x6D3A4583, 0x6BDB01AB)
#define PARTICLES_TV_ITEM_CLASS_ID Class_ID(0x2C890414, 0x4A3B299D)
#define PARTICLES_TV_CONTROLLER_CLASS_ID Class_ID(0x56BC04B2, 0x4F3D7889)

class RFParticleObject;

// Draws the particles of `mesh` as white dots in the active viewport, placed by `node`'s object
// transform at the host's current time (untransformed while `node` is NULL).
class VisualizeParticlesCallback : public RedrawViewsCallback {
  public:
    Mesh* mesh = NULL;
    INode* node = NULL;
    void proc(Interface* ip) override;
};

// Empties its object's validity when the watched transform changes.
class RfparticleNodeNotify : public TVNodeNotify {
  public:
    explicit RfparticleNodeNotify(RFParticleObject* o) : object(o) {}
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RFParticleObject* object;
};

class RFParticleObject : public SnowObject<RFParticleObject> {
  public:
    // The class name is how other classes recognise particle objects among their sources.
    static constexpr SnowObjectIdentity kIdentity = {.classID = RFPARTICLEOBJECT_CLASS_ID,
                                                     .className = L"RF Particles",
                                                     .internalName = L"RFParticleObject",
                                                     .objectName = L"RF_Particles"};

    // Parameter ids of block 0; they are saved with the scene and never change.
    enum : ParamID {
        pb_nodeList = 0,
        pb_resolution = 1,
        pb_occluded = 2,
        pb_displayIcon = 3,
        pb_iconSize = 4,
    };

    static constexpr ObjectIconStyle kIcon = {.r = 0.768f,
                                              .g = 0.686f,
                                              .b = 1.0f,
                                              .displayIconId = pb_displayIcon,
                                              .iconSizeId = pb_iconSize,
                                              .label = IconLabel::Particles};

    RFParticleObject();
    // Takes its item out of the track-view group and frees its notify.
    ~RFParticleObject() override;

    // Open the rollout and show the dots; close both.
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = NULL) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = NULL) override;

    // Merges the sources into the object's space and scatters particles over them, on the highest
    // surface only while "occluded" is on, else on every upward-facing one. The validity covers the
    // parameter reads alone: the sources' own changes do not rebuild, a move of the object's node does.
    void BuildMesh(TimeValue t) override;

    ITrackViewNode* TrackNode() const { return trackNode; }
    RfparticleNodeNotify* NodeNotify() const { return nodeNotify; }
    const VisualizeParticlesCallback& Visualizer() const { return visualizer; }

  private:
    // Hangs the object's item, holding its node's transform controller, under the library's group.
    void WatchOwnNode();

    VisualizeParticlesCallback visualizer;
    RfparticleNodeNotify* nodeNotify = NULL;
    ITrackViewNode* trackNode = NULL;  // the tree owns it
};

using RFParticleObjectClassDesc = SnowObjectClassDesc<RFParticleObject>;
using RFParticleObjectCreateCallBack = SnowObjectCreateCallBack<RFParticleObject>;
