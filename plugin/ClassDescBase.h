// The shape every class descriptor of the library has. A class's descriptor derives from
// SnowClassDesc<Class, SuperClassID> and adds its ClassName, InternalName and ClassID.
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
