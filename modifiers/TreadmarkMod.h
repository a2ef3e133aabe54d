// The track modifier "RF[M] Treadmark": presses the tracks of moving collision meshes into a snow mesh.
// At frame F every snow vertex is pushed, frame after frame from 0 to F, onto the lowest collision
// surface below it, so that earlier dents stay; the heights after each simulated frame are cached in
// memory and replayed by later evaluations. The vertices around the pressed area rise into a rim shaped
// as half a sine across `edgeWidth` face rings. The drop is modifiers/TreadmarkDrop.h, the replay and the
// rim modifiers/TreadmarkRim.h, the list's pick mode modifiers/PickControlNode.h.
#pragma once

#include <memory>
#include <vector>

#include "modifiers/SnowModifier.h"
#include "plugin/ClassDescs.h"
#include "sdk/custcont.h"

#define TREADMARKMOD_CLASS_ID Class_ID(0x7B59101E, 0x78413674)

class VerticalRayGrid;

class TreadmarkMod : public SnowModifier<TreadmarkMod> {
  public:
    static constexpr SnowModifierIdentity kIdentity = {
        .classID = TREADMARKMOD_CLASS_ID, .className = L"RF[M] Treadmark", .internalName = L"TreadmarkMod"};

    // Parameter ids of block 0; they are saved with the scene and never change.
    enum : ParamID {
        pb_meshList = 0,
        pb_edgeWidth = 1,
        pb_edgeHeight = 2,
    };

    // One simulated frame: the snow's vertex heights after that frame's drop, before the rim.
    struct FrameCacheEntry {
        bool valid = false;
        int count = 0;  // the snow's vertex count when stored
        std::vector<float> heights;
    };

    // The "Add" button of the open rollout (one at a time for the class); NULL while none is open.
    static ICustButton* addButton;

    TreadmarkMod();
    ~TreadmarkMod() override;

    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = NULL) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = NULL) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    // Looks for the own node first, also for an input that is only converted this time.
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override;

    // "Delete Cache": every cached frame is simulated again when next reached. With something cached it
    // says so on the prompt line and tells the dependents, once.
    void DeleteCache();

    INode* OwnNode() const { return ownNode; }
    const std::vector<FrameCacheEntry>& FrameCache() const { return frameCache; }
    // How many collider grids this modifier has built.
    int ColliderGridBuilds() const { return colliderGridBuilds; }

  protected:
    // Drops, replays and raises the rim at the frame of t; see the file comment.
    void ModifyTriObject(TimeValue t, ModContext& mc, TriObject* tri, INode* node) override;

  private:
    // The collision meshes of `count` list entries at time ti, in the snow's object space S, merged.
    void MergeColliders(int count, TimeValue ti, const Matrix3& toSnow, Interval& valid, Mesh& out);
    // The grid over `colliders`; the one of the previous simulated frame when they did not change.
    const VerticalRayGrid& ColliderGrid(const Mesh& colliders);

    INode* ownNode = NULL;
    std::vector<FrameCacheEntry> frameCache;

    // The last grid built and the collision mesh it was built from (not saved, not cloned).
    struct ColliderCache;
    std::unique_ptr<ColliderCache> colliderCache;
    int colliderGridBuilds = 0;
};

using TreadmarkModClassDesc = SnowModifierClassDesc<TreadmarkMod>;
