// Published core interfaces: registration from static initialisation, lookups by id and name, the newest
// of two registrations answering, withdrawal, the declaration reader's refusals, calls by name and the
// bounds-tested argument array.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/interface/function_declaration.h"
#include "runtime/interface/published_interfaces.h"
#include "sdk/mesh.h"

namespace {

// Default id of EchoInterface. The FPInterfaceDesc declaration below is read in order: interface
// id, name, description, a NULL and flags. Then comes each function's id, name, local name, result
// type, flags and argument count, followed by each argument's name, local name and type, up to
// p_end. The listing test reads these values back.
constexpr Interface_ID kEchoId(0x1234, 0x5678);

// Records its calls; function 0 takes one mesh, function 1 two, and both read their last argument.
class EchoInterface : public FPInterfaceDesc {
  public:
    // clang-format off
    explicit EchoInterface(Interface_ID id = kEchoId, const MCHAR* name = L"Echo")
        : FPInterfaceDesc(id, name, 7, NULL, FP_CORE,
                          0, L"One", 11, TYPE_VOID, 0, 1,
                              L"first", 12, TYPE_MESH,
                          1, L"Two", 0, TYPE_MESH, 3, 2,
                              L"first", 0, TYPE_MESH,
                              L"second", 13, TYPE_MESH,
                          p_end) {}
    // clang-format on

    struct Call {
        // Function id, time and the mesh the dispatcher read, for one call.
        FunctionID fid;
        TimeValue t;
        Mesh* last;
    };
    // Holds only calls to function 0 or 1 whose argument read succeeded.
    std::vector<Call> calls;

  protected:
    // Function 0 declares one argument and function 1 declares two, so params[fid] is each
    // function's last argument. The read comes before the record, so a call short of arguments
    // throws from the bounds-tested array and leaves calls unchanged. The mesh is returned even
    // for function 0, whose declared result is void.
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override {
        if (fid != 0 && fid != 1) return FPS_NO_SUCH_FUNCTION;
        Mesh* last = p->params[static_cast<std::size_t>(fid)].msh;
        calls.push_back({fid, t, last});
        result = FPValue(TYPE_MESH, last);
        return FPS_OK;
    }
};

// Built by this program's static initialisation, like a module's interface.
EchoInterface staticEcho(Interface_ID(0xABC, 0xDEF), L"StaticEcho");

TEST(PublishedInterfaces, StaticInitialisationPublishes) {
    // staticEcho's constructor registered it before any test ran, so lookups by its id, by its
    // exact name and through the listing all find it.
    EXPECT_EQ(GetCOREInterface(Interface_ID(0xABC, 0xDEF)), &staticEcho);
    EXPECT_EQ(standin::FindCoreInterface(L"StaticEcho"), &staticEcho);
    EXPECT_EQ(standin::FindCoreInterface(L"staticecho"), nullptr);  // names are exact
    EXPECT_EQ(GetCOREInterface(Interface_ID(0xABC, 0xDEE)), nullptr);
    bool listed = false;
    for (int i = 0; i < NumCOREInterfaces(); ++i) listed = listed || GetCOREInterfaceAt(i) == &staticEcho;
    EXPECT_TRUE(listed);
    // An index outside 0 to NumCOREInterfaces() - 1 gives null.
    EXPECT_EQ(GetCOREInterfaceAt(-1), nullptr);
    EXPECT_EQ(GetCOREInterfaceAt(NumCOREInterfaces()), nullptr);
}

TEST(PublishedInterfaces, DeclarationIsReadAndListed) {
    EchoInterface echo;
    EXPECT_EQ(echo.ID, kEchoId);
    EXPECT_EQ(echo.description, 7);
    EXPECT_EQ(echo.flags, FP_CORE);
    ASSERT_EQ(echo.functions.size(), 2u);
    EXPECT_EQ(echo.GetFnDef(1), &echo.functions[1]);
    // Asking past the two functions gives null; FindFn on an unknown name gives FP_NO_FUNCTION.
    EXPECT_EQ(echo.GetFnDef(2), nullptr);
    EXPECT_EQ(echo.FindFn(L"Two"), 1);
    EXPECT_EQ(echo.FindFn(L"Three"), FP_NO_FUNCTION);
    EXPECT_EQ(echo.GetID(), kEchoId);

    // The listing is a copy taken at this point; the loop finds this object's entry by its
    // descriptor pointer.
    const std::vector<standin::PublishedInterface> all = standin::PublishedInterfaces();
    const standin::PublishedInterface* listed = nullptr;
    for (const auto& i : all) {
        if (i.desc == &echo) listed = &i;
    }
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->name, L"Echo");
    EXPECT_EQ(listed->id, kEchoId);
    ASSERT_EQ(listed->functions.size(), 2u);
    const standin::PublishedFunction& one = listed->functions[0];
    EXPECT_EQ(one.id, 0);
    EXPECT_EQ(one.name, L"One");
    EXPECT_EQ(one.localName, 11);
    EXPECT_EQ(one.resultType, TYPE_VOID);
    ASSERT_EQ(one.arguments.size(), 1u);
    EXPECT_EQ(one.arguments[0].name, L"first");
    EXPECT_EQ(one.arguments[0].localName, 12);
    EXPECT_EQ(one.arguments[0].type, TYPE_MESH);
    const standin::PublishedFunction& two = listed->functions[1];
    EXPECT_EQ(two.name, L"Two");
    EXPECT_EQ(two.resultType, TYPE_MESH);
    EXPECT_EQ(two.flags, 3u);
    ASSERT_EQ(two.arguments.size(), 2u);
    EXPECT_EQ(two.arguments[1].name, L"second");
    EXPECT_EQ(two.arguments[1].localName, 13);
}

TEST(PublishedInterfaces, WithdrawnWhenDestroyed) {
    // Leaving the scope destroys echo, which withdraws it from both lookups and from the count.
    const int before = NumCOREInterfaces();
    {
        EchoInterface echo;
        EXPECT_EQ(GetCOREInterface(kEchoId), &echo);
        EXPECT_EQ(NumCOREInterfaces(), before + 1);
    }
    EXPECT_EQ(GetCOREInterface(kEchoId), nullptr);
    EXPECT_EQ(standin::FindCoreInterface(L"Echo"), nullptr);
    EXPECT_EQ(NumCOREInterfaces(), before);
}

TEST(PublishedInterfaces, NewestOfTheSameIdOrNameAnswersUntilWithdrawn) {
    auto first = std::make_unique<EchoInterface>();
    {
        EchoInterface sameId(kEchoId, L"Other");
        // The newer registration answers for the shared id, and first can then not be found even
        // by its own name.
        EXPECT_EQ(GetCOREInterface(kEchoId), &sameId);
        // The earlier one is hidden for both lookups.
        EXPECT_EQ(standin::FindCoreInterface(L"Echo"), nullptr);
        EXPECT_EQ(standin::FindCoreInterface(L"Other"), &sameId);
    }
    // Withdrawing the newer registration brings first back.
    EXPECT_EQ(GetCOREInterface(kEchoId), first.get());
    {
        EchoInterface sameName(Interface_ID(9, 9), L"Echo");
        EXPECT_EQ(standin::FindCoreInterface(L"Echo"), &sameName);
        // A newer registration with the same name also hides first from lookups by id, and the
        // listing shows only one Echo.
        EXPECT_EQ(GetCOREInterface(kEchoId), nullptr);
        int listed = 0;
        for (const auto& i : standin::PublishedInterfaces()) listed += i.name == L"Echo";
        EXPECT_EQ(listed, 1);
    }
    EXPECT_EQ(standin::FindCoreInterface(L"Echo"), first.get());
    // The earlier one goes first: the later stays.
    auto second = std::make_unique<EchoInterface>();
    // Destroying the older of two live registrations with the same id leaves the newer one
    // answering.
    first.reset();
    EXPECT_EQ(GetCOREInterface(kEchoId), second.get());
}

TEST(PublishedInterfaces, CallsByNameReachTheDispatcher) {
    EchoInterface echo;
    Mesh a, b;
    FPParams params;
    params.params.append(FPValue(TYPE_MESH, &a)).append(FPValue(TYPE_MESH, &b));
    FPValue result;
    // The call finds the interface and the function by name; Two is function 1, and the time 160
    // reaches the dispatcher.
    EXPECT_EQ(standin::CallPublishedFunction(L"Echo", L"Two", params, result, 160), FPS_OK);
    ASSERT_EQ(echo.calls.size(), 1u);
    EXPECT_EQ(echo.calls[0].fid, 1);
    EXPECT_EQ(echo.calls[0].t, 160);
    EXPECT_EQ(echo.calls[0].last, &b);
    EXPECT_EQ(result.msh, &b);

    // An undeclared function id gives FPS_NO_SUCH_FUNCTION.
    EXPECT_EQ(echo.Invoke(5), FPS_NO_SUCH_FUNCTION);
    // Unknown interface or function names throw before any dispatch, so calls still holds a single
    // entry.
    EXPECT_THROW(standin::CallPublishedFunction(L"Nobody", L"Two", params, result), std::invalid_argument);
    EXPECT_THROW(standin::CallPublishedFunction(L"Echo", L"Three", params, result), std::invalid_argument);
    EXPECT_EQ(echo.calls.size(), 1u);
}

TEST(PublishedInterfaces, MissingArgumentThrowsTheArrayException) {
    EchoInterface echo;
    FPParams oneArg;
    Mesh a;
    oneArg.params.append(FPValue(TYPE_MESH, &a));
    FPValue result;
    try {
        // Two reads params[1], but only one argument was given.
        standin::CallPublishedFunction(L"Echo", L"Two", oneArg, result);
        FAIL() << "no exception";
    } catch (const MaxSDK::Util::OutOfRangeException& e) {
        EXPECT_EQ(e.GetMessage(), L"Argument index out of bounds, passed into a MaxSDK::Array::operator[]");
    }
    // The throw came before the call could be recorded.
    EXPECT_TRUE(echo.calls.empty());
}

TEST(ArgumentArray, IndexedAccessIsBoundsTested) {
    struct Case {
        int length;
        std::size_t index;
        bool inside;
    };
    // An index equal to the length, or size_t(-1), the largest value, falls outside; an empty
    // array has no valid index.
    const Case cases[] = {{0, 0, false}, {1, 0, true},  {1, 1, false},
                          {3, 2, true},  {3, 3, false}, {3, static_cast<std::size_t>(-1), false}};
    for (const Case& c : cases) {
        MaxSDK::Array<FPValue> args;
        // All meshes exist before their addresses are stored, and the vector is never resized, so
        // the stored pointers keep pointing at them.
        std::vector<Mesh> meshes(static_cast<std::size_t>(c.length));
        for (Mesh& m : meshes) args.append(FPValue(TYPE_MESH, &m));
        // Both the const and the non-const operator[] are checked.
        const MaxSDK::Array<FPValue>& view = args;
        if (c.inside) {
            EXPECT_EQ(view[c.index].msh, &meshes[c.index]) << c.length << " " << c.index;
        } else {
            EXPECT_THROW(view[c.index], MaxSDK::Util::OutOfRangeException) << c.length << " " << c.index;
            EXPECT_THROW(args[c.index], MaxSDK::Util::OutOfRangeException) << c.length << " " << c.index;
        }
    }
}

TEST(FunctionDeclaration, TypeCodesOfTheHostRelease) {
    // The expected codes depend on the host release macro, split at 2018.
    const bool newer = FROSTMANTLE_HOST_RELEASE >= 2018;
    EXPECT_EQ(static_cast<int>(TYPE_VOID), newer ? 46 : 25);
    EXPECT_EQ(static_cast<int>(TYPE_MESH), newer ? 53 : 33);
    EXPECT_STREQ(standin::FunctionTypeName(TYPE_VOID), "void");
    EXPECT_STREQ(standin::FunctionTypeName(TYPE_MESH), "mesh");
    // A type that has no name, such as TYPE_INT, gives null.
    EXPECT_EQ(standin::FunctionTypeName(TYPE_INT), nullptr);
}

// Declarations the reader refuses; none is published.
TEST(FunctionDeclaration, MalformedDeclarationsAreRefused) {
    // Each case builds a descriptor that has to throw UnsupportedHostCall with FPInterfaceDesc in
    // its message and leave this id unregistered.
    const Interface_ID id(0xBAD, 0xBAD);
    // The other releases' codes are unknown to this one.
    const int otherVoid = FROSTMANTLE_HOST_RELEASE >= 2018 ? 25 : 46;
    const int otherMesh = FROSTMANTLE_HOST_RELEASE >= 2018 ? 33 : 53;
    struct Case {
        const char* what;
        std::function<void()> declare;
    };
    const Case cases[] = {
        {"not a core interface", [&] { FPInterfaceDesc d(id, L"Bad", 0, NULL, 0, p_end); }},
        {"no name", [&] { FPInterfaceDesc d(id, NULL, 0, NULL, FP_CORE, p_end); }},
        {"unknown result type",
         [&] { FPInterfaceDesc d(id, L"Bad", 0, NULL, FP_CORE, 0, L"f", 0, otherVoid, 0, 0, p_end); }},
        {"unknown argument type",
         [&] {
             FPInterfaceDesc d(id, L"Bad", 0, NULL, FP_CORE, 0, L"f", 0, TYPE_VOID, 0, 1, L"a", 0, otherMesh,
                               p_end);
         }},
        {"void argument",
         [&] {
             // void is refused as an argument type, though it is accepted as a result type.
             FPInterfaceDesc d(id, L"Bad", 0, NULL, FP_CORE, 0, L"f", 0, TYPE_VOID, 0, 1, L"a", 0, TYPE_VOID,
                               p_end);
         }},
        {"negative argument count",
         [&] { FPInterfaceDesc d(id, L"Bad", 0, NULL, FP_CORE, 0, L"f", 0, TYPE_VOID, 0, -1, p_end); }},
        {"too many arguments",
         [&] {
             // Only the count is given, and it is one past kMaxArgs.
             FPInterfaceDesc d(id, L"Bad", 0, NULL, FP_CORE, 0, L"f", 0, TYPE_VOID, 0,
                               FPInterfaceDesc::kMaxArgs + 1, p_end);
         }},
        {"no function name",
         [&] {
             // The cast makes the missing name a pointer-typed variadic argument, as a real name
             // would be.
             FPInterfaceDesc d(id, L"Bad", 0, NULL, FP_CORE, 0, static_cast<const MCHAR*>(NULL), 0, TYPE_VOID,
                               0, 0, p_end);
         }},
        {"repeated function id",
         [&] {
             // Both functions use id 0.
             FPInterfaceDesc d(id, L"Bad", 0, NULL, FP_CORE, 0, L"f", 0, TYPE_VOID, 0, 0, 0, L"g", 0,
                               TYPE_VOID, 0, 0, p_end);
         }},
        {"repeated function name",
         [&] {
             // The ids 0 and 1 differ, but both functions are named f.
             FPInterfaceDesc d(id, L"Bad", 0, NULL, FP_CORE, 0, L"f", 0, TYPE_VOID, 0, 0, 1, L"f", 0,
                               TYPE_VOID, 0, 0, p_end);
         }},
        // Declares one argument but gives two: the second's name is read as the next function id.
        {"too few arguments declared",
         [&] {
             FPInterfaceDesc d(id, L"Bad", 0, NULL, FP_CORE, 0, L"f", 0, TYPE_VOID, 0, 1, L"a", 0, TYPE_MESH,
                               -5, p_end);
         }},
        {"function id beyond 32767",
         [&] { FPInterfaceDesc d(id, L"Bad", 0, NULL, FP_CORE, 40000, L"f", 0, TYPE_VOID, 0, 0, p_end); }},
    };
    // A declaration that returns normally counts as a failure; the lookup afterwards checks that
    // the refusal left nothing registered.
    for (const Case& c : cases) {
        try {
            c.declare();
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const UnsupportedHostCall& e) {
            EXPECT_NE(e.GetMessage().find(L"FPInterfaceDesc"), std::wstring::npos) << c.what;
        }
        EXPECT_EQ(GetCOREInterface(id), nullptr) << c.what;
    }
}

}  // namespace
