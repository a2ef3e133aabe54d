// Which of the host's polygon-mesh and adjacency operations were called, and in what form, for tests.
//
// Every public call of AdjEdgeList's constructors and of MNMesh's operations (sdk/meshadj.h, sdk/mnmesh.h)
// is recorded as text naming the call and its arguments, such as "MakePolyMesh(0, 1)" or
// "AdjEdgeList(mesh, 0)"; calls the host makes inside its own operations are not. The newest
// kMeshOpRecordLimit are kept. Safe to use from several threads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace standin {

inline constexpr std::size_t kMeshOpRecordLimit = 10000;

void RecordMeshOp(std::string call);
// The retained calls, oldest first.
std::vector<std::string> MeshOpCalls();
void ResetMeshOpCalls();

}  // namespace standin
