// "RimefallUtils": the library's published script interface, a core interface whose one working
// function fills a mesh with snow particles lying on another mesh as seen from above, without a particle
// object. "StartSnowPaintMode" and "GenerateMeshFromParticles" are declared and accept a call, but do
// nothing. No function returns a value.
#pragma once

#include "sdk/function_publishing.h"
#include "sdk/mesh.h"

#define RF_UTILS_INTERFACE_ID Interface_ID(0x7187054F, 0x0BD07374)

// Function ids, in declaration order.
enum RFUtilsFunction : FunctionID {
    rfu_StartSnowPaintMode = 0,
    rfu_GenerateParticles = 1,
    rfu_GenerateMeshFromParticles = 2,
};

// The host's type codes for "no value" and "mesh": the releases before 2018 number them differently.
#if FROSTMANTLE_HOST_RELEASE >= 2018
inline constexpr int kRFUtilsResultType = 46;
inline constexpr int kRFUtilsArgumentType = 53;
#else
inline constexpr int kRFUtilsResultType = 25;
inline constexpr int kRFUtilsArgumentType = 33;
#endif

// The lattice points per side of the published generator, along the larger XY side of the collision
// mesh, and the resolution of its vertical-ray grid.
inline constexpr int kRFUtilsLatticeSteps = 512;

class IRFUtils : public FPInterfaceDesc {
  public:
    IRFUtils();

    // Replaces `out` with one particle per jittered lattice point over `collision`'s XY box whose
    // vertical line meets a face: on the highest face plane there, in `collision`'s own coordinates. The
    // lattice has 512 steps along the larger side, at 0 to 511 cells from the box's min corner, and none
    // at the far edges. The jitter continues the calling thread's random sequence (it is not seeded): x
    // then y per lattice point, row by row, all drawn before the parallel row loop. Null meshes do nothing
    // beyond the first progress text.
    void GenerateParticles(Mesh* out, Mesh* collision);

  protected:
    // Known functions read their arguments as meshes; too few throw MaxSDK::Util::OutOfRangeException
    // before anything else happens. Answers FPS_OK for them and FPS_NO_SUCH_FUNCTION otherwise.
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

// The library's one instance, published while the module is loaded.
extern IRFUtils theRFUtils;
