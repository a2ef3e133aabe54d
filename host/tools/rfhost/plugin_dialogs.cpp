/*
 * Collects the message boxes and script commands the plug-in raises while a scene runs, so that an
 * entry can be failed when a box appeared. A DialogWatch installs Heard as the dialog listener for
 * its lifetime and restores the previous listener when destroyed; Heard counts boxes under a mutex
 * and echoes events to the print callback, and Take hands over the count and resets it.
 */
#include "plugin_dialogs.h"

#include <utility>

#include "base/text.h"
#include "runner_support.h"

namespace rfhost {

std::string DescribeBoxes(const ShownBoxes& shown) {
    std::string text = standin::ToUtf8(shown.first.text);
    // Line breaks become spaces so the box text stays on one line of the message.
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::string s = "the message box " + Quote(standin::ToUtf8(shown.first.caption)) + ": " + text;
    if (shown.count > 1) s += " (and " + std::to_string(shown.count - 1) + " more)";
    return s;
}

void FailOnBoxes(DialogWatch& watch, const Errors& err, const std::string& entry, const std::string& doing) {
    const ShownBoxes shown = watch.Take();
    // Take also resets the count, so each check judges only the boxes shown since the previous
    // take; Fail throws.
    if (shown.count > 0) err.Fail(entry, doing + " failed: the plug-in showed " + DescribeBoxes(shown));
}

DialogWatch::DialogWatch(std::function<void(const std::string&)> print) : print_(std::move(print)) {
    // The listener captures this, which is why the destructor puts the previous listener back.
    previous_ = standin::SetDialogListener([this](const standin::DialogEvent& e) { Heard(e); });
}

DialogWatch::~DialogWatch() {
    standin::SetDialogListener(std::move(previous_));
}

ShownBoxes DialogWatch::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(shown_, ShownBoxes{});
}

void DialogWatch::Heard(const standin::DialogEvent& e) {
    using Kind = standin::DialogEvent::Kind;
    if (e.kind == Kind::MessageBox) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first box is kept; later ones only raise the count, reported as "(and N more)".
        if (shown_.count++ == 0) shown_.first = e.box;
    }
    // The lock has already been released here, so a slow print callback does not hold up Take.
    if (!print_) return;
    if (e.kind == Kind::MessageBox) {
        print_("message box " + Quote(standin::ToUtf8(e.box.caption)) + ": " + standin::ToUtf8(e.box.text));
    } else if (e.kind == Kind::Script) {
        std::string s = "script: " + standin::ToUtf8(e.script.script);
        if (!e.script.result) s += "\n(the script failed: " + standin::ToUtf8(e.script.error) + ")";
        print_(s);
    }
}

}  // namespace rfhost
