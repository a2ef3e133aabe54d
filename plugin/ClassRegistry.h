// The table through which the host discovers the library's classes.
#pragma once

#include <span>

#include "sdk/paramblock.h"

class ClassRegistry {
  public:
    typedef ClassDesc2* (*Getter)();
    static constexpr int kCapacity = 16;

    // `getters` in registry order; called on the first discovery call, never before.
    explicit ClassRegistry(std::span<const Getter> getters) : getters_(getters) {}

    // Fills the table on the first call; the count, 0 until then.
    int NumClasses();
    // Entry i, or NULL for an index outside 0 to count - 1.
    ClassDesc* Get(int i);

  private:
    void Fill();

    std::span<const Getter> getters_;
    ClassDesc* descs_[kCapacity] = {};
    int count_ = 0;
};

// The library's registry.
ClassRegistry& TheClassRegistry();
