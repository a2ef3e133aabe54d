// The shape every class descriptor of the library has. A class's descriptor derives from
// SnowClassDesc<Class, SuperClassID> and adds its ClassName, InternalName and ClassID. Every class's block
// starts with SNOW_BLOCK_HEADER.
#pragma once

#include <cstring>
#include <new>

#include "plugin/Module.h"
#include "sdk/paramblock.h"
#include "sdk/reference.h"

// A new instance of T on the host's heap, its memory cleared before construction; NULL when the
// allocation fails (or construction runs out of memory).
template <class T>
void* CreateZeroed() {
    void* mem = T::operator new(sizeof(T), std::nothrow);
    if (!mem) return NULL;
    std::memset(mem, 0, sizeof(T));
    try {
        return ::new (mem) T();
    } catch (const std::bad_alloc&) {
        T::operator delete(mem);
        return NULL;
    }
}

template <class T, SClass_ID kSuperClassID>
class SnowClassDesc : public ClassDesc2 {
  public:
    int IsPublic() override { return TRUE; }
    void* Create(BOOL /*loading*/) override { return CreateZeroed<T>(); }
#if FROSTMANTLE_HOST_RELEASE >= 2022
    const MCHAR* NonLocalizedClassName() override {
        return ClassName();
    }
#endif
    SClass_ID SuperClassID() override {
        return kSuperClassID;
    }
    const MCHAR* Category() override {
        return kSuperClassID == GEOMOBJECT_CLASS_ID ? L"Frostmantle" : L"Rimefall";
    }
    HINSTANCE HInstance() override {
        return hInstance;
    }
};

// The head of every class's block: block 0 "params" without a local name, built automatically as
// reference 0, with automatic rollouts; the map count and the maps follow. A macro, because a block is
// declared as one argument list.
#define SNOW_BLOCK_HEADER(desc) 0, L"params", 0, desc, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP, 0
