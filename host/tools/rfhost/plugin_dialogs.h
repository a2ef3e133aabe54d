// The message boxes and script commands of the plug-in while a scene runs. The library shows boxes only
// when something failed (the mesher's "Out of memory!"), so a box shown while a node evaluates is that
// node's failure.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "runner_support.h"
#include "runtime/ui/dialogs_runtime.h"

namespace rfhost {

// The boxes shown since they were last taken: how many, and the first.
struct ShownBoxes {
    std::size_t count = 0;
    standin::MessageBoxRecord first;
};

// "the message box "CAPTION": TEXT" (the text's lines joined by spaces), "(and N more)" after it.
std::string DescribeBoxes(const ShownBoxes& shown);

// Listens to the host's dialogs while it lives (the one listener, restored when it ends): each box
// ("message box "CAPTION": TEXT") and script command ("script: TEXT", with why it failed) goes to
// `print` as it happens (it may be empty), from whichever thread shows it; the boxes are counted until
// taken.
class DialogWatch {
  public:
    explicit DialogWatch(std::function<void(const std::string&)> print);
    ~DialogWatch();
    DialogWatch(const DialogWatch&) = delete;
    DialogWatch& operator=(const DialogWatch&) = delete;

    ShownBoxes Take();

  private:
    void Heard(const standin::DialogEvent& e);

    std::function<void(const std::string&)> print_;
    std::mutex mutex_;
    ShownBoxes shown_;
    standin::DialogListener previous_;
};

// Fails with "ENTRY: DOING failed: the plug-in showed the message box ..." when a box was shown since the
// boxes were last taken.
void FailOnBoxes(DialogWatch& watch, const Errors& err, const std::string& entry, const std::string& doing);

}  // namespace rfhost
