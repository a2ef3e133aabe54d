/*
 * Tests the scene file: a scene with nodes in a hierarchy, transforms, shared objects, parameter
 * blocks of many types with keys, meshes and shared or disabled modifiers must load back the same
 * and save the same bytes again. Refused saves and loads must leave the open scene exactly as it
 * was. Describe renders a scene as text, with or without object addresses, so that scenes can be
 * compared before and after. FileBuilder writes chunk trees by hand, so tests can build valid
 * files and files broken in one chosen way. Reseal recomputes the header's length and checksum so
 * that byte-level damage reaches the structure and value checks instead of stopping at the
 * checksum. SceneValuesTest aims four-byte overwrites at single values to check clamping to
 * declared ranges and the refusal of non-finite numbers, booleans and radio indices.
 */
#include "runtime/scenefile/scene_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/interface/undo.h"
#include "runtime/objects/derived_object.h"
#include "runtime/paramblock/paramblock_runtime.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/scenefile/chunks.h"
#include "sdk/interface.h"
#include "sdk/object.h"
#include "sdk/paramblock.h"
#include "support/scene_objects.h"

namespace {

using namespace standin::scenefile;
using Bytes = std::vector<std::uint8_t>;
using standin::Node;
using standin::SceneFileError;
using standin::TheScene;

// ---- a test class with a block of every parameter type, and chunks of its own ------------------------

constexpr Class_ID kAllClassID(0x5CE10001, 0x00000001);
// The one block id used by AllTypes, Shift and Ranged; FileBuilder writes it into every block
// chunk it makes.
constexpr BlockID kBlock = 0;
// Files store parameters by these ids. A loading version of the class skips an id it lacks, or one
// it declares with another type, and keeps its own default.
enum : ParamID {
    pFloat = 0,
    pInt = 1,
    pBool = 2,
    pWorld = 3,
    pMap = 4,
    pNode = 5,
    pNodes = 6,
    pKeyed = 7,
    pPoint = 8,
    pExtra = 20,  // only in the variant "extraDesc"
    pLater = 21,  // only in the variant "laterDesc"
};
// The chunk AllTypes writes for itself, inside the object's data chunk.
constexpr USHORT kNoteChunk = 0x0100;

void* MakeAll(testobjects::TestClassDesc* desc);

// Three versions of one class (same class id): only one is in the class directory at a time.
testobjects::TestClassDesc allDesc(L"AllTypes", GEOMOBJECT_CLASS_ID, kAllClassID, MakeAll);
// pKeyed is the only animatable parameter, so it alone may carry keys. pNodes is a variable-size
// node table, and pMap is never given a value by the round trips, since save refuses texture maps.
ParamBlockDesc2 allBlock(kBlock, L"params", 0, &allDesc, P_AUTO_CONSTRUCT, 0,                    //
                         pKeyed, L"keyed", TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 0.5f, p_end,  //
                         pFloat, L"f", TYPE_FLOAT, 0, 0, p_default, 1.0f, p_end,                 //
                         pInt, L"i", TYPE_INT, 0, 0, p_default, 3, p_end,                        //
                         pBool, L"b", TYPE_BOOL, 0, 0, p_default, TRUE, p_end,                   //
                         pWorld, L"w", TYPE_WORLD, 0, 0, p_default, 2.0f, p_end,                 //
                         pMap, L"map", TYPE_TEXMAP, 0, 0, p_end,                                 //
                         pNode, L"node", TYPE_INODE, 0, 0, p_end,                                //
                         pNodes, L"nodes", TYPE_INODE_TAB, 0, P_VARIABLE_SIZE, 0, p_end,         //
                         pPoint, L"point", TYPE_POINT3, 0, 0, p_end,                             //
                         p_end);
// A version of AllTypes with pExtra added and several parameters dropped;
// UnknownParametersAreSkipped saves with this one.
testobjects::TestClassDesc extraDesc(L"AllTypes", GEOMOBJECT_CLASS_ID, kAllClassID, MakeAll);
ParamBlockDesc2 extraBlock(kBlock, L"params", 0, &extraDesc, P_AUTO_CONSTRUCT, 0,   //
                           pFloat, L"f", TYPE_FLOAT, 0, 0, p_default, 1.0f, p_end,  //
                           pInt, L"i", TYPE_INT, 0, 0, p_default, 3, p_end,         //
                           pExtra, L"x", TYPE_FLOAT, 0, 0, p_default, 0.0f, p_end,  //
                           pWorld, L"w", TYPE_WORLD, 0, 0, p_default, 2.0f, p_end,  //
                           p_end);
// A version that declares pInt as a float with default 0.25 and adds pLater. An int saved for pInt
// is skipped, and pLater, absent from the file, keeps 42.
testobjects::TestClassDesc laterDesc(L"AllTypes", GEOMOBJECT_CLASS_ID, kAllClassID, MakeAll);
ParamBlockDesc2 laterBlock(kBlock, L"params", 0, &laterDesc, P_AUTO_CONSTRUCT, 0,   //
                           pFloat, L"f", TYPE_FLOAT, 0, 0, p_default, 1.0f, p_end,  //
                           pInt, L"i", TYPE_FLOAT, 0, 0, p_default, 0.25f, p_end,   // was an int
                           pLater, L"l", TYPE_INT, 0, 0, p_default, 42, p_end,      //
                           pWorld, L"w", TYPE_WORLD, 0, 0, p_default, 2.0f, p_end,  //
                           p_end);

// Saves a note and a counter in a chunk of its own; its Load refuses chunks it does not know.
class AllTypes : public SimpleObject2 {
  public:
    // The descriptor passed in decides which of the three block layouts the object gets; `alive`
    // counts instances so tests can see whether a failed load left objects behind.
    explicit AllTypes(ClassDesc2* cd) {
        ++alive;
        cd->MakeAutoParamBlocks(this);
    }
    // Pairs with the increment in the constructor; tests compare `alive` before and after a load.
    ~AllTypes() override { --alive; }

    Class_ID ClassID() override { return kAllClassID; }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return NULL; }
    // Builds no geometry; only marks the object valid for all time.
    void BuildMesh(TimeValue t) override {
        (void)t;
        ivalid = FOREVER;
    }

    // At the defaults nothing is written, so objects without a note add no chunk. Otherwise one
    // kNoteChunk holds the string, then the 32-bit counter.
    IOResult Save(ISave* isave) override {
        if (note.empty() && counter == 0) return IO_OK;
        isave->BeginChunk(kNoteChunk);
        if (isave->WriteWString(note.c_str()) != IO_OK) return IO_ERROR;
        if (isave->Write(&counter, sizeof counter, nullptr) != IO_OK) return IO_ERROR;
        isave->EndChunk();
        return IO_OK;
    }
    // Accepts only kNoteChunk. Any other id is IO_ERROR, which the damage cases expect as "its
    // Load refused its data". A note chunk too short for the 4-byte counter makes Read fail.
    IOResult Load(ILoad* iload) override {
        IOResult r;
        while ((r = iload->OpenChunk()) == IO_OK) {
            if (iload->CurChunkID() != kNoteChunk) return IO_ERROR;
            MSTR s;
            if (iload->ReadWStringChunk(s) != IO_OK) return IO_ERROR;
            note = s.str();
            if (iload->Read(&counter, sizeof counter, nullptr) != IO_OK) return IO_ERROR;
            if (iload->CloseChunk() != IO_OK) return IO_ERROR;
        }
        // IO_END means the level ended normally; any other result of OpenChunk, such as that of a
        // failed reader, becomes an error.
        return r == IO_END ? IO_OK : IO_ERROR;
    }

    std::wstring note;
    std::int32_t counter = 0;
    // Live AllTypes objects across the whole test binary; leak checks compare it with a value
    // taken before the load.
    static inline int alive = 0;
};

void* MakeAll(testobjects::TestClassDesc* desc) {
    // Returned as Object* in a void*, so callers must cast the void* back to Object* first, as
    // NewAll does.
    return static_cast<Object*>(new AllTypes(desc));
}

// ---- a modifier with a block: moves vertices by `shift` along x; `anchor` only makes it depend on a node

constexpr Class_ID kShiftClassID(0x5CE10002, 0x00000002);
enum : ParamID { pShift = 0, pAnchor = 1 };

void* MakeShift(testobjects::TestClassDesc* desc);
testobjects::TestClassDesc shiftDesc(L"Shift", OSM_CLASS_ID, kShiftClassID, MakeShift);
// The shift defaults to 1.0; the anchor is a node only so that the modifier holds a node reference
// the loader must remap.
ParamBlockDesc2 shiftBlock(kBlock, L"params", 0, &shiftDesc, P_AUTO_CONSTRUCT, 0,       //
                           pShift, L"shift", TYPE_FLOAT, 0, 0, p_default, 1.0f, p_end,  //
                           pAnchor, L"anchor", TYPE_INODE, 0, 0, p_end,                 //
                           p_end);

class Shift : public Modifier {
  public:
    // pblock2 is set only through SetReference with index 0.
    Shift() { shiftDesc.MakeAutoParamBlocks(this); }
    Class_ID ClassID() override { return kShiftClassID; }
    ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
    Class_ID InputType() override { return triObjectClassID; }
    // Adds the block's shift at time t to x of every vertex of the incoming triangle mesh. The
    // round trip expects ground's vertex 2 at (1, 1, 0) to end at (3.5, 1, 0), moved by the
    // enabled 2.5 and not by the disabled -1.0.
    void ModifyObject(TimeValue t, ModContext&, ObjectState* os, INode*) override {
        auto* tri = static_cast<TriObject*>(os->obj);
        const float dx = pblock2->GetFloat(pShift, t);
        for (int i = 0; i < tri->mesh.getNumVerts(); ++i)
            tri->mesh.setVert(i, tri->mesh.getVert(i) + Point3(dx, 0.0f, 0.0f));
    }
    // The block is the only reference; the anchor node is reached through the block.
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock2 : NULL; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock2 : NULL; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return id == kBlock ? pblock2 : NULL; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }

    IParamBlock2* pblock2 = nullptr;

  protected:
    void SetReference(int i, RefTargetHandle rtarg) override {
        if (i == 0) pblock2 = static_cast<IParamBlock2*>(rtarg);
    }
};

void* MakeShift(testobjects::TestClassDesc* desc) {
    (void)desc;
    return static_cast<Modifier*>(new Shift);
}

// A minimal texture map, used only to put a value in pMap so that saving is refused.
class TestMap : public Texmap {
  public:
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
};

// ---- an object whose block declares ranges, booleans and radio buttons --------------------------------

constexpr Class_ID kRangedClassID(0x5CE10003, 0x00000003);
enum : ParamID {
    pRelax = 0,  // as the mesher's relax: an animatable int from 0 to 10000
    pAmount = 1,
    pWeights = 2,
    pSteps = 3,
    pOn = 4,
    pChoice = 5,
    pColor = 6,
    pFree = 7,
    pCount = 8,
};
// Equal to pRelax's declared upper bound; RelaxAtIntMax checks this against range_high.
constexpr int kRelaxMax = 10000;

void* MakeRanged(testobjects::TestClassDesc* desc);
testobjects::TestClassDesc rangedDesc(L"Ranged", GEOMOBJECT_CLASS_ID, kRangedClassID, MakeRanged);
// Declared ranges: relax 0 to 10000, amount 0.5 to 2, two weights in 0 to 1, two steps in -5 to 5,
// a colour point in 0 to 1 (never clamped). The choice has three buttons, so valid indices are 0
// to 2, and free and count have no range, so any finite value loads as it is.
ParamBlockDesc2 rangedBlock(kBlock, L"params", 0, &rangedDesc, P_AUTO_CONSTRUCT, 0,  //
                            pRelax, L"relax", TYPE_INT, P_ANIMATABLE, 0, p_default, 10, p_range, 0, kRelaxMax,
                            p_end,  //
                            pAmount, L"amount", TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 1.0f, p_range, 0.5f,
                            2.0f, p_end,  //
                            pWeights, L"weights", TYPE_FLOAT_TAB, 2, 0, 0, p_default, 0.5f, p_range, 0.0f,
                            1.0f, p_end,                                                                   //
                            pSteps, L"steps", TYPE_INT_TAB, 2, 0, 0, p_default, 1, p_range, -5, 5, p_end,  //
                            pOn, L"on", TYPE_BOOL, 0, 0, p_default, TRUE, p_end,                           //
                            pChoice, L"choice", TYPE_RADIOBTN_INDEX, 0, 0, p_default, 1, p_ui, TYPE_RADIO, 3,
                            101, 102, 103, p_end,                                             //
                            pColor, L"color", TYPE_POINT3, 0, 0, p_range, 0.0f, 1.0f, p_end,  //
                            pFree, L"free", TYPE_FLOAT, 0, 0, p_default, 0.0f, p_end,         //
                            pCount, L"count", TYPE_INT, 0, 0, p_default, 0, p_end,            //
                            p_end);

class Ranged : public SimpleObject2 {
  public:
    explicit Ranged(ClassDesc2* cd) { cd->MakeAutoParamBlocks(this); }
    Class_ID ClassID() override { return kRangedClassID; }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return NULL; }
    void BuildMesh(TimeValue) override { ivalid = FOREVER; }
};

void* MakeRanged(testobjects::TestClassDesc* desc) {
    return static_cast<Object*>(new Ranged(desc));
}

// ---- describing the scene, to compare scenes ---------------------------------------------------------

std::string Num(float f) {
    // %a prints the exact binary value in hexadecimal. Any change of a finite float, -0.0 against
    // 0.0 included, changes the text.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%a", static_cast<double>(f));
    return buf;
}
std::string Num(const Point3& p) {
    return "(" + Num(p.x) + " " + Num(p.y) + " " + Num(p.z) + ")";
}
std::string Text(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) out += c < 0x80 ? std::string(1, static_cast<char>(c)) : "\\u" + std::to_string(c);
    return out;
}

// Everything the file keeps, with nodes and objects named by their place in the scene. With pointers, also
// which C++ objects hold it (a failed load must not replace any).
std::string Describe(bool pointers) {
    Node* root = TheScene().Root();
    const std::vector<Node*> nodes = TheScene().Nodes();
    std::unordered_map<INode*, std::size_t> nodeIndex;
    for (std::size_t i = 0; i < nodes.size(); ++i) nodeIndex[nodes[i]] = i;
    std::vector<Object*> objects;
    std::unordered_map<Object*, std::size_t> objectIndex;
    std::ostringstream out;
    // "none" for null, "root" for the scene root, "foreign" for a node outside the scene,
    // otherwise "#" with its index in Nodes().
    const auto nodeText = [&](INode* n) -> std::string {
        if (!n) return "none";
        if (n == root) return "root";
        const auto it = nodeIndex.find(n);
        if (it == nodeIndex.end()) return "foreign";
        std::string text = "#";
        return text += std::to_string(it->second);
    };
    const auto value = [&](const standin::ParamScalar& s) -> std::string {
        if (auto* f = std::get_if<float>(&s)) return Num(*f);
        if (auto* i = std::get_if<int>(&s)) return std::to_string(*i);
        if (auto* p = std::get_if<Point3>(&s)) return Num(*p);
        if (auto* n = std::get_if<INode*>(&s)) return "node " + nodeText(*n);
        if (auto* t = std::get_if<Texmap*>(&s)) return *t ? "map" : "no map";
        return std::get<ReferenceTarget*>(s) ? "target" : "no target";
    };
    std::vector<Modifier*> mods;
    std::unordered_map<Modifier*, std::size_t> modIndex;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Node* n = nodes[i];
        standin::DerivedObject* stack = standin::GetDerivedObject(n);
        // A node with a modifier stack holds the derived object, so the base object is taken from
        // the stack instead.
        Object* o = stack ? stack->GetObjRef() : n->GetObjectRef();
        // emplace succeeds only on the first sight of an object, so a shared object is listed once
        // and keeps its first number.
        if (o && objectIndex.emplace(o, objects.size()).second) objects.push_back(o);
        out << "node #" << i << " \"" << Text(n->GetName()) << "\" parent " << nodeText(n->GetParentNode())
            << " tm";
        for (int r = 0; r < 4; ++r) out << " " << Num(n->LocalTM()[r]);
        out << " offset " << Num(n->GetObjOffsetPos()) << " " << Num(n->GetObjOffsetScale()) << " wire "
            << n->GetWireColor() << " hidden " << n->IsHidden() << " frozen " << n->IsFrozen()
            << " vertex colours " << n->GetCVertMode() << " type " << n->GetVertexColorType() << " shaded "
            << n->GetShadeCVerts() << " object " << (o ? std::to_string(objectIndex[o]) : "none");
        if (pointers) out << " at " << static_cast<void*>(n) << " object at " << static_cast<void*>(o);
        out << "\n";
        // Stack index 0 is the top entry, so counting down from NumModifiers() - 1 lists each
        // stack bottom first.
        for (int k = stack ? stack->NumModifiers() - 1 : -1; k >= 0; --k) {
            Modifier* m = stack->GetModifier(k);
            if (modIndex.emplace(m, mods.size()).second) mods.push_back(m);
            out << "  modifier " << modIndex[m] << (m->IsEnabled() ? "" : " disabled");
            if (pointers) out << " at " << static_cast<void*>(m);
            out << "\n";
        }
    }
    // The static_cast assumes every modifier is a Shift, which holds for the scenes these tests
    // build.
    for (std::size_t j = 0; j < mods.size(); ++j) {
        auto* m = static_cast<Shift*>(mods[j]);
        out << "modifier " << j << " shift " << Num(m->pblock2->GetFloat(pShift)) << " anchor "
            << nodeText(m->pblock2->GetINode(pAnchor)) << "\n";
    }
    for (std::size_t j = 0; j < objects.size(); ++j) {
        Object* o = objects[j];
        out << "object " << j << " class " << o->SuperClassID() << " " << o->ClassID().PartA() << ":"
            << o->ClassID().PartB() << "\n";
        for (int b = 0; b < o->NumParamBlocks(); ++b) {
            IParamBlock2* pb = o->GetParamBlock(b);
            for (int p = 0; p < pb->NumParams(); ++p) {
                const ParamID id = pb->IndextoID(p);
                // The stored value holds every entry and every key as saved, not a value evaluated
                // at some time.
                const standin::ParamValue v = standin::GetStoredValue(pb, id);
                out << "  block " << pb->ID() << " param " << id << " type " << v.type << ":";
                for (const auto& e : v.entries) out << " " << value(e);
                for (const auto& k : v.keys) out << " key " << k.time << "=" << value(k.value);
                out << "\n";
            }
        }
        if (auto* tri = dynamic_cast<TriObject*>(o)) {
            const Mesh& m = tri->mesh;
            out << "  mesh";
            for (int v = 0; v < m.getNumVerts(); ++v) out << " " << Num(m.verts[v]);
            for (int f = 0; f < m.getNumFaces(); ++f) {
                const Face& face = m.faces[f];
                out << " [" << face.v[0] << " " << face.v[1] << " " << face.v[2] << " sm " << face.smGroup
                    << " flags " << face.flags << "]";
            }
            out << "\n";
        }
        if (auto* all = dynamic_cast<AllTypes*>(o))
            out << "  note \"" << Text(all->note) << "\" counter " << all->counter << "\n";
    }
    return out.str();
}

// ---- fixture ---------------------------------------------------------------------------------------

class SceneIOTest : public ::testing::Test {
  protected:
    // extraDesc and laterDesc are not added here; a test that needs them swaps them in for
    // allDesc, since only one version of the class may be registered at a time.
    void SetUp() override {
        Reset();
        standin::TheClassDirectory().Add(&allDesc);
        standin::TheClassDirectory().Add(&shiftDesc);
        standin::TheClassDirectory().Add(&rangedDesc);
    }
    // All five descriptors are removed, whichever of them a test left in the directory.
    void TearDown() override {
        Reset();
        for (ClassDesc* cd : {static_cast<ClassDesc*>(&allDesc), static_cast<ClassDesc*>(&extraDesc),
                              static_cast<ClassDesc*>(&laterDesc), static_cast<ClassDesc*>(&shiftDesc),
                              static_cast<ClassDesc*>(&rangedDesc)})
            standin::TheClassDirectory().Remove(cd);
    }
    // Undo is reset before the scene so that no undo record is left pointing into a scene being
    // torn down.
    static void Reset() {
        standin::ResetUndo();
        standin::ResetScene();
    }

    static Node* Make(const MCHAR* name, Object* obj = nullptr) { return TheScene().CreateNode(obj, name); }
    // MakeAll put an Object* into the void*, so it is cast back to Object* before the downcast.
    static AllTypes* NewAll(ClassDesc2* cd = &allDesc) {
        return static_cast<AllTypes*>(static_cast<Object*>(cd->Create(FALSE)));
    }
    static Shift* NewShift(float shift) {
        auto* m = static_cast<Shift*>(static_cast<Modifier*>(shiftDesc.Create(FALSE)));
        m->pblock2->SetValue(pShift, 0, shift);
        return m;
    }
    // Writes entries and keys straight into the block's storage, as ParamValue {type, entries,
    // keys}.
    static void Set(AllTypes* o, ParamID id, standin::ParamValue v) {
        standin::SetStoredValue(o->pblock2, id, v);
    }

    // A scene using every feature the file keeps. Returns the shared object.
    static AllTypes* BuildRichScene() {
        TriObject* tri = CreateNewTriObject();
        Mesh& m = tri->mesh;
        // Four vertices and two faces with unusual attributes: smoothing groups 1|4 = 5 and only
        // the top bit, material ids 3 and 65535, and mixed edge visibility. Any field the file
        // drops shows up in Describe.
        m.setNumVerts(4);
        m.setVert(0, 0, 0, 0), m.setVert(1, 1, 0, 0), m.setVert(2, 1, 1, 0), m.setVert(3, 0, 1, 0.5f);
        m.setNumFaces(2);
        m.faces[0].setVerts(0, 1, 2), m.faces[0].setSmGroup(1 | 4), m.faces[0].setMatID(3);
        m.faces[0].setEdgeVisFlags(1, 0, 1);
        m.faces[1].setVerts(0, 2, 3), m.faces[1].setSmGroup(0x80000000u), m.faces[1].setMatID(65535);
        m.InvalidateTopologyCache();

        Node* ground = Make(L"ground", tri);
        Node* doomed = Make(L"doomed");  // deleted below: handles are no longer 1, 2, 3, ...
        AllTypes* shared = NewAll();
        Node* parent = Make(L"parent", shared);
        // A name with non-ASCII characters, to check how strings are stored.
        Node* child = Make(L"child \u00e9\u6c34", shared);
        Node* leaf = Make(L"leaf");
        AllTypes* other = NewAll();
        Node* last = Make(L"last", other);
        // The chain parent → child → leaf gives a three-level hierarchy; leaf is also listed in
        // pNodes and used as the anchor.
        parent->AttachChild(child, FALSE);
        child->AttachChild(leaf, FALSE);

        Matrix3 tm = RotateZMatrix(0.3f) * TransMatrix(Point3(1.5f, -2.0f, 3.25f));
        parent->SetNodeTM(0, tm);
        Matrix3 ctm = RotateXMatrix(-1.1f) * TransMatrix(Point3(0.1f, 0.2f, 0.3f));
        child->SetNodeTM(0, ctm);
        child->SetObjOffsetPos(Point3(0.5f, 0.25f, -1.0f));
        child->SetObjOffsetScale(Point3(2.0f, 2.0f, 0.5f));
        child->Freeze(TRUE);
        leaf->Hide(TRUE);
        parent->SetWireColor(RGB(10, 200, 30));
        parent->SetCVertMode(TRUE);
        parent->SetShadeCVerts(TRUE);
        leaf->SetVertexColorType(-5);  // kept as set, whatever it is

        Set(shared, pFloat, {TYPE_FLOAT, {2.5f}, {}});
        Set(shared, pInt, {TYPE_INT, {-7}, {}});
        Set(shared, pBool, {TYPE_BOOL, {FALSE}, {}});
        Set(shared, pWorld, {TYPE_WORLD, {12.25f}, {}});
        Set(shared, pNode, {TYPE_INODE, {static_cast<INode*>(ground)}, {}});
        // Four entries including `doomed`. Deleting it below empties entry 1, while the table
        // keeps its size of 4.
        Set(shared, pNodes,
            {TYPE_INODE_TAB,
             {static_cast<INode*>(leaf), static_cast<INode*>(doomed), static_cast<INode*>(ground),
              static_cast<INode*>(last)},
             {}});
        // Keys at times 0, 4800 and -160, not in time order; the round trip reads 2.0 at time
        // 2400, halfway between 1.0 and 3.0.
        Set(shared, pKeyed, {TYPE_FLOAT, {0.5f}, {{0, 1.0f}, {4800, 3.0f}, {-160, -1.0f}}});
        Set(shared, pPoint, {TYPE_POINT3, {Point3(1.0f, -2.0f, 1e-7f)}, {}});
        shared->note = L"shared \u2603";
        shared->counter = -12345;
        // A reference to the scene root, which the file must keep apart from references to
        // ordinary nodes.
        Set(other, pNode, {TYPE_INODE, {static_cast<INode*>(TheScene().Root())}, {}});
        other->note = L"other";
        // Stacks: one modifier shared by two nodes, one disabled; the shared one depends on a node.
        Shift* both = NewShift(2.5f);
        both->pblock2->SetValue(pAnchor, 0, static_cast<INode*>(leaf));
        Shift* off = NewShift(-1.0f);
        standin::AddModifier(ground, both);
        standin::AddModifier(ground, off);
        off->DisableMod();
        standin::AddModifier(last, both);
        TheScene().DeleteNode(doomed);  // leaves an empty entry in the table
        return shared;
    }
};

// ---- round trips -----------------------------------------------------------------------------------

TEST_F(SceneIOTest, RoundTripKeepsNodesObjectsValuesAndMeshes) {
    AllTypes* shared = BuildRichScene();
    EXPECT_EQ(standin::GetStoredValue(shared->pblock2, pNodes).entries.size(), 4u);
    const std::string before = Describe(false);
    const Bytes bytes = standin::SaveSceneBytes();
    std::vector<Matrix3> worlds;
    for (Node* n : TheScene().Nodes()) worlds.push_back(n->GetObjectTM(0));

    Reset();
    // A stale node and an undo record made before the load: the load must drop both.
    theHold.Begin();
    Matrix3 moved = TransMatrix(Point3(1, 1, 1));
    Make(L"stale")->SetNodeTM(0, moved);
    theHold.Accept(L"Move");
    standin::LoadSceneBytes(bytes);

    EXPECT_EQ(Describe(false), before);
    EXPECT_FALSE(TheScene().FindByName(L"stale"));
    EXPECT_FALSE(standin::Undo()) << "a loaded scene starts a fresh undo history";
    const std::vector<Node*> nodes = TheScene().Nodes();
    ASSERT_EQ(nodes.size(), worlds.size());
    // Nodes come back in the same order, so world transforms compare index by index.
    for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_TRUE(nodes[i]->GetObjectTM(0) == worlds[i]) << i;

    // One object for both nodes, and node references remapped to the new nodes.
    Node* parent = TheScene().FindByName(L"parent");
    Node* child = TheScene().FindByName(L"child \u00e9\u6c34");
    ASSERT_TRUE(parent && child);
    EXPECT_EQ(parent->GetObjectRef(), child->GetObjectRef());
    // Two: the shared object and `other`. The objects of the scene before Reset are gone, and the
    // shared one is made once even though two nodes use it.
    EXPECT_EQ(AllTypes::alive, 2);
    auto* loaded = dynamic_cast<AllTypes*>(parent->GetObjectRef());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pblock2->GetINode(pNode), TheScene().FindByName(L"ground"));
    EXPECT_EQ(loaded->pblock2->GetINode(pNodes, 0, 3), TheScene().FindByName(L"last"));
    // The deleted node's entry was already empty when saved and stays empty after the load.
    EXPECT_EQ(loaded->pblock2->GetINode(pNodes, 0, 1), nullptr);
    // Stacks: the shared modifier stays shared and the disabled one stays off.
    Node* ground = TheScene().FindByName(L"ground");
    standin::DerivedObject* groundStack = standin::GetDerivedObject(ground);
    standin::DerivedObject* lastStack = standin::GetDerivedObject(TheScene().FindByName(L"last"));
    ASSERT_TRUE(groundStack && lastStack);
    ASSERT_EQ(groundStack->NumModifiers(), 2);
    EXPECT_EQ(groundStack->GetModifier(1), lastStack->GetModifier(0));
    EXPECT_FALSE(groundStack->GetModifier(0)->IsEnabled());
    EXPECT_EQ(static_cast<Shift*>(lastStack->GetModifier(0))->pblock2->GetINode(pAnchor),
              TheScene().FindByName(L"leaf"));
    auto* evaluated = dynamic_cast<TriObject*>(ground->EvalWorldState(0).obj);
    ASSERT_TRUE(evaluated);
    // Vertex 2 was (1, 1, 0). The enabled shift adds 2.5 and the disabled -1.0 is not applied,
    // giving (3.5, 1, 0).
    EXPECT_EQ(evaluated->mesh.getVert(2), Point3(3.5f, 1.0f, 0.0f)) << "moved by the enabled modifier only";
    // Halfway between the keys 1.0 at 0 and 3.0 at 4800.
    EXPECT_FLOAT_EQ(loaded->pblock2->GetFloat(pKeyed, 2400), 2.0f);
    EXPECT_EQ(loaded->note, L"shared \u2603");
    // Loaded blocks are live: the references are real, so deleting a listed node empties its entry.
    TheScene().DeleteNode(TheScene().FindByName(L"ground"));
    EXPECT_EQ(loaded->pblock2->GetINode(pNode), nullptr);
}

TEST_F(SceneIOTest, SavingALoadedSceneGivesTheSameFile) {
    BuildRichScene();
    const Bytes first = standin::SaveSceneBytes();
    // The first file still has the gap in handles left by the deleted node. After a load the
    // handles are renumbered, so only from `second` on must the bytes stay stable.
    standin::LoadSceneBytes(first);
    const Bytes second = standin::SaveSceneBytes();
    standin::LoadSceneBytes(second);
    EXPECT_EQ(standin::SaveSceneBytes(), second);
    // Loaded nodes take handles 1, 2, ... in file order (the deleted node's handle is gone).
    std::vector<ULONG> handles;
    for (Node* n : TheScene().Nodes()) handles.push_back(n->GetHandle());
    // Five nodes (ground, parent, child, leaf, last) numbered from 1 with no gap.
    EXPECT_EQ(handles, (std::vector<ULONG>{1, 2, 3, 4, 5}));
}

TEST_F(SceneIOTest, EmptySceneRoundTrips) {
    // Saved before anything is built, so this is the file of an empty scene; loading it must
    // remove the rich scene and its objects.
    const Bytes bytes = standin::SaveSceneBytes();
    BuildRichScene();
    standin::LoadSceneBytes(bytes);
    EXPECT_TRUE(TheScene().Nodes().empty());
    EXPECT_EQ(AllTypes::alive, 0);
}

TEST_F(SceneIOTest, FilesOnDisk) {
    // The process id in the name keeps test processes running at the same time from sharing files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("scene_file_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    BuildRichScene();
    const std::string before = Describe(false);
    standin::SaveScene(dir / "a.rfs");
    Reset();
    standin::LoadScene(dir / "a.rfs");
    EXPECT_EQ(Describe(false), before);

    const auto message = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const SceneFileError& e) {
            return e.what();
        }
        return "no error";
    };
    EXPECT_NE(message([&] { standin::LoadScene(dir / "missing.rfs"); }).find("missing.rfs"),
              std::string::npos);
    Bytes bytes = standin::SaveSceneBytes();
    // Dropping the last three bytes makes a file shorter than its header says.
    bytes.erase(bytes.end() - 3, bytes.end());
    standin::WriteFileBytes(dir / "cut.rfs", bytes);
    const std::string cut = message([&] { standin::LoadScene(dir / "cut.rfs"); });
    EXPECT_NE(cut.find("cut.rfs"), std::string::npos) << cut;
    EXPECT_NE(cut.find("truncated file"), std::string::npos) << cut;
    // Saving into a directory that does not exist must fail with the file's name in the message.
    EXPECT_NE(message([&] { standin::SaveScene(dir / "no" / "such" / "dir.rfs"); }).find("dir.rfs"),
              std::string::npos);
    // Neither the failed loads nor the failed save changed the scene loaded from a.rfs.
    EXPECT_EQ(Describe(false), before);
    std::filesystem::remove_all(dir);
}

// A file of an older or newer version of the class: parameters it does not know, or knows with another
// type, are skipped; parameters the file lacks keep their defaults.
TEST_F(SceneIOTest, UnknownParametersAreSkipped) {
    // Saved with the extraDesc version of the class, then loaded with laterDesc: same class id,
    // different parameters.
    auto& dir = standin::TheClassDirectory();
    dir.Remove(&allDesc);
    dir.Add(&extraDesc);
    AllTypes* o = NewAll(&extraDesc);
    Make(L"n", o);
    o->pblock2->SetValue(pFloat, 0, 5.0f);
    o->pblock2->SetValue(pInt, 0, 9);
    o->pblock2->SetValue(pExtra, 0, 7.0f);
    o->pblock2->SetValue(pWorld, 0, 11.0f);
    const Bytes bytes = standin::SaveSceneBytes();

    dir.Remove(&extraDesc);
    dir.Add(&laterDesc);
    Reset();
    standin::LoadSceneBytes(bytes);
    auto* loaded = dynamic_cast<AllTypes*>(TheScene().FindByName(L"n")->GetObjectRef());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pblock2->GetDesc(), &laterBlock);
    EXPECT_EQ(loaded->pblock2->GetFloat(pFloat), 5.0f);
    // The file holds an int for pInt, which laterDesc declares as a float, so the value is skipped
    // and the default 0.25 stays.
    EXPECT_EQ(loaded->pblock2->GetFloat(pInt), 0.25f) << "stored as an int: another type, skipped";
    EXPECT_EQ(loaded->pblock2->GetInt(pLater), 42) << "missing from the file: default";
    EXPECT_EQ(loaded->pblock2->GetFloat(pWorld), 11.0f);
}

// Each refusal is checked for its message, then the cause is undone. Describe(true) shows that the
// failed save left the scene and its objects untouched.
TEST_F(SceneIOTest, SaveRefusesWhatItCannotReadBack) {
    AllTypes* o = BuildRichScene();
    const std::string before = Describe(true);
    const auto saveError = [] {
        try {
            standin::SaveSceneBytes();
        } catch (const SceneFileError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };

    auto* map = new TestMap;
    o->pblock2->SetValue(pMap, 0, map);
    std::string error = saveError();
    EXPECT_NE(error.find("texture maps are not supported yet"), std::string::npos) << error;
    EXPECT_NE(error.find("parameter 4"), std::string::npos) << error;
    o->pblock2->SetValue(pMap, 0, static_cast<Texmap*>(nullptr));
    EXPECT_EQ(Describe(true), before);

    auto* tri =
        dynamic_cast<TriObject*>(standin::GetDerivedObject(TheScene().FindByName(L"ground"))->GetObjRef());
    ASSERT_TRUE(tri);
    // The mesh has vertices 0 to 3, so index 4 is one past the end.
    tri->mesh.faces[1].v[2] = 4;
    error = saveError();
    EXPECT_NE(error.find("mesh face 1 uses vertex 4"), std::string::npos) << error;
    tri->mesh.faces[1].v[2] = 3;

    standin::TheClassDirectory().Remove(&allDesc);
    error = saveError();
    EXPECT_NE(error.find("not in the class directory"), std::string::npos) << error;
    standin::TheClassDirectory().Add(&allDesc);
    standin::TheClassDirectory().Remove(&shiftDesc);
    error = saveError();
    // Only shiftDesc is missing here, so the message names the object entry that holds the Shift
    // and its class.
    EXPECT_NE(error.find("object 1 (class 0x5CE10002:0x00000002 of super class 0x00000810): the class is not "
                         "in the class directory"),
              std::string::npos)
        << error;
    standin::TheClassDirectory().Add(&shiftDesc);
    EXPECT_NO_THROW(standin::SaveSceneBytes());
}

TEST_F(SceneIOTest, HierarchiesDeeperThanTheLimitAreRefused) {
    Node* n = Make(L"0");
    // Starting from node "0", kMaxNodeDepth - 1 children are attached one under the other, a chain
    // of exactly kMaxNodeDepth nodes.
    for (int i = 1; i < kMaxNodeDepth; ++i) {
        Node* c = Make(std::to_wstring(i).c_str());
        n->AttachChild(c, FALSE);
        n = c;
    }
    const Bytes deepest = standin::SaveSceneBytes();
    // One more level makes the chain one too deep, so the save throws. The earlier file still
    // loads.
    n->AttachChild(Make(L"too deep"), FALSE);
    EXPECT_THROW(standin::SaveSceneBytes(), SceneFileError);
    standin::LoadSceneBytes(deepest);
    EXPECT_EQ(TheScene().Nodes().size(), static_cast<std::size_t>(kMaxNodeDepth));
}

// ---- damaged and hostile files ---------------------------------------------------------------------

// Writes files chunk by chunk, so that a test can write any of them, valid or not.
class FileBuilder {
  public:
    // Open and Close nest like BeginChunk/EndChunk; every Open needs its Close before Done.
    FileBuilder& Open(USHORT id) {
        w_.BeginChunk(id);
        return *this;
    }
    FileBuilder& Close() {
        w_.EndChunk();
        return *this;
    }
    // Every write goes through Put, which reports a failed write as a test failure and keeps the
    // chain going.
    FileBuilder& U8(std::uint8_t v) { return Put(w_.WriteU8(v)); }
    FileBuilder& U16(std::uint16_t v) { return Put(w_.WriteU16(v)); }
    FileBuilder& U32(std::uint32_t v) { return Put(w_.WriteU32(v)); }
    FileBuilder& I32(std::int32_t v) { return Put(w_.WriteI32(v)); }
    FileBuilder& F32(float v) { return Put(w_.WriteFloat(v)); }
    FileBuilder& Str(const wchar_t* s) { return Put(w_.WriteString(s)); }

    // A node at the identity, without offset; `cut` ends the chunk after the handle.
    FileBuilder& AddNode(std::uint32_t handle, std::uint32_t parent, std::uint32_t object,
                         const wchar_t* name, std::uint32_t flags = 0, bool cut = false) {
        // Layout: handle, parent handle, object index, name, 12 floats of the local transform in
        // four rows of three, offset position, offset scale, wire colour, flags. With `cut` only
        // the handle is written, so the loader runs out of bytes.
        Open(kNodeChunk).U32(handle);
        if (cut) return Close();
        U32(parent).U32(object).Str(name);
        // A 1 only where r == k: rows 0 to 2 make the identity, and row 3, the translation, is all
        // zeros.
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k) F32(r == k ? 1.0f : 0.0f);
        for (int k = 0; k < 3; ++k) F32(0.0f);
        for (int k = 0; k < 3; ++k) F32(1.0f);
        return U32(0x808080).U32(flags).Close();
    }
    // Super class id, then the two parts of the class id.
    FileBuilder& Class(SClass_ID sclass, Class_ID cid) {
        return Open(kClassChunk).U32(sclass).U32(cid.PartA()).U32(cid.PartB()).Close();
    }
    // An AllTypes object whose block 0 holds what `params` writes; `more` adds chunks after the block.
    FileBuilder& AllObject(const std::function<void(FileBuilder&)>& params,
                           const std::function<void(FileBuilder&)>& more = {}) {
        // Object chunk → class chunk, then block chunk → block-id chunk; `params` writes inside
        // the block and `more` after it, still inside the object.
        Open(kObjectChunk).Class(GEOMOBJECT_CLASS_ID, kAllClassID);
        Open(kBlockChunk).Open(kBlockIdChunk).U16(kBlock).Close();
        if (params) params(*this);
        Close();
        if (more) more(*this);
        return Close();
    }
    // A one-entry parameter.
    FileBuilder& Param(ParamID id, int type, ValueTag tag, std::uint32_t bits, std::uint32_t keys = 0) {
        // Byte layout, used by EntryOf and KeyOf: id (2), type (4), count (4), then the entry as
        // tag (1) plus 4 bytes. After that come the key count (4) and the keys, each a time (4),
        // tag (1) and 4 bytes.
        Open(kParamChunk).U16(static_cast<std::uint16_t>(id)).I32(type).U32(1);
        U8(static_cast<std::uint8_t>(tag)).U32(bits).U32(keys);
        // Every key is at time 0, so asking for two keys gives the "two keys at time 0" refusal.
        for (std::uint32_t k = 0; k < keys; ++k) I32(0).U8(static_cast<std::uint8_t>(tag)).U32(bits);
        return Close();
    }
    // A node's vertex-colour display.
    FileBuilder& VertexColours(std::uint32_t flags, std::int32_t type) {
        // Eight bytes of payload; the vertex-colour test expects a save to grow by one chunk
        // header plus these 8.
        return Open(kNodeVertexColourChunk).U32(flags).I32(type).Close();
    }
    // A modifier stack of (object index, flags) pairs, bottom first.
    FileBuilder& Stack(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> mods) {
        // A count, then one (object index, flags) pair per modifier.
        Open(kStackChunk).U32(static_cast<std::uint32_t>(mods.size()));
        for (const auto& [index, flags] : mods) U32(index).U32(flags);
        return Close();
    }
    // A Shift modifier; `anchor` is a node handle or kNoIndex.
    FileBuilder& ShiftObject(std::uint32_t anchor = kNoIndex) {
        // The block holds only pAnchor, as a node handle or kNoIndex; the shift is left at its
        // default.
        Open(kObjectChunk).Class(OSM_CLASS_ID, kShiftClassID);
        Open(kBlockChunk).Open(kBlockIdChunk).U16(kBlock).Close();
        Param(pAnchor, TYPE_INODE, ValueTag::kNode, anchor);
        return Close().Close();
    }
    // `declaredVerts` may differ from `verts`, so a file can claim more vertices than it holds.
    // Vertex coordinates are 0, 1, 2, … in order, and each face gets smoothing group 1 and all
    // edges visible.
    FileBuilder& MeshChunk(std::uint32_t declaredVerts, std::uint32_t verts,
                           std::vector<std::uint32_t> faceVerts) {
        Open(kMeshChunk).U32(declaredVerts);
        for (std::uint32_t i = 0; i < verts * 3; ++i) F32(static_cast<float>(i));
        U32(static_cast<std::uint32_t>(faceVerts.size() / 3));
        for (std::size_t i = 0; i < faceVerts.size(); i += 3)
            U32(faceVerts[i]).U32(faceVerts[i + 1]).U32(faceVerts[i + 2]).U32(1).U32(EDGE_ALL);
        return Close();
    }

    Bytes Done() { return w_.Bytes(); }

  private:
    FileBuilder& Put(IOResult r) {
        EXPECT_EQ(r, IO_OK);
        return *this;
    }
    standin::ChunkWriter w_;
};

// A scene file whose node list and object list the two functions write.
Bytes SceneFile(const std::function<void(FileBuilder&)>& nodes,
                const std::function<void(FileBuilder&)>& objects) {
    // The scene chunk holds the node list and then the object list, each closed before the next
    // opens.
    FileBuilder f;
    f.Open(kSceneChunk).Open(kNodesChunk);
    if (nodes) nodes(f);
    f.Close().Open(kObjectsChunk);
    if (objects) objects(f);
    f.Close().Close();
    return f.Done();
}

// One node holding an AllTypes object with the given parameters.
Bytes OneObject(const std::function<void(FileBuilder&)>& params,
                const std::function<void(FileBuilder&)>& more = {}) {
    // Handle 1, parent 0 (the root), object 0.
    return SceneFile([](FileBuilder& f) { f.AddNode(1, 0, 0, L"a"); },
                     [&](FileBuilder& f) { f.AllObject(params, more); });
}

// The float's bit pattern, for writing it with U32 or over four bytes of a file.
std::uint32_t Bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Rewrites the header's body length and checksum so that a change reaches the structure checks.
void Reseal(Bytes& b) {
    // The header keeps the body length as 8 bytes from offset 12 and a CRC-32 of the body as 4
    // bytes from offset 20, both least significant byte first. A 500-byte body writes F4 01
    // followed by six zeros. Files shorter than a header are left alone.
    if (b.size() < standin::kSceneHeaderBytes) return;
    const std::uint64_t body = b.size() - standin::kSceneHeaderBytes;
    for (int i = 0; i < 8; ++i) b[12 + i] = static_cast<std::uint8_t>(body >> (8 * i));
    const std::uint32_t crc =
        standin::Crc32(std::span<const std::uint8_t>(b).subspan(standin::kSceneHeaderBytes));
    for (int i = 0; i < 4; ++i) b[20 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

TEST_F(SceneIOTest, HandWrittenFileLoads) {
    // The builder writes what the loader reads, so that each damaged file below differs by its damage only.
    // Blocks and parameters of other versions of the class are skipped.
    standin::LoadSceneBytes(SceneFile(
        [](FileBuilder& f) {
            // Handles are out of order (7, 3, 9) and parents refer to them by handle: b under a, c
            // under b. Object indices refer to the object list, and kNoIndex means no object.
            f.AddNode(7, 0, 0, L"a", kNodeHidden)
                .AddNode(3, 7, 1, L"b")
                .AddNode(9, 3, kNoIndex, L"c", kNodeFrozen);
        },
        [](FileBuilder& f) {
            f.AllObject(
                [](FileBuilder& p) {
                    p.Param(pFloat, TYPE_FLOAT, ValueTag::kFloat, Bits(4.0f));
                    // Handle 9 is node "c", so the loaded reference must point at the node made
                    // for it.
                    p.Param(pNode, TYPE_INODE, ValueTag::kNode, 9);
                    p.Param(pKeyed, TYPE_FLOAT, ValueTag::kFloat, Bits(2.0f), 1);
                    // Of another version of the class: skipped unread, whatever they hold.
                    p.Open(kParamChunk).U16(300).I32(12345).U8(0xEE).Close();
                    // pInt with a float entry does not match allDesc's int declaration and is
                    // skipped.
                    p.Param(pInt, TYPE_FLOAT, ValueTag::kFloat, Bits(8.0f));
                },
                [](FileBuilder& more) {
                    // Block id 9 is not a block of this class, so it is skipped with its contents,
                    // and pInt keeps the default 3.
                    more.Open(kBlockChunk).Open(kBlockIdChunk).U16(9).Close();
                    more.Param(pInt, TYPE_INT, ValueTag::kInt, 5).Close();
                });
            f.Open(kObjectChunk)
                .Class(GEOMOBJECT_CLASS_ID, triObjectClassID)
                .MeshChunk(3, 3, {0, 1, 2})
                .Close();
        }));
    Node* a = TheScene().FindByName(L"a");
    Node* b = TheScene().FindByName(L"b");
    Node* c = TheScene().FindByName(L"c");
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(a->IsHidden());
    EXPECT_TRUE(c->IsFrozen());
    EXPECT_EQ(c->GetParentNode(), b);
    EXPECT_EQ(b->GetParentNode(), a);
    auto* o = dynamic_cast<AllTypes*>(a->GetObjectRef());
    ASSERT_TRUE(o);
    EXPECT_EQ(o->pblock2->GetFloat(pFloat), 4.0f);
    EXPECT_EQ(o->pblock2->GetInt(pInt), 3) << "the default: the file's values were of other versions";
    EXPECT_EQ(o->pblock2->GetINode(pNode), c);
    EXPECT_EQ(standin::ParamKeys(o->pblock2, pKeyed).size(), 1u);
    auto* tri = dynamic_cast<TriObject*>(b->GetObjectRef());
    ASSERT_TRUE(tri);
    EXPECT_EQ(tri->mesh.getNumFaces(), 1);
    EXPECT_EQ(tri->mesh.faces[0].getSmGroup(), 1u);
}

TEST_F(SceneIOTest, VertexColourDisplayLoadsWithItsNodeAndDefaultsWithoutIt) {
    standin::LoadSceneBytes(SceneFile(
        [](FileBuilder& f) {
            // "old" has no vertex-colour chunk and must load with the defaults; the other two set
            // mode and shading separately.
            f.AddNode(1, 0, kNoIndex, L"old")
                .AddNode(2, 0, kNoIndex, L"shown")
                .VertexColours(kVertexColoursShown, nvct_color)
                .AddNode(3, 0, kNoIndex, L"shaded")
                .VertexColours(kVertexColoursShaded, 4);
        },
        {}));
    struct Expected {
        const wchar_t* name;
        int mode, type, shade;
    };
    for (const Expected& e :
         {Expected{L"old", FALSE, nvct_color, FALSE}, Expected{L"shown", TRUE, nvct_color, FALSE},
          Expected{L"shaded", FALSE, 4, TRUE}}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(e.name)));
        Node* n = TheScene().FindByName(e.name);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->GetCVertMode(), e.mode);
        EXPECT_EQ(n->GetVertexColorType(), e.type);
        EXPECT_EQ(n->GetShadeCVerts(), e.shade);
    }
    // Nodes at the default write no chunk, so files of scenes without vertex colours stay as they were.
    for (Node* n : TheScene().Nodes()) {
        n->SetCVertMode(FALSE);
        n->SetShadeCVerts(FALSE);
        n->SetVertexColorType(nvct_color);
    }
    const Bytes plain = standin::SaveSceneBytes();
    TheScene().FindByName(L"old")->SetCVertMode(TRUE);
    // A node that differs from the defaults writes one vertex-colour chunk: a header plus the 8
    // bytes of flags and type.
    EXPECT_EQ(standin::SaveSceneBytes().size(), plain.size() + standin::kChunkHeaderBytes + 8);
}

struct DamageCase {
    const char* name;
    std::function<Bytes(const Bytes& good)> file;
    const char* message;  // a part of the expected message
};

TEST_F(SceneIOTest, DamagedFilesAreRefusedAndLeaveTheSceneAsItWas) {
    // Helpers for cases that differ only in the parameters of a single AllTypes object on node
    // "a".
    const auto all = [](const std::function<void(FileBuilder&)>& p) { return OneObject(p); };
    const auto param = [](ParamID id, int type, ValueTag tag, std::uint32_t bits, std::uint32_t keys = 0) {
        return OneObject([=](FileBuilder& f) { f.Param(id, type, tag, bits, keys); });
    };
    const std::vector<DamageCase> cases = {
        {"wrong magic",
         [](Bytes b) {
             b[0] = 'X';
             return b;
         },
         "wrong magic"},
        {"wrong version",
         [](Bytes b) {
             // Byte 8 of the header holds the format version.
             b[8] = 2;
             return b;
         },
         "unsupported format version 2"},
        {"truncated file",
         [](Bytes b) {
             b.erase(b.end() - 5, b.end());
             return b;
         },
         "truncated file"},
        {"damaged body",
         [](Bytes b) {
             // Flipping one bit in the middle of the body without resealing leaves the checksum
             // wrong.
             b[b.size() / 2] ^= 0x10;
             return b;
         },
         "checksum"},
        {"empty body", [](const Bytes&) { return FileBuilder().Done(); }, "holds no scene chunk"},
        {"truncated chunk",
         [](const Bytes&) {
             return SceneFile([](FileBuilder& f) { f.AddNode(1, 0, kNoIndex, L"a", 0, true); }, {});
         },
         "runs past the end of chunk 0x5311"},
        {"bytes left over in a chunk",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) { f.AddNode(1, 0, 0, L"a"); },
                 [](FileBuilder& f) {
                     f.Open(kObjectChunk).Class(GEOMOBJECT_CLASS_ID, kAllClassID);
                     // One extra byte after the block id inside the block-id chunk is left unread,
                     // which the loader refuses.
                     f.Open(kBlockChunk).Open(kBlockIdChunk).U16(kBlock).U8(7).Close().Close().Close();
                 });
         },
         "block (chunk 0x5330 at byte 205): 1 unexpected bytes at byte 231, before the end of the chunk"},
        {"node list missing",
         [](const Bytes&) {
             FileBuilder f;
             f.Open(kSceneChunk).Open(kObjectsChunk).Close().Close();
             return f.Done();
         },
         "where the node list (chunk 0x5310) belongs"},
        {"chunk after the scene",
         [](const Bytes&) {
             FileBuilder f;
             f.Open(kSceneChunk).Open(kNodesChunk).Close().Open(kObjectsChunk).Close().Close();
             f.Open(kSceneChunk).Close();
             return f.Done();
         },
         "after the scene"},
        {"vertex count larger than what remains",
         [](const Bytes&) {
             return SceneFile([](FileBuilder& f) { f.AddNode(1, 0, 0, L"a"); },
                              [](FileBuilder& f) {
                                  f.Open(kObjectChunk).Class(GEOMOBJECT_CLASS_ID, triObjectClassID);
                                  // It claims 100000000 vertices but writes only two, so the count
                                  // is checked against the bytes remaining before anything is
                                  // allocated.
                                  f.MeshChunk(100000000, 2, {}).Close();
                              });
         },
         "ReadCount: the count 100000000"},
        {"entry count larger than what remains",
         [&](const Bytes&) {
             return all([](FileBuilder& f) {
                 // A table count of 0xFFFFFFF0 followed by a single entry: the count is refused
                 // before any entry is read.
                 f.Open(kParamChunk).U16(pNodes).I32(TYPE_INODE_TAB).U32(0xFFFFFFF0u).U8(3).U32(1).Close();
             });
         },
         "ReadCount: the count 4294967280"},
        {"unknown class id",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) { f.AddNode(1, 0, 0, L"a"); },
                 [](FileBuilder& f) {
                     f.Open(kObjectChunk).Class(GEOMOBJECT_CLASS_ID, Class_ID(0x1234, 0x5678)).Close();
                 });
         },
         "unknown class"},
        {"object chunk without its class",
         [](const Bytes&) {
             return SceneFile([](FileBuilder& f) { f.AddNode(1, 0, 0, L"a"); },
                              [](FileBuilder& f) { f.Open(kObjectChunk).Close(); });
         },
         "the class chunk is missing"},
        {"unexpected chunk in an object",
         [](const Bytes&) { return OneObject({}, [](FileBuilder& f) { f.Open(0x7777).U8(0).Close(); }); },
         "unexpected chunk 0x7777"},
        {"node handle in a parameter names no node",
         [&](const Bytes&) { return param(pNode, TYPE_INODE, ValueTag::kNode, 77); },
         "node handle 77 names no node of the file"},
        {"parent handle names no node",
         [](const Bytes&) { return SceneFile([](FileBuilder& f) { f.AddNode(1, 9, kNoIndex, L"a"); }, {}); },
         "parent handle 9 names no node of the file"},
        {"parent cycle",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) {
                     // "ok" is fine; x → z → y → x form a cycle that never reaches the root.
                     f.AddNode(1, 0, kNoIndex, L"ok")
                         .AddNode(2, 4, kNoIndex, L"x")
                         .AddNode(3, 2, kNoIndex, L"y");
                     f.AddNode(4, 3, kNoIndex, L"z");
                 },
                 {});
         },
         "parent cycle"},
        {"own parent",
         [](const Bytes&) { return SceneFile([](FileBuilder& f) { f.AddNode(5, 5, kNoIndex, L"x"); }, {}); },
         "parent cycle"},
        {"duplicate handle",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) { f.AddNode(1, 0, kNoIndex, L"a").AddNode(1, 0, kNoIndex, L"b"); }, {});
         },
         "duplicate handle"},
        {"the root's handle",
         [](const Bytes&) { return SceneFile([](FileBuilder& f) { f.AddNode(0, 0, kNoIndex, L"a"); }, {}); },
         "handle 0 belongs to the scene's root"},
        {"unknown node flags",
         [](const Bytes&) {
             return SceneFile([](FileBuilder& f) { f.AddNode(1, 0, kNoIndex, L"a", 0x10); }, {});
         },
         "unknown node flags"},
        {"object index outside the file",
         [](const Bytes&) { return SceneFile([](FileBuilder& f) { f.AddNode(1, 0, 3, L"a"); }, {}); },
         "uses object 3, but the file holds 0 objects"},
        {"object no node uses",
         [](const Bytes&) {
             return SceneFile([](FileBuilder& f) { f.AddNode(1, 0, kNoIndex, L"a"); },
                              [](FileBuilder& f) { f.AllObject({}); });
         },
         "no node uses the object"},
        {"value of the wrong alternative",
         [&](const Bytes&) { return param(pFloat, TYPE_FLOAT, ValueTag::kInt, 3); },
         "entry 0: holds an int, but a parameter of TYPE_FLOAT takes a float"},
        {"unknown alternative",
         [&](const Bytes&) { return param(pInt, TYPE_INT, static_cast<ValueTag>(9), 3); },
         "holds unknown alternative 9"},
        {"plain parameter with two entries",
         [&](const Bytes&) {
             return all([](FileBuilder& f) {
                 // Two int entries and a key count of 0 for a plain int, which must hold exactly
                 // one.
                 f.Open(kParamChunk).U16(pInt).I32(TYPE_INT).U32(2).U8(1).U32(1).U8(1).U32(2).U32(0).Close();
             });
         },
         "exactly one entry; the file gives 2"},
        {"keys on a parameter that is not animatable",
         [&](const Bytes&) { return param(pFloat, TYPE_FLOAT, ValueTag::kFloat, Bits(1.0f), 1); },
         "cannot be animated"},
        {"two keys at one time",
         [&](const Bytes&) { return param(pKeyed, TYPE_FLOAT, ValueTag::kFloat, Bits(1.0f), 2); },
         "two keys at time 0"},
        {"texture map in a file",
         [&](const Bytes&) { return param(pMap, TYPE_TEXMAP, ValueTag::kTexmap, 0); },
         "texture maps are not supported yet"},
        {"parameter twice",
         [&](const Bytes&) {
             return all([](FileBuilder& f) {
                 f.Param(pInt, TYPE_INT, ValueTag::kInt, 1).Param(pInt, TYPE_INT, ValueTag::kInt, 2);
             });
         },
         "holds this parameter twice"},
        {"reference loop",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) { f.AddNode(1, 0, 0, L"a").AddNode(2, 0, 1, L"b"); },
                 [](FileBuilder& f) {
                     // Object 0 (node "a") lists node "b", and object 1 (node "b") lists node "a":
                     // each node depends on the other.
                     f.AllObject([](FileBuilder& p) { p.Param(pNode, TYPE_INODE, ValueTag::kNode, 2); });
                     f.AllObject([](FileBuilder& p) { p.Param(pNode, TYPE_INODE, ValueTag::kNode, 1); });
                 });
         },
         "a reference loop: node \"a\" (handle 1) uses object 0, object 0 lists node \"b\" (handle 2) in "
         "block 0 "
         "parameter 5"},
        {"modifier stack before any node",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) {
                     // The stack chunk comes before the first node chunk, so there is no node to
                     // attach it to.
                     f.Stack({{0, 0}}).AddNode(1, 0, 1, L"a");
                 },
                 [](FileBuilder& f) { f.ShiftObject().AllObject({}); });
         },
         "a modifier stack (chunk 0x5312 at byte 48) before any node"},
        {"vertex-colour display before any node",
         [](const Bytes&) {
             return SceneFile([](FileBuilder& f) { f.VertexColours(0, 0).AddNode(1, 0, kNoIndex, L"a"); },
                              {});
         },
         "a vertex-colour display (chunk 0x5316 at byte 48) before any node"},
        {"second vertex-colour display of a node",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) {
                     f.AddNode(1, 0, kNoIndex, L"a").VertexColours(1, 0).VertexColours(1, 0);
                 },
                 {});
         },
         "the node has a second vertex-colour display"},
        {"unknown vertex-colour flags",
         [](const Bytes&) {
             return SceneFile([](FileBuilder& f) { f.AddNode(1, 0, kNoIndex, L"a").VertexColours(4, 0); },
                              {});
         },
         "unknown vertex-colour flags 0x00000004"},
        {"vertex-colour display cut short",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) {
                     f.AddNode(1, 0, kNoIndex, L"a").Open(kNodeVertexColourChunk).U32(1).Close();
                 },
                 {});
         },
         "vertex-colour display (chunk 0x5316"},
        {"vertex-colour display with bytes to spare",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) {
                     f.AddNode(1, 0, kNoIndex, L"a").Open(kNodeVertexColourChunk).U32(1).I32(0).U8(0).Close();
                 },
                 {});
         },
         "1 unexpected bytes"},
        {"vertex-colour display holding chunks",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) {
                     f.AddNode(1, 0, kNoIndex, L"a")
                         .Open(kNodeVertexColourChunk)
                         .Open(kNodeChunk)
                         .Close()
                         .Close();
                 },
                 {});
         },
         "the chunk holds chunks, not data"},
        {"second modifier stack of a node",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) {
                     f.AddNode(1, 0, 0, L"a").Stack({{1, 0}}).Stack({{1, 0}});
                 },
                 [](FileBuilder& f) { f.AllObject({}).ShiftObject(); });
         },
         "the node has a second modifier stack"},
        {"modifier count larger than what remains",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) { f.AddNode(1, 0, 0, L"a").Open(kStackChunk).U32(1000).U32(1).Close(); },
                 [](FileBuilder& f) { f.AllObject({}).ShiftObject(); });
         },
         "ReadCount: the count 1000"},
        {"unknown modifier flags",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) {
                     f.AddNode(1, 0, 0, L"a").Stack({{1, 6}});
                 },
                 [](FileBuilder& f) { f.AllObject({}).ShiftObject(); });
         },
         "modifier 0: unknown modifier flags 0x00000006"},
        {"modifier index outside the file",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) {
                     f.AddNode(1, 0, 0, L"a").Stack({{5, 0}});
                 },
                 [](FileBuilder& f) { f.AllObject({}); });
         },
         "uses object 5 as a modifier, but the file holds 1 objects"},
        {"modifier stack on a node without an object",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) {
                     f.AddNode(1, 0, kNoIndex, L"a").Stack({{0, 0}});
                 },
                 [](FileBuilder& f) { f.ShiftObject(); });
         },
         "a modifier stack on a node without an object"},
        {"one entry used as an object and as a modifier",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) {
                     // Object 1 is used as a modifier by "a" and as the object of "b".
                     f.AddNode(1, 0, 0, L"a").Stack({{1, 0}}).AddNode(2, 0, 1, L"b");
                 },
                 [](FileBuilder& f) { f.AllObject({}).ShiftObject(); });
         },
         "as its object, but a node uses it as a modifier"},
        {"modifier entry of an object class (found once the objects are made)",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) {
                     // Stack entry 1 is an AllTypes, whose class makes objects, not modifiers.
                     f.AddNode(1, 0, 0, L"a").Stack({{1, 0}});
                 },
                 [](FileBuilder& f) { f.AllObject({}).AllObject({}); });
         },
         "the class does not make a modifier"},
        {"object entry of a modifier class (found once the objects are made)",
         [](const Bytes&) {
             return SceneFile([](FileBuilder& f) { f.AddNode(1, 0, 0, L"a"); },
                              [](FileBuilder& f) { f.ShiftObject(); });
         },
         "the class does not make an object a node can hold"},
        {"modifier depending on its own node",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) {
                     f.AddNode(1, 0, 0, L"a").Stack({{1, 0}});
                 },
                 [](FileBuilder& f) { f.AllObject({}).ShiftObject(1); });
         },
         "a reference loop: node \"a\" (handle 1) uses object 1, object 1 lists node \"a\" (handle 1)"},
        {"mesh face using a missing vertex",
         [](const Bytes&) {
             return SceneFile([](FileBuilder& f) { f.AddNode(1, 0, 0, L"a"); },
                              [](FileBuilder& f) {
                                  f.Open(kObjectChunk).Class(GEOMOBJECT_CLASS_ID, triObjectClassID);
                                  // The mesh has three vertices, 0 to 2, so index 3 is past the
                                  // end.
                                  f.MeshChunk(3, 3, {0, 1, 3}).Close();
                              });
         },
         "face 0: uses vertex 3, the mesh has 3"},
        {"mesh of an object that is not a mesh (found once the objects are made)",
         [](const Bytes&) {
             return SceneFile([](FileBuilder& f) { f.AddNode(1, 0, 0, L"a").AddNode(2, 0, 1, L"b"); },
                              [](FileBuilder& f) {
                                  f.AllObject({});
                                  f.AllObject({}, [](FileBuilder& m) { m.MeshChunk(3, 3, {0, 1, 2}); });
                              });
         },
         "not a triangle mesh"},
        {"object's Load reads past its data (leaving the reader failed)",
         [](const Bytes&) {
             return SceneFile(
                 [](FileBuilder& f) { f.AddNode(1, 0, 0, L"a").AddNode(2, 0, 1, L"b"); },
                 [](FileBuilder& f) {
                     f.AllObject({});
                     f.AllObject({}, [](FileBuilder& m) {
                         // The note chunk holds a string and one byte, while Load reads a 4-byte
                         // counter, so it reads past its chunk.
                         m.Open(kObjectDataChunk).Open(kNoteChunk).Str(L"x").U8(0).Close().Close();
                     });
                 });
         },
         "its Load failed (chunk 0x5350"},
        {"object's Load refuses its data",
         [](const Bytes&) {
             return OneObject({},
                              [](FileBuilder& m) { m.Open(kObjectDataChunk).Open(0x0999).Close().Close(); });
         },
         "its Load refused its data"},
        {"chunk after the object's own chunks",
         [](const Bytes&) {
             return OneObject({}, [](FileBuilder& m) {
                 // A block chunk after the object-data chunk; nothing may follow the object's own
                 // chunks.
                 m.Open(kObjectDataChunk)
                     .Close()
                     .Open(kBlockChunk)
                     .Open(kBlockIdChunk)
                     .U16(1)
                     .Close()
                     .Close();
             });
         },
         "after the object's own chunks"},
    };

    // The open scene is the rich scene. Each case's file is either derived from its saved bytes or
    // built from scratch.
    BuildRichScene();
    const Bytes good = standin::SaveSceneBytes();
    const std::string before = Describe(true);
    const int alive = AllTypes::alive;
    const long tris = standin::TriObjectCount().Alive();
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error = "no error";
        try {
            standin::LoadSceneBytes(c.file(good));
        } catch (const SceneFileError& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Every load refusal starts with this prefix; rfind(…, 0) finds it only at position 0.
        EXPECT_EQ(error.rfind("cannot load the scene (in memory): ", 0), 0u) << error;
        // Describe(true) includes addresses, so a load that replaced objects with equal copies
        // would also fail here.
        EXPECT_EQ(Describe(true), before);
        EXPECT_EQ(AllTypes::alive, alive) << "objects made for the failed load are deleted";
        EXPECT_EQ(standin::TriObjectCount().Alive(), tris);
    }
}

// Offsets of the bytes inside data chunks (not chunk headers), so that damage can aim past the chunk layer.
std::vector<std::size_t> PayloadOffsets(const Bytes& b) {
    std::vector<std::size_t> out;
    std::vector<std::pair<std::size_t, std::size_t>> stack{{standin::kSceneHeaderBytes, b.size()}};
    while (!stack.empty()) {
        auto [at, end] = stack.back();
        stack.pop_back();
        while (at + standin::kChunkHeaderBytes <= end) {
            std::uint16_t flags = 0;
            std::uint64_t length = 0;
            std::memcpy(&flags, &b[at + 2], 2);
            std::memcpy(&length, &b[at + 4], 8);
            const std::size_t begin = at + standin::kChunkHeaderBytes;
            if (flags & standin::kContainerFlag) {
                stack.push_back({begin, begin + length});
            } else {
                for (std::size_t i = begin; i < begin + length; ++i) out.push_back(i);
            }
            at = begin + length;
        }
    }
    return out;
}

// Random damage, with and without a valid checksum, must end in a load or a SceneFileError; a failed
// load leaves the scene as it was.
TEST_F(SceneIOTest, RandomDamageNeverCrashes) {
    BuildRichScene();
    const Bytes good = standin::SaveSceneBytes();
    const std::vector<std::size_t> payload = PayloadOffsets(good);
    std::string before = Describe(true);
    // A fixed seed makes every run damage the same bytes, so a failure can be repeated.
    std::mt19937 rng(20240611);
    int refused = 0, loaded = 0;
    for (int round = 0; round < 1500; ++round) {
        Bytes b = good;
        const auto pick = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
        };
        // Five kinds: flip 1 to 3 bits, truncate, overwrite four bytes with an edge value, replace
        // one byte, insert one byte.
        const int kind = static_cast<int>(pick(5));
        const bool aimed = pick(2) == 0;  // inside data chunks, past the chunk layer's checks
        const auto somewhere = [&] {
            return aimed ? payload[pick(payload.size())]
                         : standin::kSceneHeaderBytes + pick(b.size() - standin::kSceneHeaderBytes);
        };
        const std::size_t at = somewhere();
        if (kind == 0) {
            for (std::size_t k = 1 + pick(3); k > 0; --k)
                b[somewhere()] ^= static_cast<std::uint8_t>(1u << pick(8));
        } else if (kind == 1) {
            b.resize(at);
        } else if (kind == 2) {
            static const std::uint32_t kValues[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0x10000};
            const std::uint32_t v = kValues[pick(std::size(kValues))];
            // The bound keeps the write inside a file whose end is closer than four bytes.
            for (std::size_t i = 0; i < 4 && at + i < b.size(); ++i)
                b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        } else if (kind == 3) {
            b[at] = static_cast<std::uint8_t>(pick(256));
        } else {
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(pick(256)));
        }
        // Aimed damage is always resealed and other damage three times in four. The rest is mostly
        // caught by the length or checksum check, while resealed files reach the structure and
        // value checks.
        if (aimed || pick(4) != 0) Reseal(b);
        try {
            standin::LoadSceneBytes(b);
            ++loaded;
            // A damaged file that loads replaces the scene, so the good file is loaded again and
            // `before` taken anew for the next round.
            standin::LoadSceneBytes(good);
            before = Describe(true);
        } catch (const SceneFileError&) {
            ++refused;
            // ASSERT stops at the first round that changed the scene, so later rounds do not
            // compare against a broken scene.
            ASSERT_EQ(Describe(true), before) << "round " << round;
        }
    }
    // Both counts above zero show that the damage is neither always harmless nor always refused.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
    RecordProperty("refused", refused);
    RecordProperty("loaded", loaded);
}

// ---- values outside their range, and numbers that are not finite ---------------------------------------

struct Spot {
    USHORT id;
    // Offset of the chunk's header and offset of its payload within the file.
    std::size_t header, payload;
};

// Every chunk of the file, in file order.
std::vector<Spot> Chunks(const Bytes& b) {
    std::vector<Spot> out;
    // Recurses into containers right after recording them, so chunks come out in file order, each
    // container before its kids.
    const std::function<void(std::size_t, std::size_t)> walk = [&](std::size_t at, std::size_t end) {
        while (at + standin::kChunkHeaderBytes <= end) {
            std::uint16_t id = 0, flags = 0;
            std::uint64_t length = 0;
            std::memcpy(&id, &b[at], 2);
            std::memcpy(&flags, &b[at + 2], 2);
            std::memcpy(&length, &b[at + 4], 8);
            const std::size_t begin = at + standin::kChunkHeaderBytes;
            out.push_back({id, at, begin});
            if (flags & standin::kContainerFlag) walk(begin, begin + length);
            at = begin + length;
        }
    };
    walk(standin::kSceneHeaderBytes, b.size());
    return out;
}

Spot NthChunk(const Bytes& b, USHORT id, std::size_t n) {
    for (const Spot& s : Chunks(b)) {
        // `n` counts down over matching chunks only, so n = 0 gives the first match. An empty Spot
        // is returned after a failure.
        if (s.id == id && n-- == 0) return s;
    }
    ADD_FAILURE() << "no such chunk " << id;
    return {};
}

// The parameter's chunk; ids are unique in the files used here.
Spot ParamChunk(const Bytes& b, ParamID id) {
    for (const Spot& s : Chunks(b)) {
        // Compares the 16-bit id byte by byte, least significant byte first, which matches only
        // ids below 256.
        if (s.id == kParamChunk && b[s.payload] == id && b[s.payload + 1] == 0) return s;
    }
    ADD_FAILURE() << "no parameter " << id;
    return {};
}

std::string At(const char* what, std::size_t header) {
    return std::string("chunk ") + what + " at byte " + std::to_string(header);
}

// Four bytes of a file to overwrite, and how a refusal names their place.
struct Target {
    std::size_t at;
    std::string where;
};
using Aim = std::function<Target(const Bytes&)>;

// A parameter's entry k (of `bytes` bytes after its alternative), component c of a point.
Aim EntryOf(ParamID id, std::size_t k, std::size_t bytes = 4, std::size_t c = 0) {
    return [=](const Bytes& b) {
        const Spot s = ParamChunk(b, id);
        // Each entry takes one tag byte plus `bytes` value bytes after the 10 bytes of id, type
        // and count. Entry 1 of pWeights starts at payload + 15, its value at + 16; component y of
        // a point (12 bytes) is at entry + 5.
        const std::size_t entry = s.payload + 10 + (1 + bytes) * k;  // after id, type and count
        return Target{entry + 1 + 4 * c, "parameter " + std::to_string(id) + " (" + At("0x5332", s.header) +
                                             ") entry " + std::to_string(k) + " at byte " +
                                             std::to_string(entry)};
    };
}
// Key k of a plain parameter of 4-byte values.
Aim KeyOf(ParamID id, std::size_t k) {
    return [=](const Bytes& b) {
        const Spot s = ParamChunk(b, id);
        // 15 bytes of header and one entry, then 4 bytes of key count. Key k starts 9 × k further
        // on, with its value after the 4-byte time and the tag byte, at key + 5; the expected
        // message gives key + 4.
        const std::size_t key = s.payload + 15 + 4 + 9 * k;  // after the entry and the key count
        return Target{key + 5, "parameter " + std::to_string(id) + " (" + At("0x5332", s.header) + ") key " +
                                   std::to_string(k) + " at byte " + std::to_string(key + 4)};
    };
}
// Float `index` of node n's transform and offsets: 0-11 the local transform by rows, 12-14 the offset
// position, 15-17 the offset scale.
Aim NodeFloat(std::size_t n, int index) {
    return [=](const Bytes& b) {
        const Spot s = NthChunk(b, kNodeChunk, n);
        std::uint32_t nameBytes = 0;
        // The name's length, read as a byte count, sits after the handle, parent and object index.
        std::memcpy(&nameBytes, &b[s.payload + 12], 4);
        // The floats start after the 4-byte length and the name. Index 17 is 68 bytes in: the z of
        // the offset scale.
        const std::size_t at = s.payload + 16 + nameBytes + 4 * static_cast<std::size_t>(index);
        // index % 3 picks the axis: 13 gives 'y', the offset position's y.
        const std::string axis(1, static_cast<char>('x' + index % 3));
        const std::string what = index < 12 ? "local transform row " + std::to_string(index / 3) +
                                                  " column " + std::to_string(index % 3)
                                 : index < 15 ? "object offset position " + axis
                                              : "object offset scale " + axis;
        return Target{at, At("0x5311", s.header) + "): " + what + " at byte " + std::to_string(at)};
    };
}
Aim VertexOf(std::size_t v, std::size_t c) {
    return [=](const Bytes& b) {
        const Spot s = NthChunk(b, kMeshChunk, 0);
        // Skips the 4-byte vertex count; each vertex is three 4-byte floats.
        const std::size_t at = s.payload + 4 + 12 * v + 4 * c;
        return Target{at, "mesh (" + At("0x5340", s.header) + "): vertex " + std::to_string(v) + " " +
                              std::string(1, static_cast<char>('x' + c)) + " at byte " + std::to_string(at)};
    };
}

std::uint32_t IntBits(int v) {
    // The two's-complement bit pattern, so -1 becomes 0xFFFFFFFF.
    return static_cast<std::uint32_t>(v);
}

class SceneValuesTest : public SceneIOTest {
  protected:
    // A mesh on node 0 and a Ranged object on node 1 ("r"), with every value inside its range.
    static Ranged* BuildRangedScene() {
        TriObject* tri = CreateNewTriObject();
        tri->mesh.setNumVerts(3);
        tri->mesh.setVert(0, 0, 0, 0), tri->mesh.setVert(1, 1, 0, 0), tri->mesh.setVert(2, 0, 1, 0);
        tri->mesh.setNumFaces(1);
        tri->mesh.faces[0].setVerts(0, 1, 2);
        Make(L"ground", tri);
        auto* r = NewRanged();
        Make(L"r", r);
        // Keys at 0 and 100 give KeyOf something to aim at, key 1 being the one at time 100.
        Set(r, pRelax, {TYPE_INT, {10}, {{0, 10}, {100, 20}}});
        Set(r, pAmount, {TYPE_FLOAT, {1.0f}, {{0, 1.0f}, {100, 1.5f}}});
        Set(r, pWeights, {TYPE_FLOAT_TAB, {0.25f, 0.75f}, {}});
        Set(r, pSteps, {TYPE_INT_TAB, {-2, 2}, {}});
        Set(r, pColor, {TYPE_POINT3, {Point3(0.1f, 0.2f, 0.3f)}, {}});
        return r;
    }
    static Ranged* NewRanged() {
        return static_cast<Ranged*>(static_cast<Object*>(rangedDesc.Create(FALSE)));
    }
    static void Set(Ranged* o, ParamID id, standin::ParamValue v) {
        standin::SetStoredValue(o->pblock2, id, v);
    }
    static IParamBlock2* LoadedBlock() {
        Node* n = TheScene().FindByName(L"r");
        auto* r = n ? dynamic_cast<Ranged*>(n->GetObjectRef()) : nullptr;
        return r ? r->pblock2 : nullptr;
    }
    // An empty value when there is no loaded "r", so entries.at(0) throws instead of reading
    // garbage.
    static standin::ParamValue Loaded(ParamID id) {
        IParamBlock2* pb = LoadedBlock();
        return pb ? standin::GetStoredValue(pb, id) : standin::ParamValue{};
    }
    static Point3 LoadedVertex(int v) {
        // Node "ground" must exist; only a missing mesh is handled.
        auto* tri = dynamic_cast<TriObject*>(TheScene().FindByName(L"ground")->GetObjectRef());
        return tri ? tri->mesh.getVert(v) : Point3(0, 0, 0);
    }
};

// The case that shows why: a small saved scene with the mesher's relax at 2^31 - 1 would keep evaluating
// for hours. Code sets values without clamping, so the runtime saves it as it is; loading clamps it to the
// declared maximum, as the user interface and scene descriptions do.
TEST_F(SceneValuesTest, RelaxAtIntMaxLoadsClampedToTheDeclaredMaximum) {
    Ranged* r = NewRanged();
    Make(L"r", r);
    r->pblock2->SetValue(pRelax, 0, INT_MAX);
    ASSERT_EQ(r->pblock2->GetInt(pRelax), INT_MAX);
    const Bytes bytes = standin::SaveSceneBytes();
    // The file is small, yet without the clamp the value it holds would make the mesher run for
    // hours.
    EXPECT_LT(bytes.size(), 4096u);
    Reset();
    standin::LoadSceneBytes(bytes);
    ASSERT_TRUE(LoadedBlock());
    EXPECT_EQ(LoadedBlock()->GetInt(pRelax), kRelaxMax);
    // Clamped to the declared maximum, not to some other limit.
    EXPECT_EQ(LoadedBlock()->GetInt(pRelax), rangedBlock.GetParamDef(pRelax).range_high.i);
}

// Each damaged value of a saved file: loaded clamped (or kept, where no range applies), or refused naming
// the chunk and the byte, with the open scene as it was.
TEST_F(SceneValuesTest, DamagedValueTable) {
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const auto entry = [](ParamID id) { return Loaded(id).entries.at(0); };
    const auto key = [](ParamID id, std::size_t k) { return Loaded(id).keys.at(k).value; };
    using Scalar = standin::ParamScalar;
    struct ValueCase {
        const char* name;
        Aim aim;
        std::uint32_t bits;
        // Empty for cases that must load; these run `check` against the loaded scene.
        std::string refusal;          // the problem a refusal names; empty: the file loads
        std::function<void()> check;  // what the loaded scene holds
    };
    const std::vector<ValueCase> cases = {
        {"int above its range", EntryOf(pRelax, 0), IntBits(INT_MAX), "",
         [&] { EXPECT_EQ(entry(pRelax), Scalar(kRelaxMax)); }},
        {"int below its range", EntryOf(pRelax, 0), IntBits(INT_MIN), "",
         [&] { EXPECT_EQ(entry(pRelax), Scalar(0)); }},
        {"int key above its range", KeyOf(pRelax, 1), IntBits(20001), "",
         [&] {
             EXPECT_EQ(key(pRelax, 1), Scalar(kRelaxMax));
             EXPECT_EQ(LoadedBlock()->GetInt(pRelax, 100), kRelaxMax);
         }},
        {"float below its range", EntryOf(pAmount, 0), Bits(-3.0f), "",
         [&] { EXPECT_EQ(entry(pAmount), Scalar(0.5f)); }},
        {"float key far above its range", KeyOf(pAmount, 1), Bits(3e38f), "",
         [&] { EXPECT_EQ(key(pAmount, 1), Scalar(2.0f)); }},
        {"float table entry above its range", EntryOf(pWeights, 1), Bits(7.0f), "",
         [&] {
             EXPECT_EQ(Loaded(pWeights).entries, (std::vector<Scalar>{0.25f, 1.0f}));
         }},
        {"int table entry below its range", EntryOf(pSteps, 0), IntBits(-100), "",
         [&] {
             EXPECT_EQ(Loaded(pSteps).entries, (std::vector<Scalar>{-5, 2}));
         }},
        {"radio index on its last button", EntryOf(pChoice, 0), 2, "",
         [&] { EXPECT_EQ(entry(pChoice), Scalar(2)); }},
        {"point outside its range: points are not clamped", EntryOf(pColor, 0, 12, 0), Bits(5.0f), "",
         [&] { EXPECT_EQ(entry(pColor), Scalar(Point3(5.0f, 0.2f, 0.3f))); }},
        {"huge int without a range", EntryOf(pCount, 0), IntBits(INT_MAX), "",
         [&] { EXPECT_EQ(entry(pCount), Scalar(INT_MAX)); }},
        {"huge float without a range", EntryOf(pFree, 0), Bits(-3e38f), "",
         [&] { EXPECT_EQ(entry(pFree), Scalar(-3e38f)); }},
        {"huge translation", NodeFloat(1, 9), Bits(3e38f), "",
         [&] { EXPECT_EQ(TheScene().FindByName(L"r")->LocalTM().GetTrans().x, 3e38f); }},
        {"huge offset scale", NodeFloat(1, 17), Bits(-1e30f), "",
         [&] { EXPECT_EQ(TheScene().FindByName(L"r")->GetObjOffsetScale().z, -1e30f); }},
        {"huge vertex", VertexOf(1, 2), Bits(-3e38f), "", [&] { EXPECT_EQ(LoadedVertex(1).z, -3e38f); }},

        {"NaN float", EntryOf(pFree, 0), Bits(nan), "NaN is not a finite number", {}},
        {"infinite float, even with a range to clamp it to",
         EntryOf(pAmount, 0),
         Bits(inf),
         "+infinity is not a finite number",
         {}},
        {"infinite key", KeyOf(pAmount, 0), Bits(-inf), "-infinity is not a finite number", {}},
        {"NaN table entry", EntryOf(pWeights, 1), Bits(nan), "NaN is not a finite number", {}},
        {"NaN point component",
         EntryOf(pColor, 0, 12, 1),
         Bits(nan),
         "component y: NaN is not a finite number",
         {}},
        {"boolean 2", EntryOf(pOn, 0), 2, "a boolean holds 0 or 1, not 2", {}},
        {"boolean -1", EntryOf(pOn, 0), IntBits(-1), "a boolean holds 0 or 1, not -1", {}},
        {"radio index past its buttons", EntryOf(pChoice, 0), 3, "radio button index 3 outside 0 to 2", {}},
        {"negative radio index",
         EntryOf(pChoice, 0),
         IntBits(-1),
         "radio button index -1 outside 0 to 2",
         {}},
        {"NaN in the transform", NodeFloat(1, 0), Bits(nan), "NaN is not a finite number", {}},
        {"infinite translation", NodeFloat(0, 11), Bits(inf), "+infinity is not a finite number", {}},
        {"infinite offset position", NodeFloat(1, 13), Bits(-inf), "-infinity is not a finite number", {}},
        {"NaN offset scale", NodeFloat(1, 15), Bits(-nan), "NaN is not a finite number", {}},
        {"NaN vertex", VertexOf(2, 0), Bits(nan), "NaN is not a finite number", {}},
        {"infinite vertex", VertexOf(0, 1), Bits(inf), "+infinity is not a finite number", {}},
    };

    // The file comes from the ranged scene. Each case opens the rich scene instead, so a refused
    // load must leave a quite different scene untouched.
    BuildRangedScene();
    const Bytes good = standin::SaveSceneBytes();
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        BuildRichScene();
        const std::string before = Describe(true);
        const long tris = standin::TriObjectCount().Alive();
        Bytes b = good;
        const Target t = c.aim(good);
        for (int i = 0; i < 4; ++i)
            b[t.at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.bits >> (8 * i));
        Reseal(b);
        std::string error;
        try {
            standin::LoadSceneBytes(b);
        } catch (const SceneFileError& e) {
            error = e.what();
        }
        if (c.refusal.empty()) {
            EXPECT_EQ(error, "");
            // The check reads the loaded "r". After a failed load "r" does not exist, and the
            // check would throw instead of reporting.
            if (error.empty()) c.check();
            continue;
        }
        // The problem must follow the place exactly, as "<where>: <problem>".
        EXPECT_NE(error.find(t.where + ": " + c.refusal), std::string::npos)
            << error << "\nexpected: " << t.where << ": " << c.refusal;
        EXPECT_EQ(Describe(true), before);
        EXPECT_EQ(standin::TriObjectCount().Alive(), tris) << "meshes made for the failed load are deleted";
    }
}

// What loading would refuse is refused on saving too, so a saved file always loads; values outside their
// range are saved as they are.
TEST_F(SceneValuesTest, SaveRefusesWhatLoadingWouldRefuse) {
    Ranged* r = BuildRangedScene();
    Node* node = TheScene().FindByName(L"r");
    auto* tri = dynamic_cast<TriObject*>(TheScene().FindByName(L"ground")->GetObjectRef());
    ASSERT_TRUE(tri);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto saveError = [] {
        try {
            standin::SaveSceneBytes();
        } catch (const SceneFileError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    struct SaveCase {
        const char* name;
        std::function<void()> damage, repair;
        const char* message;
    };
    const Matrix3 tm = node->LocalTM();
    const std::vector<SaveCase> cases = {
        {"NaN parameter", [&] { r->pblock2->SetValue(pFree, 0, nan); },
         [&] { r->pblock2->SetValue(pFree, 0, 0.0f); },
         "parameter 7 entry 0: NaN is not a finite number, so the file could not be loaded back"},
        {"infinite key",
         [&] {
             Set(r, pAmount, {TYPE_FLOAT, {1.0f}, {{0, std::numeric_limits<float>::infinity()}}});
         },
         [&] {
             Set(r, pAmount, {TYPE_FLOAT, {1.0f}, {{0, 1.0f}, {100, 1.5f}}});
         },
         "parameter 1 key 0: +infinity is not a finite"},
        {"boolean 2", [&] { r->pblock2->SetValue(pOn, 0, 2); }, [&] { r->pblock2->SetValue(pOn, 0, 1); },
         "parameter 4 entry 0: a boolean holds 0 or 1, not 2"},
        {"radio index 3", [&] { r->pblock2->SetValue(pChoice, 0, 3); },
         [&] { r->pblock2->SetValue(pChoice, 0, 1); }, "radio button index 3 outside 0 to 2"},
        {"NaN transform",
         [&] {
             Matrix3 bad = tm;
             bad.SetRow(1, Point3(0.0f, nan, 0.0f));
             node->SetNodeTM(0, bad);
         },
         [&] {
             Matrix3 good = tm;
             node->SetNodeTM(0, good);
         },
         "node \"r\" (handle 2): local transform row 1 column 0: NaN is not a finite number"},
        {"NaN offset", [&] { node->SetObjOffsetPos(Point3(nan, 0.0f, 0.0f)); },
         [&] { node->SetObjOffsetPos(Point3(0, 0, 0)); }, "object offset position x: NaN is not a finite"},
        {"NaN vertex", [&] { tri->mesh.setVert(2, 0, 0, nan); }, [&] { tri->mesh.setVert(2, 0, 1, 0); },
         "mesh vertex 2 z: NaN is not a finite number"},
    };
    const Bytes good = standin::SaveSceneBytes();
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        const std::string error = saveError();
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        c.repair();
        // Each repair restores the value exactly, so the same bytes come out again.
        EXPECT_TRUE(standin::SaveSceneBytes() == good) << "repaired";
    }

    // Step 0 set to 9 and weight 1 to -2.0: out of range but finite, so the save keeps them as
    // they are and the load clamps them to 5 and 0.0.
    r->pblock2->SetValue(pSteps, 0, 9, 0);
    r->pblock2->SetValue(pWeights, 0, -2.0f, 1);
    const Bytes outside = standin::SaveSceneBytes();
    EXPECT_NE(outside, good);
    standin::LoadSceneBytes(outside);
    EXPECT_EQ(Loaded(pSteps).entries, (std::vector<standin::ParamScalar>{5, 2}));
    EXPECT_EQ(Loaded(pWeights).entries, (std::vector<standin::ParamScalar>{0.25f, 0.0f}));
}

}  // namespace
