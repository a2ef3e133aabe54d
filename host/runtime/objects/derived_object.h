// The runtime's derived object (a node's modifier stack) and the Modify panel.
//
// A node that gets its first modifier (AddModifier) comes to reference a new derived object on its old
// object; when its last modifier goes (RemoveModifier) it references the base object again and the derived
// object is freed. Evaluation and ownership: see IDerivedObject in sdk/object.h.
//
// The Modify panel shows one modifier at a time: opening it for a modifier closes the one shown before
// (EndEditParams with the new one as `next`), then calls the new one's BeginEditParams (with the old one as
// `prev`), both with the host interface.
#pragma once

#include <memory>
#include <vector>

#include "sdk/object.h"
#include "sdk/scene.h"

namespace standin {

class DerivedObject : public IDerivedObject {
  public:
    explicit DerivedObject(Object* base);
    ~DerivedObject() override;
    DerivedObject(const DerivedObject&) = delete;
    DerivedObject& operator=(const DerivedObject&) = delete;

    // ---- IDerivedObject
    void AddModifier(Modifier* mod, ModContext* mc = NULL, int before = 0) override;
    void DeleteModifier(int index = 0) override;
    int NumModifiers() override { return static_cast<int>(mods_.size()); }
    Modifier* GetModifier(int index) override;
    ModContext* GetModContext(int index) override;
    void ReferenceObject(Object* pob) override;
    Object* GetObjRef() override { return base_; }

    // ---- Object
    void GetClassName(MSTR& s, bool localized = true) const override;
    CreateMouseCallBack* GetCreateMouseCallBack() override { return NULL; }
    // The cached result while it holds t (or, under an EvaluationHold, was made at t in it); else the stack
    // runs from the base up. A modifier that sends REFMSG_CHANGE (from itself or propagated through it)
    // while the stack runs gets one more pass right away, so that its change is not lost; when it asks
    // again in that pass, the result is kept but valid for no time (the next Eval runs the stack again). At
    // most two passes per call.
    ObjectState Eval(TimeValue t) override;
    // The validity of the last result (evaluating first when it does not hold t).
    Interval ObjectValidity(TimeValue t) override;
    int IntersectRay(TimeValue t, Ray& r, float& at, Point3& norm) override;  // FALSE
    Object* FindBaseObject() override { return base_ ? base_->FindBaseObject() : this; }
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override;
    // A REFMSG_CHANGE from the base, a modifier or anything below them drops the cached result (held or
    // not).
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;

    // ---- references: 0 the base object, 1 + i modifier i
    int NumRefs() override { return 1 + NumModifiers(); }
    RefTargetHandle GetReference(int i) override;
    int NumSubs() override { return NumRefs(); }
    Animatable* SubAnim(int i) override { return GetReference(i); }

    // ---- the runtime's own
    long EvalCount() const { return evalCount_; }  // passes of the stack
    long Reruns() const { return reruns_; }        // second passes asked for by a modifier
    // The node that references this object (the first one found), or NULL.
    INode* FindNode();

  protected:
    void SetReference(int i, RefTargetHandle rtarg) override;

  private:
    void DropResult();
    // The result, if any, is kept but no longer used: valid for no time and held in no hold.
    void MarkStale();
    ObjectState RunStack(TimeValue t);
    bool HeldAt(TimeValue t) const;

    Object* base_ = nullptr;
    std::vector<Modifier*> mods_;  // index 0: top of the stack
    std::vector<std::unique_ptr<ModContext>> contexts_;
    Object* result_ = nullptr;  // the last result
    bool ownsResult_ = false;   // whether result_ is a pipeline object this derived object frees
    Interval resultValid_ = NEVER;
    bool evaluating_ = false;
    bool changedWhileRunning_ = false;
    bool heardWhileRunning_ = false;  // any REFMSG_CHANGE while the stack ran, from whatever sent it
    long heldIn_ = 0;                 // the EvaluationHold the result is held in (0: none)
    TimeValue heldAt_ = 0;
    long evalCount_ = 0;
    long reruns_ = 0;
};

// A pass over the scene at one time that only evaluates and draws (the outputs of one time, say), so that
// each stack runs once in it rather than once per request. A stack's result that is valid for no time
// (a modifier whose LocalValidity is NEVER runs at every evaluation) is kept while the hold lives, for the
// time it was made at, until a REFMSG_CHANGE reaches the stack; a result whose evaluation heard a change
// is not kept. Nothing else about evaluation changes. Open one only where the scene is not edited while it
// lives: what the stack reads without a reference (its node's transform, say) is not watched. Host
// thread only; holds may nest, and what they held is dropped when the outermost one ends.
class EvaluationHold {
  public:
    EvaluationHold();
    ~EvaluationHold();
    EvaluationHold(const EvaluationHold&) = delete;
    EvaluationHold& operator=(const EvaluationHold&) = delete;
};

// Puts `mod` on top of the node's stack (making the node's derived object on first use). Throws
// MaxSDK::Util::RunTimeException for a NULL node or modifier, a node without an object, or when the
// modifier depends on the node (the reference would close a loop).
void AddModifier(INode* node, Modifier* mod, ModContext* mc = NULL);
// Takes `mod` off the node's stack (closing the Modify panel first when it shows it); the modifier is
// deleted when nothing else references it. False when it is not on that node's stack.
bool RemoveModifier(INode* node, Modifier* mod);
// The node's derived object, or NULL when it has no modifier stack.
DerivedObject* GetDerivedObject(INode* node);

// Shows `mod` (a modifier on `node`'s stack) in the Modify panel; throws MaxSDK::Util::RunTimeException
// when it is not on that stack. Showing the modifier already shown does nothing.
void OpenModifyPanel(INode* node, Modifier* mod);
// Closes the panel (EndEditParams with NULL as `next`); nothing when it is closed.
void CloseModifyPanel();
// The modifier the Modify panel shows, or NULL.
Modifier* EditedModifier();
// Forgets the panel without calling the modifier (for a scene reset, when the modifier may be gone).
void ForgetModifyPanel();

}  // namespace standin
