// The frame shared by the library's modifiers: one parameter block (reference 0 and the only
// sub-animation), the Modify-panel hand-over, cloning, and the conversion of the incoming object to a
// triangle mesh before the class's own work. The per-class glue on top of it is modifiers/SnowModifier.h.
#pragma once

#include "plugin/ClassDescBase.h"
#include "sdk/interface.h"
#include "sdk/object.h"
#include "sdk/paramblock.h"
#include "sdk/reference.h"

class SnowModifierBase : public Modifier {
  public:
    // Built by the class descriptor's automatic construction; NULL before it and after the block's deletion.
    IParamBlock2* pblock = NULL;

    void DeleteThis() override { delete this; }
    // The product name (string 3) for every modifier; the display name comes from GetObjectName.
    void GetClassName(MSTR& s, bool localized = true) const override;
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }

    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = NULL) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = NULL) override;

    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override;
    MSTR SubAnimName(int i, bool localized = true) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override;
    IParamBlock2* GetParamBlockByID(BlockID id) override;

    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    // A new instance of the same class holding a clone of the block; caches are not copied.
    RefTargetHandle Clone(RemapDir& remap) override;

    // The descriptor's display name.
    const MCHAR* GetObjectName(bool localized = true) const override;
    BOOL HasUVW() override { return TRUE; }
    void SetGenUVW(BOOL sw) override;

    // Re-evaluated at every pipeline evaluation; the result's channel validities say how long it holds.
    Interval LocalValidity(TimeValue t) override;
    ChannelMask ChannelsUsed() override { return channelsUsed; }
    ChannelMask ChannelsChanged() override { return channelsChanged; }
    // Any deformable object: the modifier converts for itself.
    Class_ID InputType() override { return defObjectClassID; }

    // Makes sure the work runs on a TriObject: the input itself when it is one, else the object it
    // converts to, which then replaces the input in `os`. An input that cannot convert passes unchanged.
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override;

  protected:
    // Builds the block (reference 0) through the class's descriptor.
    SnowModifierBase(ClassDesc2* desc, ChannelMask used, ChannelMask changed);

    void SetReference(int i, RefTargetHandle rtarg) override;

    // The class's work on a triangle-mesh object at t, its validity calls included. Runs on the input
    // itself or on the object converted from it, before that object is put in place.
    virtual void ModifyTriObject(TimeValue t, ModContext& mc, TriObject* tri, INode* node) = 0;
    // Whether a mesh without vertices is left alone: nothing changed, no validity narrowed, and a
    // conversion that yields one leaves the input in place.
    virtual bool LeavesEmptyMeshAlone() const { return false; }

    ClassDesc2* const classDesc;
    const ChannelMask channelsUsed;
    const ChannelMask channelsChanged;
};
