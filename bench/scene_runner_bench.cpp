// The scene runner's checks of a scene file at sizes far beyond real scenes: 100,000 outputs (each checked
// for the file it writes being its own), and 100,000 nodes in chains of parents as deep as the scene
// allows (each checked for loops and depth). Parsing and checking stay linear in the size of the file.
// The first pass at a size also pays for fresh pages; later ones reuse them.
#include <benchmark/benchmark.h>

#include <string>

#include "scene_reader.h"

namespace {

const rfhost::Errors kErrors("bench.json");

std::string OutputsScene(int count) {
    std::string text = R"({ "nodes": [{ "name": "n", "class": "Editable Mesh" }], "outputs": [)";
    for (int i = 0; i < count; ++i) {
        text += (i ? ",\n" : "\n") + std::string(R"({ "node": "n", "obj": "meshes/)") + std::to_string(i) +
                R"(.obj" })";
    }
    return text + "] }";
}

// Chains of kMaxNodeDepth nodes, each child declared before its parent.
std::string ParentsScene(int count) {
    constexpr int kDepth = 1000;
    std::string text = R"({ "nodes": [)";
    for (int i = 0; i < count; ++i) {
        text += (i ? ",\n" : "\n") + std::string(R"({ "name": "n)") + std::to_string(i) +
                R"(", "class": "Editable Mesh")";
        if ((i + 1) % kDepth != 0) text += R"(, "parent": "n)" + std::to_string(i + 1) + "\"";
        text += " }";
    }
    return text + "] }";
}

void Check(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        const rfhost::json doc = rfhost::ParseSceneText(text, kErrors);
        const rfhost::ScenePlan plan = rfhost::ReadScene(doc, "/", kErrors);
        benchmark::DoNotOptimize(plan.outputs.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_CheckOutputs(benchmark::State& state) {
    Check(state, OutputsScene(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CheckOutputs)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CheckParents(benchmark::State& state) {
    Check(state, ParentsScene(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CheckParents)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
