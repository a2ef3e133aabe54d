/*
 * Keeps the recorded call texts in one mutex-guarded queue: each record appends and, past
 * kMeshOpRecordLimit, drops the oldest, so a read returns at most that many, oldest first.
 */
#include "base/mesh_op_calls.h"

#include <deque>
#include <mutex>
#include <utility>

namespace standin {
namespace {
std::mutex callsMutex;
std::deque<std::string> calls;
}  // namespace

void RecordMeshOp(std::string call) {
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.push_back(std::move(call));
    if (calls.size() > kMeshOpRecordLimit) calls.pop_front();
}

std::vector<std::string> MeshOpCalls() {
    std::lock_guard<std::mutex> lock(callsMutex);
    return {calls.begin(), calls.end()};
}

void ResetMeshOpCalls() {
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.clear();
}

}  // namespace standin
