// Loading a plug-in module the way the host does: map it, find its entry points, read its resources,
// run its entry routine, and take its classes into the class directory.
//
// The module is a shared object whose six entry points are its only exports. Its entry routine (DllMain)
// is not exported: like the platform's loader, we take its address from the module file's header (the
// entry address the linker recorded), relative to where the module was mapped. Its resources are the
// binary resource file in its ".rsrc" section.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/modules/resources.h"
#include "sdk/paramblock.h"

namespace standin {

class ModuleError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class PluginModule {
  public:
    // Maps the module (its static initialisers run) and resolves its entry points; the entry routine has
    // not run yet. Throws ModuleError naming the file and what is wrong.
    static std::unique_ptr<PluginModule> Load(const std::string& path);
    // Empties the scene (its objects run the module's code), detaches when attached, and unmaps.
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // Runs the entry routine with DLL_PROCESS_ATTACH, handing over the module handle.
    void Attach();
    bool Attached() const { return attached_; }

    // The six entry points.
    const MCHAR* LibDescription() const { return libDescription_(); }
    int LibNumberClasses() const { return libNumberClasses_(); }
    ClassDesc* LibClassDesc(int i) const { return libClassDesc_(i); }
    ULONG LibVersion() const { return libVersion_(); }
    int LibInitialize() const { return libInitialize_(); }
    int LibShutdown() const { return libShutdown_(); }

    // Asks the module for its classes (LibNumberClasses, then LibClassDesc for each) and enters them in
    // the class directory; returns them in the module's order.
    std::vector<ClassDesc*> DiscoverClasses();

    HINSTANCE Handle() { return &handle_; }
    const std::string& Path() const { return handle_.path; }

  private:
    PluginModule() = default;

    void* dl_ = nullptr;
    HINSTANCE__ handle_;
    BOOL(WINAPI* entry_)(HINSTANCE, ULONG, LPVOID) = nullptr;
    bool attached_ = false;
    std::vector<ClassDesc*> classes_;
    const MCHAR* (*libDescription_)() = nullptr;
    int (*libNumberClasses_)() = nullptr;
    ClassDesc* (*libClassDesc_)(int) = nullptr;
    ULONG (*libVersion_)() = nullptr;
    int (*libInitialize_)() = nullptr;
    int (*libShutdown_)() = nullptr;
};

}  // namespace standin
