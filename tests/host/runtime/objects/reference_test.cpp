/*
 * Exercises the reference graph. Makers store targets in numbered slots, each target keeps one
 * dependent entry per maker, and messages travel from a target up through its dependents. Thing is
 * the working fixture: it keeps its slots in a vector, records every notification in told, reacts
 * through switches such as answer, partOut, dropOnDelete, dropOnChange and onNotify, and adds its
 * name to Deleted() when destroyed. That lets tests assert which targets the host deleted and in
 * what order. Holder is a maker that nothing can reference, and Plain keeps every default. SetUp
 * clears the deletion log, and tests that run several scenarios clear it again between them.
 */
#include "sdk/reference.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Names of the fixture objects destroyed, in order.
std::vector<std::string>& Deleted() {
    // A function-local static keeps one log for the whole run. Each test clears it, through SetUp
    // or directly, before reading it.
    static std::vector<std::string> log;
    return log;
}

// One NotifyRefChanged call as Thing received it. part is the value sent, recorded before partOut
// replaces it.
struct Told {
    RefMessage message;
    ReferenceTarget* target;
    PartID part;
};

// A target with a number of reference slots that records what it is told.
class Thing : public ReferenceTarget {
  public:
    // numRefs sets the number of slots, all starting empty. sclass lets a Thing report itself as a
    // node, so the class filter of NotifyDependents can be tested.
    explicit Thing(std::string n, int numRefs = 2, SClass_ID sclass = GEOMOBJECT_CLASS_ID)
        : name(std::move(n)), refs_(static_cast<std::size_t>(numRefs), nullptr), sclass_(sclass) {}
    ~Thing() override { Deleted().push_back(name); }

    SClass_ID SuperClassID() override { return sclass_; }
    void GetClassName(MSTR& s, bool) const override { s = L"Thing"; }
    int NumRefs() override { return static_cast<int>(refs_.size()); }
    // at() throws std::out_of_range for an index outside the slots rather than reading past the
    // vector.
    RefTargetHandle GetReference(int i) override { return refs_.at(static_cast<std::size_t>(i)); }
    bool AutoDelete() const override { return autoDelete; }

    RefResult NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                               BOOL) override {
        told.push_back({message, hTarget, partID});
        // Overwriting partID changes what this maker passes on to its own dependents. Other makers
        // of the same target still get the original part.
        if (partOut) partID = *partOut;
        // Drops every slot that holds the sender through DeleteReference, so the host unregisters
        // this maker and may delete the target.
        if ((message == REFMSG_TARGET_DELETED && dropOnDelete) ||
            (message == REFMSG_CHANGE && dropOnChange)) {
            for (int i = 0; i < NumRefs(); ++i) {
                if (GetReference(i) == hTarget) DeleteReference(i);
            }
        }
        if (onNotify) onNotify();
        // Returning REF_STOP keeps the message from going past this maker.
        return answer;
    }

    // Each slot is copied through remap.CloneRef, so a target reached along two paths is cloned
    // once. The counter goes up on the object being cloned, and the apostrophe marks copies by
    // name.
    RefTargetHandle Clone(RemapDir& remap) override {
        auto* c = new Thing(name + "'", NumRefs(), sclass_);
        for (int i = 0; i < NumRefs(); ++i) c->ReplaceReference(i, remap.CloneRef(GetReference(i)));
        BaseClone(this, c, remap);
        ++clones;
        return c;
    }

    std::vector<RefMessage> Messages() const {
        std::vector<RefMessage> out;
        for (const Told& t : told) out.push_back(t.message);
        return out;
    }

    std::string name;
    std::vector<Told> told;
    RefResult answer = REF_SUCCEED;
    std::optional<PartID> partOut;
    bool dropOnDelete = true;
    bool dropOnChange = false;
    // When false, the host leaves the target alive after its last reference goes, so the test must
    // delete it.
    bool autoDelete = true;
    // Runs after recording and any dropping, which lets a test change the graph in the middle of a
    // message.
    std::function<void()> onNotify;
    int clones = 0;

  protected:
    // ReplaceReference relies on this to store the pointer. Registration and loop checks are left
    // to ReplaceReference.
    void SetReference(int i, RefTargetHandle rtarg) override {
        refs_.at(static_cast<std::size_t>(i)) = rtarg;
    }

  private:
    std::vector<ReferenceTarget*> refs_;
    SClass_ID sclass_;
};

// A maker that nothing can reference.
class Holder : public ReferenceMaker {
  public:
    // Can only sit at the top of a chain. It records just the kinds of messages it is told.
    explicit Holder(int numRefs) : refs_(static_cast<std::size_t>(numRefs), nullptr) {}
    int NumRefs() override { return static_cast<int>(refs_.size()); }
    RefTargetHandle GetReference(int i) override { return refs_.at(static_cast<std::size_t>(i)); }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage message, BOOL) override {
        messages.push_back(message);
        return REF_SUCCEED;
    }
    std::vector<RefMessage> messages;

  protected:
    void SetReference(int i, RefTargetHandle rtarg) override {
        refs_.at(static_cast<std::size_t>(i)) = rtarg;
    }

  private:
    std::vector<ReferenceTarget*> refs_;
};

// A target relying on every default.
class Plain : public ReferenceTarget {
  public:
    // Answers REF_DONTCARE and overrides nothing else but the destructor, so base defaults,
    // including a missing Clone, show through.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_DONTCARE;
    }
    ~Plain() override { Deleted().push_back("plain"); }
};

class ReferenceTest : public ::testing::Test {
  protected:
    void SetUp() override { Deleted().clear(); }
};

// Every maker passed in must be a Thing.
std::vector<std::string> Names(const std::vector<ReferenceMaker*>& makers) {
    std::vector<std::string> out;
    for (ReferenceMaker* m : makers) out.push_back(static_cast<Thing*>(m)->name);
    return out;
}

TEST_F(ReferenceTest, AnimatableDefaults) {
    auto* p = new Plain;
    MSTR name(L"x");
    // The default overwrites the "x" with an empty name.
    p->GetClassName(name);
    EXPECT_TRUE(name == L"");
    EXPECT_EQ(p->ClassID(), Class_ID(0, 0));
    EXPECT_EQ(p->SuperClassID(), REF_TARGET_CLASS_ID);
    EXPECT_EQ(p->SubAnim(0), nullptr);
    EXPECT_EQ(p->GetParamBlock(0), nullptr);
    EXPECT_EQ(p->GetParamBlockByID(0), nullptr);
    EXPECT_EQ(p->GetInterface(1), nullptr);
    EXPECT_EQ(p->Save(nullptr), IO_OK);
    EXPECT_EQ(p->Load(nullptr), IO_OK);
    p->BeginEditParams(nullptr, 0);
    p->EndEditParams(nullptr, 0);
    EXPECT_EQ(Holder(0).SuperClassID(), REF_MAKER_CLASS_ID);
    // DeleteThis destroys the object at once; its destructor logs "plain".
    p->DeleteThis();
    EXPECT_THAT(Deleted(), ElementsAre("plain"));
}

TEST_F(ReferenceTest, ReplaceReferenceRegistersAndRefusesBadSlots) {
    Holder h(2);
    auto* t = new Thing("t");
    EXPECT_EQ(h.ReplaceReference(0, t), REF_SUCCEED);
    EXPECT_EQ(h.GetReference(0), t);
    EXPECT_EQ(t->Dependents(), std::vector<ReferenceMaker*>{&h});
    // With 2 slots, both -1 and 2 are out of range. The call fails and u gets no dependent, so the
    // test deletes u itself.
    for (int bad : {-1, 2}) {
        auto* u = new Thing("u");
        EXPECT_EQ(h.ReplaceReference(bad, u), REF_FAIL) << bad;
        EXPECT_FALSE(u->HasDependents());
        delete u;
    }
    // Failed calls leave both slots as they were.
    EXPECT_EQ(h.GetReference(0), t);
    EXPECT_EQ(h.GetReference(1), nullptr);

    // A class that declares a reference but cannot store it fails loudly and registers nothing.
    class NoStore : public Plain {
        int NumRefs() override { return 1; }
    } noStore;
    EXPECT_THROW(noStore.ReplaceReference(0, t), UnsupportedHostCall);
    // h, set up at the start, remains t's only dependent.
    EXPECT_EQ(t->NumDependents(), 1);
}

// Each case builds a chain of things a0 -> a1 -> ... (a[i] referencing a[i+1] in slot 0) and then asks
// maker `from` to reference `to` in slot 1, which would close a loop.
TEST_F(ReferenceTest, LoopsAreRefusedAndChangeNothing) {
    // chain is the number of things, from is the maker asked and to is the target it would take.
    // Trace for "into the middle": a0 -> a1 -> a2 -> a3, and a3 taking a1 would let a1 reach
    // itself through a2 and a3.
    struct Case {
        const char* what;
        int chain;
        int from;
        int to;
    };
    const Case cases[] = {
        {"self", 1, 0, 0}, {"two-step", 2, 1, 0}, {"through a chain", 4, 3, 0}, {"into the middle", 4, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deleted().clear();
        Holder top(1);
        std::vector<Thing*> a;
        for (int i = 0; i < c.chain; ++i)
            a.push_back(new Thing(std::string(1, 'a').append(std::to_string(i))));
        top.ReplaceReference(0, a[0]);
        for (int i = 0; i + 1 < c.chain; ++i) ASSERT_EQ(a[i]->ReplaceReference(0, a[i + 1]), REF_SUCCEED);
        // Slot 1 is filled first, so the test can see that a refused replace keeps the old target
        // and does not delete it.
        auto* kept = new Thing("kept");
        a[c.from]->ReplaceReference(1, kept);

        EXPECT_EQ(a[c.from]->ReplaceReference(1, a[c.to]), REF_FAIL);
        EXPECT_EQ(a[c.from]->GetReference(1), kept);
        EXPECT_EQ(kept->Dependents(), std::vector<ReferenceMaker*>{a[c.from]});
        // a[to] keeps its single maker: top for a0, a[to-1] otherwise.
        EXPECT_EQ(a[c.to]->NumDependents(), 1);
        // DependsOn follows references downward. The self case expects a target to count as
        // depending on itself.
        EXPECT_TRUE(a[c.to]->DependsOn(a[c.from]));
        EXPECT_FALSE(kept->DependsOn(a[c.from]));
        EXPECT_THAT(Deleted(), IsEmpty());
    }
}

TEST_F(ReferenceTest, SameTargetTwiceIsOneDependentDeletedAfterBothRefsGo) {
    Holder h(2);
    auto* t = new Thing("t");
    h.ReplaceReference(0, t);
    h.ReplaceReference(1, t);
    // Two slots holding one target give a single dependent entry.
    EXPECT_EQ(t->NumDependents(), 1);

    auto* m = new Thing("m");
    m->ReplaceReference(0, t);
    m->ReplaceReference(1, t);
    t->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
    // m holds t twice but is told once.
    EXPECT_EQ(m->told.size(), 1u);
    EXPECT_THAT(h.messages, ElementsAre(REFMSG_CHANGE));

    // Only m goes; h still holds t.
    m->DeleteMe();
    EXPECT_THAT(Deleted(), ElementsAre("m"));
    h.DeleteReference(0);
    // Slot 1 still holds t, so clearing slot 0 deletes nothing.
    EXPECT_THAT(Deleted(), ElementsAre("m"));
    EXPECT_EQ(t->NumDependents(), 1);
    h.DeleteReference(1);
    // Only releasing the last slot deletes t.
    EXPECT_THAT(Deleted(), ElementsAre("m", "t"));
}

TEST_F(ReferenceTest, UnreferencedTargetsAreDeletedUnlessTheyOptOut) {
    Holder h(1);
    auto* a = new Thing("a");
    auto* b = new Thing("b");
    auto* leaf = new Thing("leaf");
    a->ReplaceReference(0, leaf);
    h.ReplaceReference(0, a);
    h.ReplaceReference(0, b);  // a goes, and first the leaf only a referenced
    // leaf is logged before a, since a's references are released before its own destructor logs.
    EXPECT_THAT(Deleted(), ElementsAre("leaf", "a"));

    auto* kept = new Thing("kept");
    h.ReplaceReference(0, kept);
    h.ReplaceReference(0, nullptr, FALSE);  // b was replaced with delOld: gone; kept was not
    EXPECT_THAT(Deleted(), ElementsAre("leaf", "a", "b"));
    // kept now has no maker yet survives, so the test frees it.
    EXPECT_FALSE(kept->HasDependents());

    auto* node = new Thing("node");
    node->autoDelete = false;
    h.ReplaceReference(0, node);
    // With autoDelete off, losing its last reference leaves node alive.
    h.DeleteReference(0);
    EXPECT_THAT(Deleted(), ElementsAre("leaf", "a", "b"));
    delete node;
    delete kept;
}

TEST_F(ReferenceTest, MessagesTravelUpUntilStopped) {
    // pb <- obj <- node <- top, and pb <- side
    auto* pb = new Thing("pb");
    auto* obj = new Thing("obj");
    auto* node = new Thing("node", 1, BASENODE_CLASS_ID);
    auto* top = new Thing("top");
    auto* side = new Thing("side");
    obj->ReplaceReference(0, pb);
    side->ReplaceReference(0, pb);
    node->ReplaceReference(0, obj);
    top->ReplaceReference(0, node);
    auto clear = [&] {
        for (Thing* t : {obj, node, top, side}) t->told.clear();
    };

    // Each dependent is told with its immediate sender as the target, not pb.
    pb->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
    ASSERT_EQ(node->told.size(), 1u);
    EXPECT_EQ(obj->told[0].target, pb);
    EXPECT_EQ(node->told[0].target, obj);
    EXPECT_EQ(top->told[0].target, node);
    // side, pb's second dependent, is told as well.
    EXPECT_EQ(side->told.size(), 1u);

    clear();
    // obj's REF_STOP keeps the message from node and top.
    obj->answer = REF_STOP;
    pb->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
    EXPECT_EQ(obj->told.size(), 1u);
    EXPECT_THAT(node->told, IsEmpty());

    clear();
    obj->answer = REF_SUCCEED;
    // With propagation off, only pb's direct dependents hear it.
    pb->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE, 0xFFFFFFFF, FALSE);
    EXPECT_EQ(obj->told.size(), 1u);
    EXPECT_THAT(node->told, IsEmpty());

    // The class filter picks the direct dependents; what they pass on reaches every class.
    clear();
    obj->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE, BASENODE_CLASS_ID);
    EXPECT_EQ(node->told.size(), 1u);
    EXPECT_EQ(top->told.size(), 1u);
    clear();
    // pb's direct dependents, obj and side, are not nodes, so nobody is told.
    pb->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE, BASENODE_CLASS_ID);
    EXPECT_THAT(obj->told, IsEmpty());
    EXPECT_THAT(node->told, IsEmpty());

    // Each dependent gets its own copy of the part; a changed part travels on from the one that changed it.
    clear();
    obj->partOut = PART_TM;
    // hint has no slots. Passed last, it is named as the target to the direct dependents only;
    // node, one hop further, still sees obj.
    auto* hint = new Thing("hint", 0);
    pb->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE, 0xFFFFFFFF, TRUE, hint);
    EXPECT_EQ(obj->told[0].part, PART_GEOM);
    EXPECT_EQ(obj->told[0].target, hint);
    EXPECT_EQ(side->told[0].part, PART_GEOM);
    EXPECT_EQ(node->told[0].part, PART_TM);
    EXPECT_EQ(node->told[0].target, obj);
    delete hint;

    // Deleting top brings down node and then obj. pb survives through side until side is deleted.
    // The expected order shows each target logged after those it released.
    top->DeleteMe();
    side->DeleteMe();
    EXPECT_THAT(Deleted(), ElementsAre("hint", "obj", "node", "top", "pb", "side"));
}

TEST_F(ReferenceTest, TheDependencyTestMarksWhatDependsOnTheSenderAndAsksNoMaker) {
    // pb <- obj <- node <- top (which stops every message), and pb <- side; other stands apart.
    auto* pb = new Thing("pb");
    auto* obj = new Thing("obj");
    auto* node = new Thing("node", 1, BASENODE_CLASS_ID);
    auto* top = new Thing("top");
    auto* side = new Thing("side");
    auto* other = new Thing("other");
    obj->ReplaceReference(0, pb);
    side->ReplaceReference(0, pb);
    node->ReplaceReference(0, obj);
    top->ReplaceReference(0, node);
    node->answer = REF_STOP;
    const std::vector<Thing*> all = {pb, obj, node, top, side, other};
    // Clears every mark, sends the test message, then collects the names of the things left
    // marked.
    auto run = [&](ReferenceTarget* from, BOOL propagate, SClass_ID sclass) {
        for (Thing* t : all) t->BeginDependencyTest();
        from->NotifyDependents(FOREVER, 0, REFMSG_TEST_DEPENDENCY, sclass, propagate);
        std::vector<std::string> reached;
        for (Thing* t : all) {
            if (t->EndDependencyTest()) reached.push_back(t->name);
        }
        return reached;
    };
    // node's REF_STOP does not stop the test, because no maker is asked (told stays empty), so top
    // is marked. Neither the sender pb nor other is marked.
    EXPECT_THAT(run(pb, TRUE, 0xFFFFFFFF), ElementsAre("obj", "node", "top", "side"));
    EXPECT_THAT(run(pb, FALSE, 0xFFFFFFFF), ElementsAre("obj", "side"));
    // The filter picks node among obj's dependents, and propagation still carries the mark on to
    // top.
    EXPECT_THAT(run(obj, TRUE, BASENODE_CLASS_ID), ElementsAre("node", "top"));
    EXPECT_THAT(run(top, TRUE, 0xFFFFFFFF), IsEmpty());
    for (Thing* t : all) EXPECT_THAT(t->told, IsEmpty());
    // The mark does not outlive the test.
    EXPECT_FALSE(obj->TestAFlag(A_DEPENDENCY_TEST));
    top->DeleteMe();
    side->DeleteMe();
    other->DeleteMe();
}

TEST_F(ReferenceTest, DeletingATargetTellsItsDependentsAndClearsTheirSlots) {
    auto* t = new Thing("t");
    auto* below = new Thing("below");
    t->ReplaceReference(0, below);
    auto* reacts = new Thing("reacts");
    auto* ignores = new Thing("ignores");
    // ignores keeps its slot itself, yet the host still clears that slot when t goes.
    ignores->dropOnDelete = false;
    auto* above = new Thing("above");
    reacts->ReplaceReference(0, t);
    ignores->ReplaceReference(1, t);
    above->ReplaceReference(0, reacts);

    t->DeleteMe();
    // below, referenced only by t, goes before t.
    EXPECT_THAT(Deleted(), ElementsAre("below", "t"));
    EXPECT_EQ(reacts->GetReference(0), nullptr);
    EXPECT_EQ(ignores->GetReference(1), nullptr);
    ASSERT_EQ(reacts->told.size(), 1u);
    EXPECT_EQ(reacts->told[0].message, REFMSG_TARGET_DELETED);
    EXPECT_EQ(reacts->told[0].target, t);
    EXPECT_THAT(ignores->Messages(), ElementsAre(REFMSG_TARGET_DELETED));
    // above hears nothing.
    EXPECT_THAT(above->told, IsEmpty());  // the message names the deleted target only to its own makers

    above->DeleteMe();
    ignores->DeleteMe();
}

TEST_F(ReferenceTest, DestroyingAMakerDropsWhatItHeldOnce) {
    {
        Holder h(3);
        auto* t = new Thing("t");
        auto* shared = new Thing("shared");
        auto* other = new Thing("other");
        h.ReplaceReference(0, t);
        h.ReplaceReference(1, t);
        h.ReplaceReference(2, shared);
        other->ReplaceReference(0, shared);
        t->ReplaceReference(0, other);  // dropping t drops other's only reference, and so shared's last
    }
    // Each of the three goes once, although h held t in two slots.
    EXPECT_THAT(Deleted(), ElementsAre("shared", "other", "t"));

    // A target deleted behind its makers' backs does not leave them pointing at it.
    Deleted().clear();
    Holder h(1);
    auto* t = new Thing("t");
    h.ReplaceReference(0, t);
    // A plain delete. The host clears h's slot without sending h a message.
    delete t;
    EXPECT_EQ(h.GetReference(0), nullptr);
    EXPECT_THAT(h.messages, IsEmpty());
}

TEST_F(ReferenceTest, MakersMayDropReferencesWhileBeingTold) {
    auto* t = new Thing("t");
    auto* first = new Thing("first");
    auto* second = new Thing("second");
    first->ReplaceReference(0, t);
    second->ReplaceReference(0, t);
    first->dropOnChange = true;

    // first drops its reference mid-message. second is still told, and t survives through second.
    t->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
    EXPECT_EQ(first->GetReference(0), nullptr);
    EXPECT_EQ(second->told.size(), 1u);
    EXPECT_THAT(Deleted(), IsEmpty());

    // The last reference dropped during the message: the target goes once every dependent was told.
    first->ReplaceReference(0, t);
    second->dropOnChange = true;
    // Both drop their reference this time. t goes only after the notification is done, with second
    // told a second time.
    t->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
    EXPECT_THAT(Deleted(), ElementsAre("t"));
    EXPECT_EQ(second->told.size(), 2u);

    // A dependent deleted by an earlier one is not told.
    Deleted().clear();
    auto* u = new Thing("u");
    first->ReplaceReference(0, u);
    second->ReplaceReference(0, u);
    first->dropOnChange = second->dropOnChange = false;
    first->onNotify = [&] { second->DeleteMe(); };
    u->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
    // Only second goes; first still holds u.
    EXPECT_THAT(Deleted(), ElementsAre("second"));
    first->DeleteMe();
    // Deleting first drops u's last reference, so u is logged before first.
    EXPECT_THAT(Deleted(), ElementsAre("second", "u", "first"));
}

TEST_F(ReferenceTest, ReplaceMeMovesEveryMaker) {
    auto* old = new Thing("old");
    auto* fresh = new Thing("fresh");
    auto* a = new Thing("a");
    auto* b = new Thing("b");
    a->ReplaceReference(0, old);
    a->ReplaceReference(1, old);
    b->ReplaceReference(0, old);
    // Every slot of every maker moves to fresh, both of a's included, and old is deleted.
    EXPECT_EQ(old->ReplaceMe(fresh), REF_SUCCEED);
    EXPECT_EQ(a->GetReference(0), fresh);
    EXPECT_EQ(a->GetReference(1), fresh);
    EXPECT_EQ(b->GetReference(0), fresh);
    EXPECT_THAT(Deleted(), ElementsAre("old"));

    // A maker the new target depends on keeps the old one, which therefore stays.
    auto* old2 = new Thing("old2");
    auto* c = new Thing("c");
    c->ReplaceReference(0, old2);
    b->ReplaceReference(1, old2);
    auto* above_c = new Thing("above_c");
    above_c->ReplaceReference(0, c);
    // Trace: above_c -> c -> old2. If c took above_c, the references would form a loop, so c keeps
    // old2 and old2 stays alive. b's slot still moves, and the call reports REF_FAIL.
    EXPECT_EQ(old2->ReplaceMe(above_c), REF_FAIL);
    EXPECT_EQ(b->GetReference(1), above_c);
    EXPECT_EQ(c->GetReference(0), old2);
    EXPECT_THAT(Deleted(), ElementsAre("old"));

    for (Thing* t : {a, b}) t->DeleteMe();
    // a and b take everything else with them. The order among the cascade is not pinned, hence the
    // unordered match.
    EXPECT_THAT(Deleted(), UnorderedElementsAre("old", "a", "b", "fresh", "above_c", "c", "old2"));
}

class Walk : public DependentEnumProc {
  public:
    // Visits everything by default. Tests swap in an answer to halt at a maker or skip its
    // dependents.
    std::function<int(Thing*)> answer = [](Thing*) { return DEP_ENUM_CONTINUE; };
    std::vector<std::string> seen;
    int proc(ReferenceMaker* rmaker) override {
        auto* t = static_cast<Thing*>(rmaker);
        seen.push_back(t->name);
        return answer(t);
    }
};

// base <- left, right; left, right <- top (twice each); top <- apex
TEST_F(ReferenceTest, DependentsWalkVisitsEachOnce) {
    auto* base = new Thing("base");
    auto* left = new Thing("left");
    auto* right = new Thing("right");
    auto* top = new Thing("top", 4);
    auto* apex = new Thing("apex");
    left->ReplaceReference(0, base);
    right->ReplaceReference(0, base);
    top->ReplaceReference(0, left);
    top->ReplaceReference(1, right);
    top->ReplaceReference(2, left);
    top->ReplaceReference(3, right);
    apex->ReplaceReference(0, top);
    // top holds left twice but is listed once.
    EXPECT_THAT(Names(left->Dependents()), ElementsAre("top"));

    Walk all;
    // Returns false when the walk is not halted. The starting target is not visited, and top is
    // visited once although it holds four slots.
    EXPECT_FALSE(base->DoEnumDependents(&all));
    EXPECT_THAT(all.seen, ElementsAre("left", "right", "top", "apex"));

    Walk halt;
    halt.answer = [](Thing*) { return DEP_ENUM_HALT; };
    // A halt stops after the first maker, and EnumDependents then returns true.
    EXPECT_TRUE(base->EnumDependents(&halt));
    EXPECT_THAT(halt.seen, ElementsAre("left"));

    Walk skipLeft;
    skipLeft.answer = [](Thing* t) { return t->name == "left" ? DEP_ENUM_SKIP : DEP_ENUM_CONTINUE; };
    // Skipping left does not hide top, which is still reached through right.
    base->DoEnumDependents(&skipLeft);
    EXPECT_THAT(skipLeft.seen, ElementsAre("left", "right", "top", "apex"));

    Walk skipBoth;
    skipBoth.answer = [](Thing*) { return DEP_ENUM_SKIP; };
    // With both skipped, top and apex are never reached.
    base->DoEnumDependents(&skipBoth);
    EXPECT_THAT(skipBoth.seen, ElementsAre("left", "right"));

    Walk none;
    EXPECT_FALSE(apex->DoEnumDependents(&none));
    EXPECT_THAT(none.seen, IsEmpty());
    apex->DeleteMe();
    // Deleting apex brings down all five things.
    EXPECT_EQ(Deleted().size(), 5u);
}

TEST_F(ReferenceTest, CloningCopiesASharedTargetOnce) {
    auto* top = new Thing("top");
    auto* a = new Thing("a");
    auto* b = new Thing("b");
    auto* shared = new Thing("shared");
    top->ReplaceReference(0, a);
    top->ReplaceReference(1, b);
    a->ReplaceReference(0, shared);
    b->ReplaceReference(1, shared);

    auto* copy = static_cast<Thing*>(CloneRefHierarchy(top));
    ASSERT_NE(copy, nullptr);
    auto* ca = static_cast<Thing*>(copy->GetReference(0));
    auto* cb = static_cast<Thing*>(copy->GetReference(1));
    EXPECT_EQ(ca->name, "a'");
    EXPECT_EQ(cb->name, "b'");
    // shared is cloned once, and both copies point at that one clone.
    EXPECT_EQ(ca->GetReference(0), cb->GetReference(1));
    EXPECT_NE(ca->GetReference(0), shared);
    EXPECT_EQ(shared->clones, 1);
    // The originals keep exactly their two makers, a and b; the copies do not take them on.
    EXPECT_EQ(shared->NumDependents(), 2);

    RemapDir remap;
    // A null clones to null. Asking again for the same source returns the same clone, which
    // FindMapping also finds.
    EXPECT_EQ(remap.CloneRef(nullptr), nullptr);
    RefTargetHandle once = remap.CloneRef(shared);
    EXPECT_EQ(remap.CloneRef(shared), once);
    EXPECT_EQ(remap.FindMapping(shared), once);
    // once has no makers, so a plain delete frees it.
    delete once;

    copy->DeleteMe();
    top->DeleteMe();
    // 9 = 4 originals + 4 copies + once.
    EXPECT_EQ(Deleted().size(), 9u);
}

// Plain has no Clone, so cloning throws UnsupportedHostCall. The message must name the class and
// the call.
TEST_F(ReferenceTest, CloneOfAClassWithoutItFailsNamingTheClass) {
    class Named : public Plain {
        void GetClassName(MSTR& s, bool) const override { s = L"Drift Fence"; }
    } target;
    try {
        CloneRefHierarchy(&target);
        // Reached only if nothing was thrown.
        FAIL() << "no exception";
    } catch (const UnsupportedHostCall& e) {
        EXPECT_NE(e.GetMessage().find(L"Drift Fence"), std::wstring::npos);
        EXPECT_NE(e.GetMessage().find(L"Clone"), std::wstring::npos);
    }
}

}  // namespace
