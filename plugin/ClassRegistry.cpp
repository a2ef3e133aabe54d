#include "plugin/ClassRegistry.h"

#include "plugin/ClassDescs.h"

void ClassRegistry::Fill() {
    if (count_ != 0) return;
    for (Getter getter : getters_) {
        if (count_ == kCapacity) break;
        descs_[count_++] = getter();
    }
}

int ClassRegistry::NumClasses() {
    Fill();
    return count_;
}

ClassDesc* ClassRegistry::Get(int i) {
    Fill();
    return i >= 0 && i < count_ ? descs_[i] : NULL;
}

// Registry order: mesher, fluffy snow, tracks, particles, icicle, flakes, particle-to-flake, paint,
// quick snow, noise, sculpt. Classes enter as they are built.
namespace {
// clang-format off
constexpr ClassRegistry::Getter kGetters[] = {
    GetFrostmantleDesc,
    GetFluffySnowModDesc,
    GetTreadmarkModDesc,
    GetRFParticleObjectDesc,
    GetRFIcicleObjectDesc,
    GetRFFlakesObjectDesc,
    GetParticleToFlakeModDesc,
    GetSnowPaintModDesc,
    GetRFFastSnowDesc,
    GetRFNoiseModDesc,
    GetSnowSculptModDesc,
};
// clang-format on
}  // namespace

ClassRegistry& TheClassRegistry() {
    static ClassRegistry registry(kGetters);
    return registry;
}
