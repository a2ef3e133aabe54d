// Animatables and references: the host's dependency graph.
//
// A ReferenceMaker holds numbered references to ReferenceTargets; every target knows its dependents (the
// makers that reference it). Changes travel as messages from a target to its dependents, and on up to
// theirs. This host refuses a reference that would close a loop (a maker that would come to depend on
// itself), so messages and evaluation can never recurse without end.
//
// Ownership: a target whose last reference is dropped is deleted (DeleteMe), unless it is one the scene
// keeps itself (nodes; see AutoDelete). Owners therefore never free what they reference. Reference changes
// are not recorded for undo here: a class that wants its references restored puts its own RestoreObj.
//
// Deleting an object with `delete` (or DeleteThis) instead of DeleteMe is safe: a maker drops the references
// it still holds (deleting targets left without any), and a target clears the slots of makers that still
// reference it, without sending them messages. DeleteMe is the form that tells the dependents.
#pragma once

#include <unordered_map>
#include <vector>

#include "containers.h"
#include "geom.h"
#include "scenefile.h"

class Animatable;
class ReferenceMaker;
class ReferenceTarget;
class RemapDir;
class ISave;
class ILoad;
class IObjParam;
class IParamBlock2;
class INode;

typedef ReferenceMaker* RefMakerHandle;
typedef ReferenceTarget* RefTargetHandle;
typedef unsigned int RefMessage;
typedef ULONG PartID;
typedef short BlockID;
typedef ULONG ChannelMask;

enum RefResult { REF_FAIL = 0, REF_SUCCEED = 1, REF_DONTCARE = 2, REF_STOP = 3, REF_INVALID = 4 };

// ---- super class ids -------------------------------------------------------------------------------
constexpr SClass_ID BASENODE_CLASS_ID = 0x00000001;
constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x00000010;
constexpr SClass_ID CAMERA_CLASS_ID = 0x00000020;
constexpr SClass_ID LIGHT_CLASS_ID = 0x00000030;
constexpr SClass_ID SHAPE_CLASS_ID = 0x00000040;
constexpr SClass_ID HELPER_CLASS_ID = 0x00000050;
constexpr SClass_ID WSM_CLASS_ID = 0x00000820;
constexpr SClass_ID OSM_CLASS_ID = 0x00000810;
constexpr SClass_ID GEN_DERIVOB_CLASS_ID = 0x00000002;
constexpr SClass_ID TEXMAP_CLASS_ID = 0x00000C10;
constexpr SClass_ID MATERIAL_CLASS_ID = 0x00000C00;
constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x00000082;
constexpr SClass_ID CTRL_FLOAT_CLASS_ID = 0x00009003;
constexpr SClass_ID CTRL_MATRIX3_CLASS_ID = 0x00009008;
constexpr SClass_ID REF_MAKER_CLASS_ID = 0x00000100;
constexpr SClass_ID REF_TARGET_CLASS_ID = 0x00000200;

// ---- part ids (what a change touched) --------------------------------------------------------------
constexpr PartID PART_TOPO = 1 << 0;
constexpr PartID PART_GEOM = 1 << 1;
constexpr PartID PART_TEXMAP = 1 << 2;
constexpr PartID PART_MTL = 1 << 3;
constexpr PartID PART_SELECT = 1 << 4;
constexpr PartID PART_SUBSEL_TYPE = 1 << 5;
constexpr PartID PART_DISPLAY = 1 << 6;
constexpr PartID PART_VERTCOLOR = 1 << 7;
constexpr PartID PART_GFX_DATA = 1 << 8;
constexpr PartID PART_DISP_APPROX = 1 << 9;
constexpr PartID PART_EXTENSION = 1 << 13;
constexpr PartID PART_TM = 1 << 14;
constexpr PartID PART_OBJ = PART_TOPO | PART_GEOM;
// Every part a change can touch (the transform, PART_TM, is not among them).
constexpr PartID PART_ALL = 0x800037FF;

// ---- reference messages ----------------------------------------------------------------------------
constexpr RefMessage REFMSG_LOOPTEST = 0x00000010;
constexpr RefMessage REFMSG_TARGET_DELETED = 0x00000020;
constexpr RefMessage REFMSG_MODAPP_DELETING = 0x00000021;
constexpr RefMessage REFMSG_EVAL = 0x00000030;
constexpr RefMessage REFMSG_RESET_ORIGIN = 0x00000040;
constexpr RefMessage REFMSG_CHANGE = 0x00000050;
constexpr RefMessage REFMSG_FLAGDEPENDENTS = 0x00000070;
constexpr RefMessage REFMSG_TARGET_SELECTIONCHANGE = 0x00000080;
constexpr RefMessage REFMSG_BEGIN_EDIT = 0x00000090;
constexpr RefMessage REFMSG_END_EDIT = 0x000000A0;
constexpr RefMessage REFMSG_DISABLE = 0x000000B0;
constexpr RefMessage REFMSG_ENABLE = 0x000000C0;
constexpr RefMessage REFMSG_NODE_NAMECHANGE = 0x000000F1;
constexpr RefMessage REFMSG_MOD_DISPLAY_ON = 0x00000110;
constexpr RefMessage REFMSG_MOD_DISPLAY_OFF = 0x00000120;
constexpr RefMessage REFMSG_TEST_DEPENDENCY = 0x00000210;
constexpr RefMessage REFMSG_MOUSE_CYCLE_STARTED = 0x00000140;
constexpr RefMessage REFMSG_MOUSE_CYCLE_COMPLETED = 0x00000150;
constexpr RefMessage REFMSG_USER = 0x00010000;

// Dependents walk results.
#define DEP_ENUM_CONTINUE 0
#define DEP_ENUM_HALT 1
#define DEP_ENUM_SKIP 2

// Animatable flags.
constexpr DWORD A_MOD_BEING_EDITED = 1u << 4;
constexpr DWORD A_MOD_DISABLED = 1u << 5;
constexpr DWORD A_OBJECT_REDUCED = 1u << 6;
constexpr DWORD A_IS_DELETED = 1u << 7;
constexpr DWORD A_WORK1 = 1u << 24;
constexpr DWORD A_WORK2 = 1u << 25;
constexpr DWORD A_DEPENDENCY_TEST = 1u << 26;  // reached by the running dependency test

// ---- Animatable ------------------------------------------------------------------------------------
class Animatable : public MaxHeapOperators {
  public:
    Animatable() = default;
    Animatable(const Animatable&) = delete;
    Animatable& operator=(const Animatable&) = delete;
    virtual ~Animatable();

    virtual void DeleteThis();                                        // default: delete this
    virtual void GetClassName(MSTR& s, bool localized = true) const;  // default: empty
    virtual Class_ID ClassID();                                       // default: Class_ID(0, 0)
    virtual SClass_ID SuperClassID() = 0;

    // Sub-animatables (track view tree).
    virtual int NumSubs() { return 0; }
    virtual Animatable* SubAnim(int i);
    virtual MSTR SubAnimName(int i, bool localized = true);

    // Command-panel hand-over.
    virtual void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = NULL);
    virtual void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = NULL);

    virtual int NumParamBlocks() { return 0; }
    virtual IParamBlock2* GetParamBlock(int i);
    virtual IParamBlock2* GetParamBlockByID(BlockID id);

    void SetAFlag(DWORD mask) { aflag_ |= mask; }
    void ClearAFlag(DWORD mask) { aflag_ &= ~mask; }
    BOOL TestAFlag(DWORD mask) const { return (aflag_ & mask) != 0; }

    virtual void* GetInterface(ULONG id);

  private:
    DWORD aflag_ = 0;
};

// ---- ReferenceMaker --------------------------------------------------------------------------------
class ReferenceMaker : public Animatable {
  public:
    ~ReferenceMaker() override;
    SClass_ID SuperClassID() override { return REF_MAKER_CLASS_ID; }

    // The numbered references; a class overrides all three.
    virtual int NumRefs() { return 0; }
    virtual RefTargetHandle GetReference(int i);

    // Sets reference `which` to `newtarg` (NULL clears it). The old target loses this dependent and, with
    // delOld, is deleted (DeleteMe) when that was its last reference and it AutoDeletes. Returns REF_FAIL,
    // changing nothing, when `which` lies outside 0 to NumRefs() - 1 or the new reference would close a
    // loop (`newtarg` is this maker or depends on it).
    RefResult ReplaceReference(int which, RefTargetHandle newtarg, BOOL delOld = TRUE);
    RefResult DeleteReference(int which);  // ReplaceReference(which, NULL, TRUE)
    RefResult DeleteAllRefsFromMe();
    // Makes every maker that references this target reference `newtarg` instead; with delOld this target
    // is then deleted if nothing references it any more. REF_FAIL when any maker refused (a loop); those
    // keep their reference to this target. REF_FAIL for a maker that is not a target.
    RefResult ReplaceMe(RefTargetHandle newtarg, BOOL delOld = TRUE);

    // Called by a target this maker references when it changes; propagate tells whether the message
    // travels on to this maker's own dependents (when it returns anything but REF_STOP).
    virtual RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                       RefMessage message, BOOL propagate) = 0;

    // Deletes this maker the way the host does: a target first tells its dependents
    // REFMSG_TARGET_DELETED (they may drop their references; the host clears any reference left), then
    // every reference from this maker is dropped, then DeleteThis. A second call while the first runs does
    // nothing. A_IS_DELETED is set from then on.
    void DeleteMe();

    // Saving: the host saves parameter blocks itself; a class may add its own chunks. Default: IO_OK.
    virtual IOResult Save(ISave* isave);
    virtual IOResult Load(ILoad* iload);

    // Is `target` this maker itself, or does this maker (or anything it references, transitively)
    // reference it?
    bool DependsOn(const ReferenceTarget* target);

    virtual bool IsRefTarget() const { return false; }

  protected:
    virtual void SetReference(int i, RefTargetHandle rtarg);
    friend class ReferenceTarget;
    friend class RemapDir;

  private:
    // Detaches from every target still held (so no message reaches a maker being destroyed), then deletes
    // those left without dependents.
    void ReleaseHeldRefs();
    // The targets this maker references, one entry per reference (mirrors the targets' dependents), so
    // that the destructor can drop them without calling virtual functions.
    std::vector<ReferenceTarget*> held_;
    bool dying_ = false;  // DeleteMe or the destructor has begun
};

// ---- dependents walk -------------------------------------------------------------------------------
class DependentEnumProc : public MaxHeapOperators {
  public:
    virtual ~DependentEnumProc() = default;
    // Returns DEP_ENUM_CONTINUE, DEP_ENUM_HALT (end the walk) or DEP_ENUM_SKIP (not this one's dependents).
    virtual int proc(ReferenceMaker* rmaker) = 0;
};

// ---- ReferenceTarget -------------------------------------------------------------------------------
class ReferenceTarget : public ReferenceMaker {
  public:
    ~ReferenceTarget() override;
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    bool IsRefTarget() const override { return true; }

    // Sends `message` to each dependent maker once (however many references it holds to this target),
    // passing hTarg, or this target when hTarg is NULL, and a copy of partID per maker. With sclass other
    // than 0xFFFFFFFF only makers of that super class are told. A maker that is a target and does not
    // answer REF_STOP passes the message on to its own dependents (as their target, to every class) when
    // propagate is set. Dependents may drop their references while being told.
    RefResult NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message,
                               SClass_ID sclass = 0xFFFFFFFF, BOOL propagate = TRUE,
                               RefTargetHandle hTarg = NULL);

    // The dependency test: does this target depend on some other target T? BeginDependencyTest clears
    // this target's mark; T then sends REFMSG_TEST_DEPENDENCY (NotifyDependents), which the host answers
    // itself: it marks every dependent of T that is a target (transitively when propagate is set; sclass
    // filters the direct dependents, as for other messages) and asks no maker. EndDependencyTest tells
    // whether this target was marked, and clears the mark.
    void BeginDependencyTest() { ClearAFlag(A_DEPENDENCY_TEST); }
    BOOL EndDependencyTest() {
        const BOOL reached = TestAFlag(A_DEPENDENCY_TEST);
        ClearAFlag(A_DEPENDENCY_TEST);
        return reached;
    }

    // Walks the makers that depend on this target (not the target itself), transitively, each once,
    // breadth first; returns TRUE when proc halted the walk. DEP_ENUM_SKIP leaves out that maker's own
    // dependents (unless another path reaches them).
    virtual int DoEnumDependents(DependentEnumProc* dep);
    int EnumDependents(DependentEnumProc* dep) { return DoEnumDependents(dep); }

    // Makers that reference this target directly (each once).
    std::vector<ReferenceMaker*> Dependents() const;
    int NumDependents() const;
    bool HasDependents() const { return NumDependents() > 0; }

    // Default: throws UnsupportedHostCall naming the class, since a target that does not implement Clone
    // cannot be copied (returning NULL would leave the caller with an empty reference).
    virtual RefTargetHandle Clone(RemapDir& remap);
    // Copies what the host keeps for every target from `from` to `to`. This host keeps nothing beyond the
    // class's own data (flags describe the original's state and are not copied), so it does nothing.
    virtual void BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap);

    // Whether dropping the last reference deletes this target (nodes answer false: the scene keeps them).
    virtual bool AutoDelete() const { return true; }

  private:
    friend class ReferenceMaker;
    void AddDependent(ReferenceMaker* maker);
    bool RemoveDependent(ReferenceMaker* maker);  // one entry; false when there was none
    bool IsDependent(const ReferenceMaker* maker) const;
    // Deletes this target (DeleteMe) when nothing references it and it AutoDeletes.
    void AutoDeleteIfUnreferenced();
    // Makes every maker still referencing this target drop those references (no messages, nothing deleted).
    void ClearRefsToMe();
    // The host's answer to REFMSG_TEST_DEPENDENCY (see BeginDependencyTest).
    void MarkDependents(SClass_ID sclass, BOOL propagate);

    std::vector<ReferenceMaker*> dependents_;  // one entry per reference held
    // While this target notifies, a deletion asked of it waits until the outermost notification ends, so
    // that its dependents list stays alive while being walked.
    int notifying_ = 0;
    enum class PendingDelete { kNone, kIfUnreferenced, kAlways } pendingDelete_ = PendingDelete::kNone;
};

// ---- cloning ---------------------------------------------------------------------------------------
// Clones a reference hierarchy once per original: a target reached twice is cloned once.
class RemapDir : public MaxHeapOperators {
  public:
    virtual ~RemapDir() = default;
    // NULL for NULL; the clone already made of `oldTarg` in this RemapDir; else oldTarg->Clone(*this),
    // recorded.
    virtual RefTargetHandle CloneRef(RefTargetHandle oldTarg);
    // The clone recorded for `from`, or NULL.
    virtual RefTargetHandle FindMapping(RefTargetHandle from);
    virtual void AddEntry(RefTargetHandle hfrom, RefTargetHandle hto);

  private:
    std::unordered_map<RefTargetHandle, RefTargetHandle> map_;
};

// Clones `target` and everything it references through a fresh RemapDir.
RefTargetHandle CloneRefHierarchy(RefTargetHandle target);
