// Descriptors: ParamBlockDesc2 and its ClassDesc2, which know each other and may be destroyed in either
// order (both are statics of modules).
#include "runtime/paramblock/descriptors.h"

#include <algorithm>
#include <cstdarg>

#include "runtime/paramblock/declaration_reader.h"
#include "runtime/paramblock/param_maps.h"
#include "sdk/platform.h"

using MaxSDK::Util::RunTimeException;
using standin::NameText;

namespace standin {

// A null name becomes an empty string, so callers can concatenate it into messages without
// checking.
std::wstring NameText(const MCHAR* name) {
    return name != nullptr ? name : L"";
}

// With a buffer size of 0, LoadStringW stores a pointer to the module's read-only resource text in
// `text` and returns its length; that text need not be null-terminated, so the length is passed to
// the wstring. A null class passes a null module handle.
std::wstring LoadText(ClassDesc2* cd, int id) {
    HINSTANCE h = cd != nullptr ? cd->HInstance() : nullptr;
    const wchar_t* text = nullptr;
    const int n = LoadStringW(h, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 && text != nullptr ? std::wstring(text, static_cast<std::size_t>(n)) : std::wstring();
}

}  // namespace standin

// ---- ParamBlockDesc2 -------------------------------------------------------------------------------
ParamBlockDesc2::ParamBlockDesc2(BlockID blockId, const MCHAR* name, StringResID localName,
                                 ClassDesc2* classDesc, ULONG blockFlags, ...)
    : ID(blockId), int_name(name), local_name(localName), cd(nullptr), flags(blockFlags) {
    // va_end has to run on every way out of the constructor, so the catch closes the list before
    // rethrowing; the block joins its class only after the whole declaration has been read.
    va_list ap;
    va_start(ap, blockFlags);
    try {
        standin::ReadDeclaration(*this, &ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
    // `cd` starts null in the initializer list and only AddParamBlockDesc sets it, so a block
    // built without a class keeps cd null.
    if (classDesc != nullptr) classDesc->AddParamBlockDesc(this);
    standin::RememberDeclaredProcs(this);
}

// Removes this block from its class's list so the class holds no pointer to it; cd is already null
// if the class was destroyed first (see ~ClassDesc2).
ParamBlockDesc2::~ParamBlockDesc2() {
    standin::ForgetDesc(this);
    if (cd != nullptr) {
        auto& list = cd->pbdescs_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

// Linear search by ID returning -1 when absent; GetParamDef and ParamBlock2::Index turn that -1
// into an exception.
int ParamBlockDesc2::IDtoIndex(ParamID id) const {
    for (std::size_t i = 0; i < paramdefs.size(); ++i) {
        if (paramdefs[i].ID == id) return static_cast<int>(i);
    }
    return -1;
}

// An out-of-range index yields ParamID(-1) instead of throwing.
ParamID ParamBlockDesc2::IndextoID(int i) const {
    return i >= 0 && i < Count() ? paramdefs[static_cast<std::size_t>(i)].ID : static_cast<ParamID>(-1);
}

ParamDef& ParamBlockDesc2::GetParamDef(ParamID id) {
    const int i = IDtoIndex(id);
    if (i < 0) {
        throw RunTimeException(L"ParamBlockDesc2::GetParamDef: block \"" + NameText(int_name) +
                               L"\" has no parameter with id " + std::to_wstring(id));
    }
    return paramdefs[static_cast<std::size_t>(i)];
}

// The returned pointer points into `maps` and is valid only while that vector is not resized.
const ParamMapDesc* ParamBlockDesc2::GetMap(MapID map) const {
    for (const ParamMapDesc& m : maps) {
        if (m.map_id == map) return &m;
    }
    return nullptr;
}

// ---- class descriptors -----------------------------------------------------------------------------
ClassDesc::~ClassDesc() = default;

ClassDesc2::~ClassDesc2() {
    // Block descriptors may outlive this one (statics die in any order): they forget it.
    for (ParamBlockDesc2* d : pbdescs_) d->cd = nullptr;
}

// Out-of-range indices give nullptr.
ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int i) {
    return i >= 0 && i < NumParamBlockDescs() ? pbdescs_[static_cast<std::size_t>(i)] : nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) {
    for (ParamBlockDesc2* d : pbdescs_) {
        if (d->ID == id) return d;
    }
    return nullptr;
}

// Adding the same descriptor again does nothing, and a different descriptor whose ID is already
// listed throws. A descriptor listed by another class moves: it leaves the old list before joining
// this one, so it sits in at most one class's list. Example: block 0 added to class A and then to
// B leaves A's list, joins B's, and gets cd = B.
void ClassDesc2::AddParamBlockDesc(ParamBlockDesc2* pbd) {
    if (pbd == nullptr || std::find(pbdescs_.begin(), pbdescs_.end(), pbd) != pbdescs_.end()) return;
    if (GetParamBlockDescByID(pbd->ID) != nullptr) {
        throw RunTimeException(L"AddParamBlockDesc: class \"" +
                               std::wstring(ClassName() ? ClassName() : L"") +
                               L"\" already has a block with id " + std::to_wstring(pbd->ID));
    }
    if (pbd->cd != nullptr && pbd->cd != this) {
        auto& other = pbd->cd->pbdescs_;
        other.erase(std::remove(other.begin(), other.end(), pbd), other.end());
    }
    pbdescs_.push_back(pbd);
    pbd->cd = this;
}

// Only P_AUTO_CONSTRUCT blocks are created, each installed as reference ref_no of the owner. If
// the owner refuses one, that block is deleted before the throw, while blocks installed in earlier
// iterations stay on the owner.
void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner) {
    if (owner == nullptr) throw RunTimeException(L"MakeAutoParamBlocks: no owner");
    for (ParamBlockDesc2* d : pbdescs_) {
        if (!(d->flags & P_AUTO_CONSTRUCT)) continue;
        IParamBlock2* pb = CreateParameterBlock2(d, owner);
        if (owner->ReplaceReference(d->ref_no, pb) != REF_SUCCEED) {
            pb->DeleteThis();
            throw RunTimeException(L"MakeAutoParamBlocks: an object of class \"" +
                                   std::wstring(ClassName() ? ClassName() : L"") +
                                   L"\" cannot take block \"" + NameText(d->int_name) + L"\" as reference " +
                                   std::to_wstring(d->ref_no) + L" (it has " +
                                   std::to_wstring(owner->NumRefs()) + L")");
        }
    }
}
