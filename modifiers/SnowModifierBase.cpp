/*
 * Implements the shared modifier frame around a single parameter block. The constructor has the
 * descriptor build that block into reference 0, and the sub-animation, parameter-block and
 * reference methods all hand out that one pointer. BeginEditParams and EndEditParams wrap the
 * descriptor's rollout handling in dependent notifications and the being-edited flag. Clone asks
 * the descriptor for a fresh instance and swaps its block for a clone of this one. ModifyObject
 * hands the subclass's ModifyTriObject a TriObject, converting the input when it is not one.
 */
#include "modifiers/SnowModifierBase.h"

#include "resource.h"

SnowModifierBase::SnowModifierBase(ClassDesc2* desc, ChannelMask used, ChannelMask changed)
    : classDesc(desc), channelsUsed(used), channelsChanged(changed) {
    pblock = NULL;
    // classDesc must already be set here, since the descriptor creates the block and passes it
    // back through SetReference(0), which is what fills pblock.
    classDesc->MakeAutoParamBlocks(this);
}

void SnowModifierBase::GetClassName(MSTR& s, bool /*localized*/) const {
    const MCHAR* name = GetString(IDS_CLASS_NAME);
    s = name ? name : L"";
}

// Dependents hear of the edit and the flag is set before the descriptor opens the rollouts;
// EndEditParams closes the rollouts first and clears the flag afterwards.
void SnowModifierBase::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    const TimeValue t = ip->GetTime();
    NotifyDependents(Interval(t, t), PART_ALL, REFMSG_BEGIN_EDIT);
    NotifyDependents(Interval(t, t), PART_ALL, REFMSG_MOD_DISPLAY_ON);
    SetAFlag(A_MOD_BEING_EDITED);
    classDesc->BeginEditParams(ip, this, flags, prev);
}

void SnowModifierBase::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    classDesc->EndEditParams(ip, this, flags, next);
    const TimeValue t = ip->GetTime();
    ClearAFlag(A_MOD_BEING_EDITED);
    NotifyDependents(Interval(t, t), PART_ALL, REFMSG_END_EDIT);
    NotifyDependents(Interval(t, t), PART_ALL, REFMSG_MOD_DISPLAY_OFF);
}

// With NumSubs at 1, every index gets the block.
Animatable* SnowModifierBase::SubAnim(int /*i*/) {
    return pblock;
}

MSTR SnowModifierBase::SubAnimName(int /*i*/, bool /*localized*/) {
    const MCHAR* name = GetString(IDS_PARAMS);
    return name ? MSTR(name) : MSTR();
}

IParamBlock2* SnowModifierBase::GetParamBlock(int /*i*/) {
    return pblock;
}

IParamBlock2* SnowModifierBase::GetParamBlockByID(BlockID id) {
    return pblock && pblock->ID() == id ? pblock : NULL;
}

RefTargetHandle SnowModifierBase::GetReference(int i) {
    return i == 0 ? pblock : NULL;
}

void SnowModifierBase::SetReference(int i, RefTargetHandle rtarg) {
    if (i == 0) pblock = static_cast<IParamBlock2*>(rtarg);
}

RefResult SnowModifierBase::NotifyRefChanged(const Interval& /*changeInt*/, RefTargetHandle hTarget,
                                             PartID& /*partID*/, RefMessage message, BOOL /*propagate*/) {
    // Clearing the pointer makes the getters return NULL instead of a deleted block.
    if (message == REFMSG_TARGET_DELETED && hTarget == pblock) pblock = NULL;
    return REF_SUCCEED;
}

RefTargetHandle SnowModifierBase::Clone(RemapDir& remap) {
    // The new instance's constructor has already built its own block; ReplaceReference swaps that
    // block for the clone of this one.
    auto* clone = static_cast<SnowModifierBase*>(classDesc->Create(FALSE));
    if (!clone) return NULL;
    clone->ReplaceReference(0, remap.CloneRef(pblock));
    BaseClone(this, clone, remap);
    return clone;
}

const MCHAR* SnowModifierBase::GetObjectName(bool /*localized*/) const {
    return classDesc->ClassName();
}

void SnowModifierBase::SetGenUVW(BOOL /*sw*/) {}

Interval SnowModifierBase::LocalValidity(TimeValue /*t*/) {
    return NEVER;
}

void SnowModifierBase::ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) {
    Object* obj = os->obj;
    if (!obj) return;
    if (obj->IsSubClassOf(triObjectClassID)) {
        auto* tri = static_cast<TriObject*>(obj);
        // An empty mesh is skipped only when the class asks for it; otherwise an empty TriObject
        // still reaches ModifyTriObject.
        if (LeavesEmptyMeshAlone() && tri->GetMesh().getNumVerts() == 0) return;
        ModifyTriObject(t, mc, tri, node);
        return;
    }
    if (!obj->CanConvertToType(triObjectClassID)) return;
    Object* result = obj->ConvertToType(t, triObjectClassID);
    if (!result) return;
    if (result == obj || !result->IsSubClassOf(triObjectClassID)) {
        // A conversion that broke its promise: nothing to work on, and the input stays.
        if (result != obj) result->DeleteThis();
        return;
    }
    auto* converted = static_cast<TriObject*>(result);
    // The converted empty object is deleted and os keeps the original input.
    if (LeavesEmptyMeshAlone() && converted->GetMesh().getNumVerts() == 0) {
        converted->DeleteThis();
        return;
    }
    ModifyTriObject(t, mc, converted, node);
    // The converted object goes into os only after the work on it is done.
    os->obj = converted;
}
