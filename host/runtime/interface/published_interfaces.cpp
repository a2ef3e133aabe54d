// The registry of published core interfaces, and the bodies of the SDK's function-publishing classes.
#include "runtime/interface/published_interfaces.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <stdexcept>

#include "base/text.h"
#include "runtime/interface/function_declaration.h"

namespace standin {

namespace {

// An entry stays in the list while hidden, so it becomes visible again once every later entry
// sharing its id or name is removed.
struct Entry {
    FPInterfaceDesc* desc;
    bool hidden;  // a later entry has its id or name
};

// Entries are kept in registration order under one mutex. Every Add and Remove recomputes all
// hidden flags, so lookups only test the flag.
class Registry {
  public:
    void Add(FPInterfaceDesc* desc) {
        std::lock_guard lock(mutex_);
        entries_.push_back({desc, false});
        Rehide();
    }
    void Remove(FPInterfaceDesc* desc) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [desc](const Entry& e) { return e.desc == desc; });
        Rehide();
    }
    // The first visible match in registration order is returned. No two visible entries share an
    // id or name, since the earlier of any such pair is hidden.
    template <class Match>
    FPInterfaceDesc* Find(Match match) const {
        std::lock_guard lock(mutex_);
        for (const Entry& e : entries_) {
            if (!e.hidden && match(*e.desc)) return e.desc;
        }
        return nullptr;
    }
    std::vector<FPInterfaceDesc*> Visible() const {
        std::lock_guard lock(mutex_);
        std::vector<FPInterfaceDesc*> out;
        for (const Entry& e : entries_) {
            if (!e.hidden) out.push_back(e.desc);
        }
        return out;
    }

  private:
    // Each entry is compared with every later one, which costs quadratic time. For example,
    // register A (id 1, "x") and then B (id 2, "x"): A is hidden. Remove B, and A is visible
    // again.
    void Rehide() {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const FPInterfaceDesc& d = *entries_[i].desc;
            entries_[i].hidden =
                std::any_of(entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1, entries_.end(),
                            [&d](const Entry& later) {
                                return later.desc->ID == d.ID || later.desc->internal_name == d.internal_name;
                            });
        }
    }

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Never destroyed: descriptors of the program itself withdraw during its exit, in any order.
Registry& TheRegistry() {
    // The registry is allocated on first use and never deleted, so Add works during any static
    // initialisation and Remove works during exit.
    static Registry* registry = new Registry;
    return *registry;
}

// The ids, names, flags and types are copied into plain structs, keeping the descriptor pointer
// for callers that need it.
PublishedInterface Describe(FPInterfaceDesc& d) {
    PublishedInterface out{&d, d.ID, d.internal_name.str(), d.flags, {}};
    for (const FPFunctionDef& f : d.functions) {
        PublishedFunction pf{f.ID, f.internal_name.str(), f.local_name, f.result_type, f.flags, {}};
        for (const FPParamDef& p : f.params)
            pf.arguments.push_back({p.internal_name.str(), p.local_name, p.type});
        out.functions.push_back(std::move(pf));
    }
    return out;
}

}  // namespace

std::vector<PublishedInterface> PublishedInterfaces() {
    std::vector<PublishedInterface> out;
    for (FPInterfaceDesc* d : TheRegistry().Visible()) out.push_back(Describe(*d));
    return out;
}

FPInterfaceDesc* FindCoreInterface(Interface_ID id) {
    return TheRegistry().Find([id](const FPInterfaceDesc& d) { return d.ID == id; });
}

FPInterfaceDesc* FindCoreInterface(const std::wstring& name) {
    return TheRegistry().Find([&name](const FPInterfaceDesc& d) { return d.internal_name.str() == name; });
}

// The interface is resolved by name among visible descriptors, then the function by name through
// FindFn. Both misses throw before anything is invoked.
FPStatus CallPublishedFunction(const std::wstring& iface, const std::wstring& function, FPParams& params,
                               FPValue& result, TimeValue t) {
    FPInterfaceDesc* desc = FindCoreInterface(iface);
    if (desc == nullptr) throw std::invalid_argument("no published interface \"" + ToUtf8(iface) + "\"");
    const FunctionID fid = desc->FindFn(function.c_str());
    if (fid == FP_NO_FUNCTION) {
        throw std::invalid_argument("published interface \"" + ToUtf8(iface) + "\" has no function \"" +
                                    ToUtf8(function) + "\"");
    }
    return desc->Invoke(fid, t, result, &params);
}

}  // namespace standin

// ---- the SDK's classes -----------------------------------------------------------------------------

void MaxSDK::ThrowArrayIndexOutOfBounds() {
    throw MaxSDK::Util::OutOfRangeException(
        L"Argument index out of bounds, passed into a MaxSDK::Array::operator[]");
}

Interface_ID FPInterface::GetID() {
    FPInterfaceDesc* d = GetDesc();
    // With no descriptor, a default-constructed Interface_ID is returned.
    return d != nullptr ? d->ID : Interface_ID();
}

FPStatus FPInterface::Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* params) {
    return _dispatch_fn(fid, t, result, params);
}

FPStatus FPInterface::Invoke(FunctionID fid, TimeValue t, FPParams* params) {
    // The dispatcher needs a result slot even when the caller does not want one, so a local is
    // passed and dropped.
    FPValue unused;
    return _dispatch_fn(fid, t, unused, params);
}

// The search is linear in declaration order. The reader rejects duplicate names, so at most one
// function matches.
FunctionID FPInterface::FindFn(const MCHAR* name) {
    FPInterfaceDesc* d = GetDesc();
    if (d == nullptr || name == nullptr) return FP_NO_FUNCTION;
    for (const FPFunctionDef& f : d->functions) {
        if (f.internal_name == name) return f.ID;
    }
    return FP_NO_FUNCTION;
}

// Here the dispatcher answers FPS_NO_SUCH_FUNCTION for every id.
FPStatus FPInterface::_dispatch_fn(FunctionID, TimeValue, FPValue&, FPParams*) {
    return FPS_NO_SUCH_FUNCTION;
}

FPInterfaceDesc::FPInterfaceDesc(Interface_ID id, const MCHAR* int_name, StringResID descr,
                                 ClassDesc* classDesc, ULONG flag, ...)
    : ID(id), internal_name(int_name), description(descr), cd(classDesc), flags(flag) {
    va_list ap;
    va_start(ap, flag);
    // va_end must run on the throwing path too, so the exception is caught, the list closed and
    // the exception rethrown. Add comes last, so a descriptor whose declaration fails is never
    // published.
    try {
        standin::ReadFunctionDeclaration(*this, &ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
    standin::TheRegistry().Add(this);
}

FPInterfaceDesc::~FPInterfaceDesc() {
    standin::TheRegistry().Remove(this);
}

const FPFunctionDef* FPInterfaceDesc::GetFnDef(FunctionID fid) const {
    for (const FPFunctionDef& f : functions) {
        if (f.ID == fid) return &f;
    }
    return nullptr;
}

FPInterface* GetCOREInterface(Interface_ID id) {
    return standin::FindCoreInterface(id);
}

// Each call takes a fresh snapshot of the visible list. An index is a position among visible
// descriptors in registration order and can change after any Add or Remove.
int NumCOREInterfaces() {
    return static_cast<int>(standin::TheRegistry().Visible().size());
}

// Outside 0 to count minus 1, the answer is nullptr rather than a throw.
FPInterface* GetCOREInterfaceAt(int i) {
    const std::vector<FPInterfaceDesc*> visible = standin::TheRegistry().Visible();
    if (i < 0 || i >= static_cast<int>(visible.size())) return nullptr;
    return visible[static_cast<std::size_t>(i)];
}
