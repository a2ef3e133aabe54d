// What the host's mesh relaxation was asked to do, for tests.
//
// Every RelaxMesh call is recorded (also those that change nothing), newest kRelaxRecordLimit kept.
// Relaxation can be switched off: calls are then recorded and leave the mesh as given, so a test can see
// the mesh a plug-in hands over. Safe to use from several threads.
#pragma once

#include <cstddef>
#include <vector>

#include "sdk/meshrelax.h"

namespace standin {

inline constexpr std::size_t kRelaxRecordLimit = 10000;

struct RelaxCall {
    float relax = 0.0f;
    int iterations = 0;
    BOOL boundary = FALSE;
    BOOL saddle = FALSE;
    int numVerts = 0;  // the mesh's counts when called
    int numFaces = 0;

    bool operator==(const RelaxCall&) const = default;
};

// The retained calls, oldest first.
std::vector<RelaxCall> RelaxCalls();
// Every call since the last reset, dropped records included.
std::size_t RelaxCallCount();

// On by default.
void SetRelaxEnabled(bool on);
bool RelaxEnabled();

// Forgets the calls and switches relaxation back on.
void ResetRelaxCalls();

}  // namespace standin
