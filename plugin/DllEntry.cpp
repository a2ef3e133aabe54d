// The library's entry routine and the six entry points through which the host discovers it.
#include "plugin/ClassRegistry.h"
#include "plugin/Module.h"
#include "plugin/Version.h"
#include "resource.h"

#define FROSTMANTLE_EXPORT extern "C" __attribute__((visibility("default")))

HINSTANCE hInstance = NULL;

namespace {
// Shared by GetString and LibDescription; the host calls on one thread at a time.
MCHAR stringBuffer[256];

const MCHAR* LoadIntoSharedBuffer(int id) {
    if (!hInstance) return NULL;
    return LoadStringW(hInstance, static_cast<UINT>(id), stringBuffer, 256) != 0 ? stringBuffer : NULL;
}
}  // namespace

const MCHAR* GetString(int id) {
    return LoadIntoSharedBuffer(id);
}

// Not exported: the loader finds it as the module's entry address.
extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, ULONG fdwReason, LPVOID /*lpvReserved*/) {
    if (fdwReason == DLL_PROCESS_ATTACH) {
        hInstance = hinstDLL;
        DisableThreadLibraryCalls(hInstance);
    }
    return TRUE;
}

FROSTMANTLE_EXPORT const MCHAR* LibDescription() {
    return LoadIntoSharedBuffer(IDS_LIBDESCRIPTION);
}

FROSTMANTLE_EXPORT int LibNumberClasses() {
    return TheClassRegistry().NumClasses();
}

FROSTMANTLE_EXPORT ClassDesc* LibClassDesc(int i) {
    return TheClassRegistry().Get(i);
}

FROSTMANTLE_EXPORT ULONG LibVersion() {
    return ApiWordForRelease(FROSTMANTLE_HOST_RELEASE);
}

FROSTMANTLE_EXPORT int LibInitialize() {
    return TRUE;
}

FROSTMANTLE_EXPORT int LibShutdown() {
    return TRUE;
}
