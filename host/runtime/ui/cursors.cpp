// Mouse cursors: the stock ones, the host's own set and the one shown (see cursors_runtime.h).
#include "runtime/ui/cursors_runtime.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace standin {

namespace {

// Handles are numbers that point at nothing: the stock ones fixed, the host's counted up from kFirstHost.
constexpr std::uintptr_t kArrowHandle = 0xC0010;
constexpr std::uintptr_t kCrossHandle = 0xC0020;
constexpr std::uintptr_t kFirstHost = 0xD0000;
constexpr std::uintptr_t kHandleStep = 0x10;

constexpr int kHostIds[] = {150, 151, 152, 153, 154, 155, 156, 157};

HCURSOR Handle(std::uintptr_t v) {
    return reinterpret_cast<HCURSOR>(v);
}
std::uintptr_t Value(HCURSOR c) {
    return reinterpret_cast<std::uintptr_t>(c);
}

struct HostCursor {
    int id = 0;
    bool destroyed = false;
};

struct State {
    std::uintptr_t next = kFirstHost;
    std::unordered_map<std::uintptr_t, HostCursor> host;  // every host cursor since the last reset
    std::size_t live = 0;
    HCURSOR shown = Handle(kArrowHandle);
    long changes = 0;
    long refused = 0;
};

State& S() {
    // Never destroyed: plug-ins may destroy their cursors from static destructors.
    static auto* state = new State;
    return *state;
}

}  // namespace

std::span<const int> HostCursorIds() {
    return kHostIds;
}

CursorInfo DescribeCursor(HCURSOR cursor) {
    const std::uintptr_t v = Value(cursor);
    if (v == 0) return {CursorKind::kNone, 0};
    if (v == kArrowHandle) return {CursorKind::kArrow, 0};
    if (v == kCrossHandle) return {CursorKind::kCross, 0};
    const auto it = S().host.find(v);
    if (it == S().host.end()) return {CursorKind::kUnknown, 0};
    return {it->second.destroyed ? CursorKind::kDestroyed : CursorKind::kHost, it->second.id};
}

HCURSOR ShownCursor() {
    return S().shown;
}
long CursorChanges() {
    return S().changes;
}
long RefusedCursorCalls() {
    return S().refused;
}
std::size_t LiveCursors() {
    return S().live;
}

void ResetCursors() {
    // The counter goes on, so handles from before the reset stay unknown.
    const std::uintptr_t next = S().next;
    S() = State();
    S().next = next;
}

}  // namespace standin

HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR name) {
    // Only the name's value is compared: it may be a resource number or a string pointer.
    if (hInstance != NULL) return NULL;
    if (name == IDC_ARROW) return standin::Handle(standin::kArrowHandle);
    if (name == IDC_CROSS) return standin::Handle(standin::kCrossHandle);
    return NULL;
}

HCURSOR GetCursor() {
    return standin::S().shown;
}

HCURSOR SetCursor(HCURSOR cursor) {
    using standin::CursorKind;
    standin::State& s = standin::S();
    const CursorKind kind = standin::DescribeCursor(cursor).kind;
    if (kind == CursorKind::kUnknown || kind == CursorKind::kDestroyed) {
        ++s.refused;
        return NULL;
    }
    const HCURSOR before = s.shown;
    if (cursor != before) ++s.changes;
    s.shown = cursor;
    return before;
}

BOOL DestroyCursor(HCURSOR cursor) {
    using standin::CursorKind;
    const standin::CursorInfo info = standin::DescribeCursor(cursor);
    if (info.kind == CursorKind::kArrow || info.kind == CursorKind::kCross) return TRUE;  // shared
    if (info.kind != CursorKind::kHost) return FALSE;
    standin::State& s = standin::S();
    s.host[standin::Value(cursor)].destroyed = true;
    --s.live;
    return TRUE;
}

namespace UI {
namespace MouseCursors {
HCURSOR LoadMouseCursor(int id) {
    const std::span<const int> ids = standin::HostCursorIds();
    if (!std::binary_search(ids.begin(), ids.end(), id)) return NULL;
    standin::State& s = standin::S();
    const std::uintptr_t v = s.next;
    s.next += standin::kHandleStep;
    s.host[v] = {id, false};
    ++s.live;
    return standin::Handle(v);
}
}  // namespace MouseCursors
}  // namespace UI
