/*
 * Checks that a file is a 64-bit ELF shared object and keeps its entry address, reads its
 * resources, maps it with dlopen and resolves the six exports, failing with ModuleError at the
 * first that is missing. Attach runs the entry routine once and DiscoverClasses enters the
 * module's classes into the class directory once. The destructor undoes these steps in reverse: it
 * calls ResetHost, removes the classes, detaches, then unmaps.
 */
#include "runtime/modules/module_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>
#include <fstream>

#include "runtime/interface/host.h"
#include "runtime/scene/scene_runtime.h"

namespace standin {
namespace {

// The entry address the linker recorded in the module file's header (0 when none).
ElfW(Addr) ReadEntryAddress(const std::string& path) {
    // The header is read before dlopen, so a file that is not a 64-bit shared object is rejected
    // before any of its initialisers run.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ModuleError(path + ": cannot open");
    ElfW(Ehdr) header{};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header))
        throw ModuleError(path + ": not a module (file too short)");
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw ModuleError(path + ": not a module (no 64-bit ELF header)");
    if (header.e_type != ET_DYN) throw ModuleError(path + ": not a module (not a shared object)");
    return header.e_entry;
}

template <class Fn>
Fn Resolve(void* dl, const std::string& path, const char* name) {
    void* sym = dlsym(dl, name);
    if (!sym) throw ModuleError(path + ": missing entry point " + name);
    return reinterpret_cast<Fn>(sym);
}

}  // namespace

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path) {
    ElfW(Addr) entry = ReadEntryAddress(path);
    std::unique_ptr<PluginModule> module(new PluginModule());
    module->handle_.path = path;
    try {
        module->handle_.resources = ReadModuleResources(path);
    } catch (const ResourceError& e) {
        throw ModuleError(std::string("damaged resources: ") + e.what());
    }

    // RTLD_NOW binds every symbol at load, so an unresolved dependency fails here rather than at
    // the first call; RTLD_LOCAL keeps the module's symbols out of lookups made for other modules.
    module->dl_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module->dl_) {
        const char* err = dlerror();
        throw ModuleError(path + ": cannot load: " + (err ? err : "unknown error"));
    }
    void* dl = module->dl_;
    // A throw from here on destroys the partly built module, and its destructor runs, calling
    // ResetHost and closing dl_.
    module->libDescription_ = Resolve<const MCHAR* (*)()>(dl, path, "LibDescription");
    module->libNumberClasses_ = Resolve<int (*)()>(dl, path, "LibNumberClasses");
    module->libClassDesc_ = Resolve<ClassDesc* (*)(int)>(dl, path, "LibClassDesc");
    module->libVersion_ = Resolve<ULONG (*)()>(dl, path, "LibVersion");
    module->libInitialize_ = Resolve<int (*)()>(dl, path, "LibInitialize");
    module->libShutdown_ = Resolve<int (*)()>(dl, path, "LibShutdown");

    if (entry != 0) {
        link_map* map = nullptr;
        if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map)
            throw ModuleError(path + ": cannot locate module");
        // For a shared object e_entry is relative to the load base, which l_addr holds: a base of
        // 0x7f0000000000 and an entry of 0x1120 give 0x7f0000001120.
        module->entry_ = reinterpret_cast<BOOL(WINAPI*)(HINSTANCE, ULONG, LPVOID)>(map->l_addr + entry);
    }
    return module;
}

PluginModule::~PluginModule() {
    // The scene's objects, blocks and undo records run the module's code: they go before it does.
    ResetHost();
    for (ClassDesc* cd : classes_) TheClassDirectory().Remove(cd);
    // The descriptors came from the module's LibClassDesc, so they leave the directory before the
    // module is detached and unmapped; detach is sent only after Attach has run.
    if (attached_ && entry_) entry_(&handle_, DLL_PROCESS_DETACH, nullptr);
    if (dl_) dlclose(dl_);
}

void PluginModule::Attach() {
    if (attached_) return;
    if (entry_) entry_(&handle_, DLL_PROCESS_ATTACH, nullptr);
    attached_ = true;
}

std::vector<ClassDesc*> PluginModule::DiscoverClasses() {
    // Later calls return the cached list; a module that reports no classes, or only null
    // descriptors, is asked again each time. Null descriptors are skipped.
    if (!classes_.empty()) return classes_;
    int n = LibNumberClasses();
    for (int i = 0; i < n; ++i) {
        ClassDesc* cd = LibClassDesc(i);
        if (!cd) continue;
        classes_.push_back(cd);
        TheClassDirectory().Add(cd);
    }
    return classes_;
}

}  // namespace standin
