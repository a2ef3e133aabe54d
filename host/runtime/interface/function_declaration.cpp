// The function-declaration reader: walks the variadic arguments of an FPInterfaceDesc into the
// descriptor, refusing what it cannot read safely before reading past it.
#include "runtime/interface/function_declaration.h"

#include <string>

#include "base/text.h"

namespace standin {

namespace {

// FunctionReader walks the variadic arguments in a fixed order. For each function it reads id,
// internal name, local name, result type, flags and argument count, then for each argument its
// name, local name and type. A p_end in the id position ends the list. current_ marks the function
// being read so that failure messages can name it.
class FunctionReader {
  public:
    FunctionReader(FPInterfaceDesc& desc, va_list* ap) : d_(desc), ap_(ap) {}

    void Parse() {
        // Both checks come before any variadic argument is read. Fail always throws, so a rejected
        // descriptor reads nothing further.
        if (d_.internal_name.isNull()) Fail("no internal name");
        if (!(d_.flags & FP_CORE)) Fail("only core interfaces (FP_CORE) are published by this host");
        for (;;) {
            const int id = Int();
            if (id == p_end) return;
            // The limit is checked before ParseFunction reads on. A list that never reaches p_end
            // would otherwise keep reading arguments that are not there.
            if (static_cast<int>(d_.functions.size()) >= FPInterfaceDesc::kMaxFunctions) {
                Fail("more than " + std::to_string(FPInterfaceDesc::kMaxFunctions) +
                     " functions (is the final p_end missing?)");
            }
            // A value outside 0 to 32767 means the reader is out of step with the caller. For
            // example, extra argument items left over from the previous function would be read
            // here as an id.
            if (id < 0 || id > 0x7FFF) {
                Fail(
                    "expected a function id (0 to 32767) or p_end, found " + std::to_string(id) +
                    (d_.functions.empty() ? "" : " (does the previous function declare too few arguments?)"));
            }
            ParseFunction(static_cast<FunctionID>(id));
        }
    }

  private:
    int Int() { return va_arg(*ap_, int); }
    const MCHAR* Name() { return va_arg(*ap_, const MCHAR*); }

    // The message names the interface and, once ParseFunction has set current_, that function's id
    // and, when read, its name. [[noreturn]] lets Type end with a Fail call and no return.
    [[noreturn]] void Fail(const std::string& what) const {
        std::string m = "FPInterfaceDesc \"" + ToUtf8(d_.internal_name.str()) + "\"";
        if (current_ != nullptr) {
            m += ", function " + std::to_string(current_->ID);
            if (!current_->internal_name.isNull()) m += " \"" + ToUtf8(current_->internal_name.str()) + "\"";
        }
        m += ": " + what;
        throw UnsupportedHostCall(m.c_str());
    }

    // A result may be void; an argument must carry a value.
    ParamType2 Type(const std::string& what, bool voidAllowed) {
        // Only TYPE_MESH passes as a value type, and TYPE_VOID passes only for a result. For
        // example, void given as argument 2 fails with "argument 2 is declared void", and any
        // other code fails naming the code.
        const int code = Int();
        const ParamType2 type = static_cast<ParamType2>(code);
        if (type == TYPE_MESH || (voidAllowed && type == TYPE_VOID)) return type;
        if (type == TYPE_VOID) Fail(what + " is declared void");
        Fail(what + " has type code " + std::to_string(code) + ", which this host (release " +
             std::to_string(FROSTMANTLE_HOST_RELEASE) + ") does not know");
    }

    void ParseFunction(FunctionID id) {
        // current_ is taken after emplace_back, so it points into the vector's storage as it is
        // while this function is read.
        FPFunctionDef& f = d_.functions.emplace_back();
        f.ID = id;
        current_ = &f;
        const MCHAR* name = Name();
        if (name == nullptr) Fail("no internal name");
        f.internal_name = name;
        // The loop stops one short of the end, so the new entry is compared only with the
        // functions declared before it.
        for (std::size_t i = 0; i + 1 < d_.functions.size(); ++i) {
            if (d_.functions[i].ID == id) Fail("function id declared twice");
            if (d_.functions[i].internal_name == f.internal_name) Fail("function name declared twice");
        }
        f.local_name = Int();
        f.result_type = Type("the result", true);
        f.flags = static_cast<ULONG>(Int());
        const int count = Int();
        // The count is bounded before the loop, so at most kMaxArgs argument triples are read.
        if (count < 0 || count > FPInterfaceDesc::kMaxArgs) {
            Fail("argument count " + std::to_string(count) + " outside 0 to " +
                 std::to_string(FPInterfaceDesc::kMaxArgs));
        }
        for (int a = 0; a < count; ++a) {
            FPParamDef& p = f.params.emplace_back();
            const MCHAR* argName = Name();
            if (argName == nullptr) Fail("argument " + std::to_string(a) + " has no name");
            p.internal_name = argName;
            p.local_name = Int();
            p.type = Type("argument " + std::to_string(a), false);
        }
    }

    FPInterfaceDesc& d_;
    va_list* ap_;
    const FPFunctionDef* current_ = nullptr;
};

}  // namespace

void ReadFunctionDeclaration(FPInterfaceDesc& desc, va_list* ap) {
    FunctionReader(desc, ap).Parse();
}

// The same two types Type accepts have names; every other code answers nullptr.
const char* FunctionTypeName(ParamType2 type) {
    if (type == TYPE_VOID) return "void";
    if (type == TYPE_MESH) return "mesh";
    return nullptr;
}

}  // namespace standin
