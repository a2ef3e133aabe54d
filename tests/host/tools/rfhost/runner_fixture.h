// The scene runner's test base: the plug-in module loaded once per suite; every test starts from an empty
// scene with a folder of its own, runs scene files in-process into that folder and keeps what the run
// reports.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/threads.h"
#include "runtime/interface/host.h"
#include "runtime/modules/module_loader.h"
#include "runtime/scene/scene_runtime.h"
#include "scene_runner.h"
#include "sdk/object.h"
#include "sdk/paramblock.h"
#include "support/paths.h"

namespace rfhosttest {

namespace fs = std::filesystem;

// rfhost::MeshToObj's text as a plain string.
inline std::string ObjText(const Mesh& mesh, const Matrix3& tm, const std::string& header) {
    const rfhost::OutputBytes text = rfhost::MeshToObj(mesh, tm, header);
    return {text.begin(), text.end()};
}

// The test scenes, with their meshes in meshes/.
inline fs::path Scenes() {
    return fs::path(testsupport::DataDir()) / "scenes";
}

// A fresh folder, removed with everything in it at the end.
class TempDir {
  public:
    TempDir() {
        static int counter = 0;
        path_ = fs::temp_directory_path() /
                ("rfhost-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The heights (z) of the "v" lines of an OBJ text, in order.
inline std::vector<float> ObjHeights(const std::string& obj) {
    std::vector<float> z;
    std::istringstream in(obj);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("v ", 0) != 0) continue;
        std::istringstream v(line.substr(2));
        float x = 0, y = 0, h = 0;
        v >> x >> y >> h;
        z.push_back(h);
    }
    return z;
}

// A plug-in object's own mesh, or the triangle object a modifier stack hands on.
inline const Mesh& EvaluatedMesh(INode* node, TimeValue t) {
    Object* obj = node->EvalWorldState(t).obj;
    if (obj->ClassID() == triObjectClassID) return static_cast<TriObject*>(obj)->GetMesh();
    return static_cast<SimpleObjectBase*>(obj)->mesh;
}

class RunnerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        module_ = standin::PluginModule::Load(testsupport::ModulePath());
        module_->Attach();
        module_->DiscoverClasses();
    }
    static void TearDownTestSuite() { module_.reset(); }
    // A node of the built scene by name, its object's first parameter block, its evaluated mesh.
    static INode* Node(const wchar_t* name) { return standin::TheScene().FindByName(name); }
    static IParamBlock2* Block(const wchar_t* node) {
        INode* n = Node(node);
        return n ? n->GetObjectRef()->GetParamBlock(0) : nullptr;
    }
    static const Mesh& Evaluated(const wchar_t* node, TimeValue t) { return EvaluatedMesh(Node(node), t); }
    void SetUp() override { standin::ResetHost(); }
    void TearDown() override {
        standin::ResetHost();
        standin::SetMaxThreads(0);
    }

    // A run of `scene` into Out(), keeping its prompt lines, message boxes and log lines.
    rfhost::RunOptions Options(const fs::path& scene) {
        rfhost::RunOptions o;
        o.scene = scene;
        o.outDir = Out();
        o.prompt = [this](const std::string& s) { prompts_.push_back(s); };
        o.dialog = [this](const std::string& s) { dialogs_.push_back(s); };
        o.log = [this](const std::string& s) { log_.push_back(s); };
        return o;
    }
    rfhost::RunResult Run(const fs::path& scene, std::optional<TimeValue> time = std::nullopt) {
        rfhost::RunOptions o = Options(scene);
        o.time = time;
        return rfhost::RunScene(o);
    }
    // The message of the SceneError a run throws ("" when it succeeds).
    std::string RunError(const rfhost::RunOptions& o) {
        try {
            rfhost::RunScene(o);
        } catch (const rfhost::SceneError& e) {
            return e.what();
        }
        return "";
    }
    std::string RunError(const fs::path& scene) { return RunError(Options(scene)); }

    // The test's folder: the outputs go to its "out", which exists only once a run wrote something; the
    // rest is free for scenes the test writes.
    const fs::path& Dir() const { return dir_.path(); }
    fs::path Out() const { return Dir() / "out"; }
    fs::path Out(const std::string& rel) const { return Out() / rel; }
    // The log lines that are notes (values clamped to their range), in order.
    std::vector<std::string> Notes() const {
        std::vector<std::string> notes;
        for (const std::string& s : log_)
            if (s.find("note:") != std::string::npos) notes.push_back(s);
        return notes;
    }
    // Expects the notes to be, in order, `entry` followed by each of `expected`.
    void ExpectNotes(const std::string& entry, const std::vector<std::string>& expected) const {
        const std::vector<std::string> notes = Notes();
        ASSERT_EQ(notes.size(), expected.size());
        for (std::size_t i = 0; i < notes.size(); ++i)
            EXPECT_THAT(notes[i], ::testing::HasSubstr(entry + expected[i]));
    }

    static inline std::unique_ptr<standin::PluginModule> module_;
    TempDir dir_;
    std::vector<std::string> prompts_, dialogs_, log_;
};

}  // namespace rfhosttest
