// The binary scene loader on untrusted scene files, with the test box (a parameter block with a node list)
// and the built module's classes in the class directory. LoadSceneBytes either replaces the open scene or
// throws SceneFileError and leaves it as it was: the same nodes, objects and modifiers (the same C++
// objects) holding the same content (what saving them gives). A scene it loaded saves, and loads again to
// the same scene (the same file, once the nodes' handles follow the file's order).
//
// The file's header carries the body's length and checksum, which nearly every mutation would break, so
// that the loader would look no further: most mutated inputs are sealed again (length and checksum set to
// match), and every input stays a file that reproduces as it is.
//
// The seed corpus is written by this program: `fuzz_scene_file -write_seeds=DIR` saves the scenes it
// builds and the scenes two of the tests' scene files make, plus two damaged copies; vertex_colours.rfscene
// is box.rfscene with the node's vertex-colour display on and shaded; local_data.rfscene
// holds modifier contexts with local data (a tally shared by two nodes, each with data of its own), and
// sculpt.rfscene the displacements of the module's sculpt modifier. One seed was found by fuzzing:
// child_first.rfscene lists a node before its parent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/threads.h"
#include "fuzz_support.h"
#include "runtime/interface/host.h"
#include "runtime/modules/module_loader.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/scenefile/chunks.h"
#include "runtime/scenefile/scene_file.h"
#include "scene_runner.h"
#include "sdk/object.h"
#include "support/paths.h"
#include "support/scene_objects.h"
#include "support/tally_modifier.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using standin::Node;
using standin::TheScene;

// What a refused load must not change: the C++ objects of the scene, and what they hold.
struct Fingerprint {
    std::vector<const void*> objects;
    Bytes content;
    bool operator==(const Fingerprint&) const = default;
};

Fingerprint Take() {
    Fingerprint f;
    for (Node* n : TheScene().Nodes()) {
        f.objects.push_back(n);
        f.objects.push_back(n->GetParentNode());
        Object* ref = n->GetObjectRef();
        f.objects.push_back(ref);
        if (standin::DerivedObject* stack = standin::GetDerivedObject(n)) {
            f.objects.push_back(stack->GetObjRef());
            for (int k = 0; k < stack->NumModifiers(); ++k) f.objects.push_back(stack->GetModifier(k));
        }
    }
    f.content = standin::SaveSceneBytes();
    return f;
}

// The open scene the loads are tried on: boxes in a hierarchy, one listing another and moved by keys, and a
// mesh with texture coordinates and vertex colours under a modifier of the module's.
void BuildOpenScene() {
    standin::ResetHost();
    auto* box = new testobjects::TestBox;
    box->pblock2->SetValue(testobjects::pSize, 0, 5.0f);
    Node* a = TheScene().CreateNode(box, L"box");
    Matrix3 tm(1);
    tm.SetTrans(Point3(1.0f, 2.0f, 3.0f));
    a->SetNodeTM(0, tm);
    a->SetWireColor(RGB(10, 200, 30));

    auto* lister = new testobjects::TestBox;
    Node* b = TheScene().CreateNode(lister, L"lister");
    testobjects::ListNodes(lister, {a});
    a->AttachChild(b);
    b->SetObjOffsetPos(Point3(0.5f, 0.25f, -1.0f));
    b->Hide(TRUE);
    standin::TransformKey first, last;
    last.time = 10 * GetTicksPerFrame();
    last.parts.position = Point3(0.0f, 0.0f, 4.0f);
    last.parts.rotation = Point3(0.0f, 0.0f, 1.5f);
    b->SetTransformKeys({first, last});

    TriObject* tri = CreateNewTriObject();
    tri->mesh.setNumVerts(3);
    tri->mesh.setNumFaces(1);
    tri->mesh.setVert(0, Point3(0, 0, 0));
    tri->mesh.setVert(1, Point3(10, 0, 0));
    tri->mesh.setVert(2, Point3(0, 10, 0));
    tri->mesh.faces[0].setVerts(0, 1, 2);
    tri->mesh.setMapSupport(1);
    MeshMap& uv = tri->mesh.Map(1);
    uv.setNumVerts(3);
    uv.tv[1] = UVVert(1.0f, 0.0f, 0.0f);
    uv.tv[2] = UVVert(0.0f, 1.0f, 0.0f);
    uv.tf[0].setTVerts(0, 1, 2);
    tri->mesh.setNumVertCol(1);
    tri->mesh.vertCol[0] = VertColor(1.0f, 0.5f, 0.25f);
    tri->mesh.setNumVCFaces(1);
    Node* ground = TheScene().CreateNode(tri, L"ground");
    if (ClassDesc* noise = standin::TheClassDirectory().FindByName(L"RF[M] SnowNoise")) {
        auto* mod = dynamic_cast<Modifier*>(static_cast<Animatable*>(noise->Create(FALSE)));
        FUZZ_CHECK(mod != nullptr);
        standin::AddModifier(ground, mod);
    }
}

bool openSceneIsBuilt = false;

void PutLE(std::uint8_t* at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Sets the header's body length and checksum to match the body.
void Seal(std::uint8_t* data, std::size_t size) {
    if (size < standin::kSceneHeaderBytes) return;
    const std::span<const std::uint8_t> body(data + standin::kSceneHeaderBytes,
                                             size - standin::kSceneHeaderBytes);
    PutLE(data + 12, body.size(), 8);
    PutLE(data + 20, standin::Crc32(body), 4);
}

void WriteSeed(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    fuzzsupport::WriteFile(dir / name,
                           std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The saved scene a scene file of the tests makes.
Bytes SavedSceneOf(const char* sceneFile) {
    rfhost::RunOptions options;
    options.scene = fs::path(testsupport::DataDir()) / "scenes" / sceneFile;
    options.write = false;
    for (const rfhost::WrittenOutput& o : rfhost::RunScene(options).outputs) {
        if (o.kind == rfhost::OutputKind::kScene) return Bytes(o.contents.begin(), o.contents.end());
    }
    fuzzsupport::Fail(std::string(sceneFile) + " saves no scene");
}

// A triangle under the module's sculpt modifier, evaluated once: its context holds one displacement per
// vertex (a count chunk and the records).
Bytes SculptScene() {
    standin::ResetHost();
    TriObject* tri = CreateNewTriObject();
    tri->mesh.setNumVerts(3);
    tri->mesh.setNumFaces(1);
    tri->mesh.setVert(1, Point3(10, 0, 0));
    tri->mesh.setVert(2, Point3(0, 10, 0));
    tri->mesh.faces[0].setVerts(0, 1, 2);
    Node* node = TheScene().CreateNode(tri, L"sculpted");
    ClassDesc* sculpt = standin::TheClassDirectory().FindByName(L"SnowSculptMod");
    FUZZ_CHECK(sculpt != nullptr);
    auto* mod = dynamic_cast<Modifier*>(static_cast<Animatable*>(sculpt->Create(FALSE)));
    FUZZ_CHECK(mod != nullptr);
    standin::AddModifier(node, mod);
    node->EvalWorldState(0);
    return standin::SaveSceneBytes();
}

void WriteSeeds(const fs::path& dir) {
    fs::create_directories(dir);
    BuildOpenScene();
    const Bytes open = standin::SaveSceneBytes();
    WriteSeed(dir, "open.rfscene", open);
    WriteSeed(dir, "truncated.rfscene",
              Bytes(open.begin(), open.begin() + static_cast<long>(open.size() / 2)));
    Bytes flipped = open;
    flipped[flipped.size() / 3] ^= 0x40;
    WriteSeed(dir, "flipped.rfscene", flipped);

    standin::ResetHost();
    TheScene().CreateNode(new testobjects::TestBox, L"alone");
    WriteSeed(dir, "box.rfscene", standin::SaveSceneBytes());
    Node* alone = TheScene().FindByName(L"alone");
    alone->SetCVertMode(TRUE);
    alone->SetShadeCVerts(TRUE);
    WriteSeed(dir, "vertex_colours.rfscene", standin::SaveSceneBytes());

    WriteSeed(dir, "good.rfscene", SavedSceneOf("good.json"));
    WriteSeed(dir, "modifier.rfscene", SavedSceneOf("modifier_saved.json"));

    standin::ResetHost();
    auto* tally = static_cast<Modifier*>(testobjects::tallyDesc.Create(FALSE));
    for (int i = 0; i < 2; ++i) {
        auto* mc = new ModContext;
        mc->localData = new testobjects::TallyData({i, -7}, {0.5f * static_cast<float>(i)});
        standin::AddModifier(TheScene().CreateNode(CreateNewTriObject(), i == 0 ? L"first" : L"second"),
                             tally, mc);
    }
    WriteSeed(dir, "local_data.rfscene", standin::SaveSceneBytes());

    WriteSeed(dir, "sculpt.rfscene", SculptScene());
    standin::ResetHost();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::unique_ptr<standin::PluginModule> module =
        standin::PluginModule::Load(testsupport::ModulePath());
    module->Attach();
    module->DiscoverClasses();
    standin::TheClassDirectory().Add(&testobjects::boxDesc);
    standin::TheClassDirectory().Add(&testobjects::tallyDesc);
    standin::SetMaxThreads(1);
    constexpr std::string_view kWriteSeeds = "-write_seeds=";
    for (int i = 1; i < *argc; ++i) {
        const std::string_view arg = (*argv)[i];
        if (arg.substr(0, kWriteSeeds.size()) == kWriteSeeds) {
            WriteSeeds(arg.substr(kWriteSeeds.size()));
            std::exit(0);
        }
    }
    return 0;
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    // One in eight stays as mutated, so that the header's checks are tried too.
    if (seed % 8 != 0) Seal(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!openSceneIsBuilt) {
        BuildOpenScene();
        openSceneIsBuilt = true;
    }
    const Fingerprint before = Take();
    if (!fuzzsupport::Accepted<standin::SceneFileError>(
            [&] { standin::LoadSceneBytes(Bytes(data, data + size)); })) {
        FUZZ_CHECK(Take() == before);
        return 0;
    }
    openSceneIsBuilt = false;
    // The first reload may still renumber the nodes (loaded nodes get handles in file order, and a file
    // may list a child before its parent); from then on a save and a load change nothing.
    Bytes saved;
    for (int round = 0; round < 2; ++round) {
        FUZZ_CHECK(
            fuzzsupport::Accepted<standin::SceneFileError>([&] { saved = standin::SaveSceneBytes(); }));
        FUZZ_CHECK(fuzzsupport::Accepted<standin::SceneFileError>([&] { standin::LoadSceneBytes(saved); }));
    }
    FUZZ_CHECK(standin::SaveSceneBytes() == saved);
    return 0;
}
