// A test base for the library's class tests: a fresh host with the built plug-in module loaded and its
// entry routine run, so that the library's strings and rollouts come from the module, as in the host.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "plugin/Module.h"
#include "runtime/interface/host.h"
#include "runtime/modules/module_loader.h"
#include "support/paths.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, ULONG, LPVOID);

namespace testsupport {

template <class Base = ::testing::Test>
class WithLoadedModule : public Base {
  protected:
    void SetUp() override {
        standin::ResetHost();
        module_ = standin::PluginModule::Load(ModulePath());
        DllMain(module_->Handle(), DLL_PROCESS_ATTACH, nullptr);
    }
    void TearDown() override {
        standin::ResetHost();
        hInstance = NULL;
        module_.reset();
    }

    std::unique_ptr<standin::PluginModule> module_;
};

}  // namespace testsupport
