// Function publishing: interfaces of named functions a plug-in offers to the host's scripting system.
//
// An interface is described by one FPInterfaceDesc, declared in the variadic form
//   FPInterfaceDesc(Interface_ID id, const MCHAR* int_name, StringResID descr, ClassDesc* cd, ULONG flags,
//                   per function: FunctionID id, const MCHAR* int_name, StringResID local_name,
//                                 ParamType2 result_type, ULONG fn_flags, int num_args,
//                                 per argument: const MCHAR* name, StringResID local_name, ParamType2 type,
//                   p_end)
// Ids, string ids, types, counts and flags are passed as int. This host publishes core interfaces (flags
// with FP_CORE): the descriptor is itself the interface; it registers itself with the host when
// constructed (usually by a module's static initialisation) and withdraws when destroyed (the module
// unloads). A malformed declaration throws UnsupportedHostCall naming the interface and the function: a
// missing FP_CORE, a NULL name, a function id outside 0 to 32767 (or a missing p_end), a repeated function
// id or name, an argument count outside 0 to kMaxArgs, or a type code this host release does not know.
//
// A call reaches the interface's dispatcher (_dispatch_fn) through Invoke with the function id and the
// arguments, which are passed as the caller gave them: the dispatcher checks their number, and reading a
// missing one throws MaxSDK::Util::OutOfRangeException.
#pragma once

#include <cstddef>
#include <vector>

#include "containers.h"
#include "geom.h"
#include "paramblock.h"

class Mesh;

// ---- identities and codes --------------------------------------------------------------------------
class Interface_ID {
  public:
    constexpr Interface_ID() = default;
    constexpr Interface_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    constexpr bool operator==(const Interface_ID&) const = default;

  private:
    ULONG a_ = 0;
    ULONG b_ = 0;
};

typedef short FunctionID;
constexpr FunctionID FP_NO_FUNCTION = -1;

// Interface flags.
constexpr ULONG FP_CORE = 4;

typedef int FPStatus;
constexpr FPStatus FPS_FAIL = 0;
constexpr FPStatus FPS_OK = 1;
constexpr FPStatus FPS_NO_SUCH_FUNCTION = -1;

// The type codes of published functions this host knows; their values differ between host releases.
#if FROSTMANTLE_HOST_RELEASE >= 2018
constexpr ParamType2 TYPE_VOID = static_cast<ParamType2>(46);
constexpr ParamType2 TYPE_MESH = static_cast<ParamType2>(53);
#else
constexpr ParamType2 TYPE_VOID = static_cast<ParamType2>(25);
constexpr ParamType2 TYPE_MESH = static_cast<ParamType2>(33);
#endif

// ---- values and arguments --------------------------------------------------------------------------
namespace MaxSDK {
// Throws MaxSDK::Util::OutOfRangeException for an index outside an Array.
[[noreturn]] void ThrowArrayIndexOutOfBounds();

// The SDK's growable array, as far as published calls carry their arguments in it. Indexed access is
// bounds-tested.
template <class T>
class Array {
  public:
    std::size_t length() const { return items_.size(); }
    bool isEmpty() const { return items_.empty(); }
    Array& append(const T& item) {
        items_.push_back(item);
        return *this;
    }
    void removeAll() { items_.clear(); }
    T& operator[](std::size_t i) { return items_[Check(i)]; }
    const T& operator[](std::size_t i) const { return items_[Check(i)]; }

  private:
    std::size_t Check(std::size_t i) const {
        if (i >= items_.size()) ThrowArrayIndexOutOfBounds();
        return i;
    }
    std::vector<T> items_;
};
}  // namespace MaxSDK

// One argument or result: its type code and its value. A mesh travels as a pointer.
class FPValue {
  public:
    FPValue() = default;
    FPValue(ParamType2 t, Mesh* m) : type(t), msh(m) {}
    ParamType2 type = TYPE_VOID;
    Mesh* msh = nullptr;
};

// The arguments of a call, in declaration order.
class FPParams {
  public:
    MaxSDK::Array<FPValue> params;
};

// ---- declarations ----------------------------------------------------------------------------------
struct FPParamDef {
    MSTR internal_name;
    StringResID local_name = 0;
    ParamType2 type = TYPE_VOID;
};

struct FPFunctionDef {
    FunctionID ID = FP_NO_FUNCTION;
    MSTR internal_name;
    StringResID local_name = 0;
    ParamType2 result_type = TYPE_VOID;
    ULONG flags = 0;
    std::vector<FPParamDef> params;  // in declaration order
};

class FPInterfaceDesc;

// ---- interfaces ------------------------------------------------------------------------------------
class FPInterface {
  public:
    virtual ~FPInterface() = default;
    virtual FPInterfaceDesc* GetDesc() = 0;
    Interface_ID GetID();

    // Calls function `fid` through the dispatcher and returns its status; the result, when the function
    // writes one, lands in `result`. NULL parameters reach the dispatcher as NULL.
    FPStatus Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* params = NULL);
    FPStatus Invoke(FunctionID fid, TimeValue t = 0, FPParams* params = NULL);
    // The id of the function declared under `name`; FP_NO_FUNCTION when none is.
    FunctionID FindFn(const MCHAR* name);

  protected:
    // Answers FPS_NO_SUCH_FUNCTION unless overridden.
    virtual FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p);
};

class FPInterfaceDesc : public FPInterface {
  public:
    static constexpr int kMaxFunctions = 1024;
    static constexpr int kMaxArgs = 64;

    FPInterfaceDesc(Interface_ID id, const MCHAR* int_name, StringResID descr, ClassDesc* cd, ULONG flag,
                    ...);
    ~FPInterfaceDesc() override;
    FPInterfaceDesc(const FPInterfaceDesc&) = delete;
    FPInterfaceDesc& operator=(const FPInterfaceDesc&) = delete;

    FPInterfaceDesc* GetDesc() override { return this; }
    // The declaration of function `fid`; NULL when none is declared.
    const FPFunctionDef* GetFnDef(FunctionID fid) const;

    Interface_ID ID;
    MSTR internal_name;
    StringResID description = 0;
    ClassDesc* cd = nullptr;
    ULONG flags = 0;
    std::vector<FPFunctionDef> functions;  // in declaration order
};

// The core interface published under `id`; NULL when none is. When several are (a module loaded twice),
// the latest registration answers.
FPInterface* GetCOREInterface(Interface_ID id);
// The published core interfaces, in registration order (those a later one with the same id or name
// hides are left out).
int NumCOREInterfaces();
FPInterface* GetCOREInterfaceAt(int i);  // NULL outside 0 to NumCOREInterfaces() - 1
