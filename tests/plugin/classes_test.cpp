// Every class the library registers, one row each: its identity, its registry slot, its block's
// declaration and defaults, and its rollouts with their controls, as the host meets them.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "mesher/Frostmantle.h"
#include "modifiers/FluffySnowMod.h"
#include "modifiers/ParticleToFlakeMod.h"
#include "modifiers/RFNoiseMod.h"
#include "modifiers/SnowPaintMod.h"
#include "modifiers/SnowSculptMod.h"
#include "modifiers/TreadmarkMod.h"
#include "objects/RFFastSnow.h"
#include "objects/RFFlakesObject.h"
#include "objects/RFIcicleObject.h"
#include "particles/RFParticleObject.h"
#include "plugin/ClassDescs.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "runtime/modules/module_loader.h"
#include "runtime/objects/creation.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/ui/ui_runtime.h"
#include "sdk/interface.h"
#include "support/declarations.h"
#include "support/loaded_module.h"
#include "support/paths.h"

extern "C" ClassDesc* LibClassDesc(int i);
extern "C" int LibNumberClasses();

namespace {

using testsupport::ExpectedControl;
using testsupport::ExpectedMap;
using testsupport::ExpectedParam;
using testsupport::kButton;
using testsupport::kCheck;
using testsupport::kChild;
using testsupport::kEdit;
using testsupport::kLabel;
using testsupport::kList;
using testsupport::kSpin;

// Style of the titled frames such as "Alphas:" and "Brush Shortcuts:". They report class "Button",
// like check boxes, but carry this style in place of kCheck.
constexpr DWORD kGroup = kChild | 0x7;  // BS_GROUPBOX

// Floats in scene units are stored as floats.
bool IsFloat(ParamType2 type) {
    // Only these two types are read through the float members of a definition (def.f, range_low.f)
    // and through GetValue into a float. Every other non-table type takes the int path, including
    // node and texture map references, whose rows keep a default of zero.
    return type == TYPE_FLOAT || type == TYPE_WORLD;
}

// A parameter as its row gives it: its declaration, its default and its range.
struct ParamRow {
    // The declaration as the helpers fill it: id, script name, type, flags, local name string,
    // control type, control ids, map and, last, whether it has UI (maskMap and brushSel pass
    // false).
    ExpectedParam decl;
    double def = 0;  // ints and bools exactly, floats at their single-precision value
    // False for check boxes, node lists and pick buttons, so BlockDeclaration expects has_range to
    // be false and never reads lo or hi.
    bool hasRange = false;
    double lo = 0, hi = 0;
    EditSpinnerType spin = EDITTYPE_FLOAT;  // spinners: the edit type and the step
    // Zero in rows built by hand (maskMap, brushSel). BlockDeclaration still compares it with the
    // definition's scale whenever the control type is TYPE_SPINNER.
    float step = 0.0f;
};

// A node table with no default or range, so the value checks skip it and a fresh instance must
// hold zero entries. In the callers the first id is the list and the last is Remove. The second is
// Pick or zero, and the third is always zero.
ParamRow NodeList(ParamID id, std::vector<int> ctrls, MapID map = 0) {
    // Every node list gets the script name "nodeList" and local name 12, unless the caller then
    // overwrites decl.name and decl.localName, as Treadmark and SnowPaint do.
    return {{id, L"nodeList", TYPE_INODE_TAB, P_VARIABLE_SIZE | P_NO_INIT, 12, TYPE_NODELISTBOX, ctrls, map}};
}

// Bools get no range and flags 0. The default is stored as 0 or 1, and
// ControlsDriveTheirParameters expects one press of the box to flip it.
ParamRow CheckBox(ParamID id, const MCHAR* name, StringResID local, BOOL def, int ctrl, MapID map = 0) {
    return {{id, name, TYPE_BOOL, 0, local, TYPE_SINGLECHEKBOX, {ctrl}, map}, double(def)};
}

// Integer spinners are always animatable, with the int edit type and a step of 1. A double holds
// every bound used here exactly (up to 999999999), so the int casts in the checks give back the
// same values.
ParamRow IntSpinner(ParamID id, const MCHAR* name, StringResID local, int def, int lo, int hi,
                    std::vector<int> ctrls, MapID map = 0) {
    return {{id, name, TYPE_INT, P_ANIMATABLE, local, TYPE_SPINNER, ctrls, map},
            double(def),
            true,
            double(lo),
            double(hi),
            EDITTYPE_INT,
            1.0f};
}

// Always declared TYPE_FLOAT; a row that needs a scene-unit value changes decl.type afterwards.
// Default and bounds pass from float to double and back without loss, so float(p.def) compares
// exactly with the block's stored float.
ParamRow FloatSpinner(ParamID id, const MCHAR* name, StringResID local, float def, float lo, float hi,
                      EditSpinnerType spin, std::vector<int> ctrls, float step, MapID map = 0) {
    return {{id, name, TYPE_FLOAT, P_ANIMATABLE, local, TYPE_SPINNER, ctrls, map},
            double(def),
            true,
            double(lo),
            double(hi),
            spin,
            step};
}

// The badge's switch and size, alike in every object but for ids and controls.
std::vector<ParamRow> IconParams(ParamID displayIcon, ParamID iconSize, int check, int edit, int spin) {
    // Mesher, Particles, Icicle, Flakes and FastSnow share local names 39 and 40, the switch on by
    // default, a 20-unit size, a range of 0 to 999999 and a step of 0.1. Only the ids and the
    // check, edit and spinner control ids change.
    return {CheckBox(displayIcon, L"displayIcon", 39, TRUE, check),
            FloatSpinner(iconSize, L"iconsize", 40, 20.0f, 0.0f, 999999.0f, EDITTYPE_UNIVERSE, {edit, spin},
                         0.1f)};
}

// One rollout: its map, dialog and title string, the title's text, its size and its controls.
struct RolloutRow {
    // Map id, dialog template and title string id. BlockDeclaration hands these to ExpectBlock in
    // row order, and the rollout test compares the dialog with the opened rollout's templateId.
    ExpectedMap map;
    // The literal text the opened rollout must show as its title.
    const wchar_t* title;
    short width, height;
    // Every control of the template, including static labels (id 65535) and group boxes. The
    // opened rollout must report exactly this many before they are compared.
    std::vector<ExpectedControl> controls;
};

// Everything the tests check about one registered class. Rows() builds one per registry slot, and
// each TEST_P runs once per row.
struct ClassRow {
    const char* name;  // names the test instance
    // Index both into LibClassDesc and into the loaded module's DiscoverClasses list. Across all
    // rows the slots must cover 0 to count minus one without repeats.
    int slot;          // registry index
    // Returns the descriptor linked into this test binary. DescriptorIdentity calls it twice and
    // requires the same pointer both times.
    ClassDesc2* (*desc)();
    const MCHAR* className;
    // Also the key the class directory must resolve with FindByName.
    const MCHAR* internalName;
    const MCHAR* category;
    // GEOMOBJECT_CLASS_ID makes the row an object, created by a click and left to the scene. Any
    // other value, here OSM_CLASS_ID, is made as a bare modifier and deleted by the test.
    SClass_ID superClass;
    // Checked on the descriptor, on a fresh instance and through the class directory lookup by
    // superclass and id.
    Class_ID classID;
    const MCHAR* objectName;       // default node name; a modifier's display name
    const MCHAR* classNameOfItem;  // what an instance's GetClassName answers
    std::vector<ParamRow> params;  // declaration order
    // Kept in map id order. Tests pair opened rollouts with these entries by position and also
    // index them by a parameter's decl.map.
    std::vector<RolloutRow> rollouts;
    // The rollout's controls answer only while the modifier sits on a particle object.
    bool needsParticleBase = false;

    // Decides both how Make creates an instance and whether Drop deletes it.
    bool IsObject() const { return superClass == GEOMOBJECT_CLASS_ID; }
};

// Lets gtest print a failing parameter by its row name instead of dumping the struct's bytes.
void PrintTo(const ClassRow& row, std::ostream* os) {
    *os << row.name;
}

// Takes the first list by value so it can append to its own copy and return it. Used to put the
// shared icon parameters after, or before, a class's own.
std::vector<ParamRow> Concat(std::vector<ParamRow> a, const std::vector<ParamRow>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Parameters run 0 to 8 with the icon switch and size last (7 and 8), while the rollout lists the
// icon controls first. The node list takes four ids: list, Pick, an unused zero and Remove.
ClassRow Mesher() {
    // Threshold is the only spinner here with a small top (2 to 70). ControlsDriveTheirParameters
    // moves it from 18 to 19, then expects entries of 1 and 71 to clamp to 2 and 70.
    return {.name = "Mesher",
            .slot = 0,
            .desc = GetFrostmantleDesc,
            .className = L"RF Mesher",
            .internalName = L"RFMesher",
            .category = L"Frostmantle",
            .superClass = GEOMOBJECT_CLASS_ID,
            .classID = Class_ID(0xA9D8F53C, 0x70318D65),
            .objectName = L"RF_Mesher",
            .classNameOfItem = L"RF Mesher",
            .params = Concat(
                {
                    NodeList(0, {1500, 1501, 0, 1502}),
                    IntSpinner(1, L"resolution", 10, 64, 32, 10000, {1503, 1504}),
                    IntSpinner(2, L"thickness", 41, 1, 0, 10000, {1509, 1510}),
                    IntSpinner(3, L"size", 42, 2, 1, 10000, {1511, 1512}),
                    IntSpinner(4, L"gaussian", 43, 1, 0, 10000, {1513, 1514}),
                    IntSpinner(5, L"threshold", 44, 18, 2, 70, {1515, 1516}),
                    IntSpinner(6, L"relax", 11, 10, 0, 10000, {1507, 1508}),
                },
                IconParams(7, 8, 1517, 1518, 1519)),
            .rollouts = {{{0, 101, 25},
                          L"Mesher",
                          108,
                          200,
                          {
                              {1517, L"Button", L"Show Icon", kCheck, 7, 6, 48, 11},
                              {1518, L"CustEdit", L"", kEdit, 59, 7, 35, 10},
                              {1519, L"SpinnerControl", L"", kSpin, 94, 7, 7, 10},
                              {1500, L"ListBox", L"", kList, 7, 36, 94, 78},
                              {1502, L"CustButton", L"Remove", kButton, 54, 114, 47, 14},
                              {1501, L"CustButton", L"Pick", kButton, 7, 114, 46, 14},
                              {65535, L"Static", L"Resolution: ", kLabel, 16, 22, 38, 8},
                              {1503, L"CustEdit", L"", kEdit, 55, 23, 35, 10},
                              {1504, L"SpinnerControl", L"", kSpin, 90, 23, 7, 10},
                              {65535, L"Static", L"Size: ", kLabel, 16, 140, 38, 8},
                              {1511, L"CustEdit", L"", kEdit, 55, 141, 35, 10},
                              {1512, L"SpinnerControl", L"", kSpin, 90, 141, 7, 10},
                              {65535, L"Static", L"Thickness: ", kLabel, 16, 150, 38, 8},
                              {1509, L"CustEdit", L"", kEdit, 55, 151, 35, 10},
                              {1510, L"SpinnerControl", L"", kSpin, 90, 151, 7, 10},
                              {65535, L"Static", L"Gaussian: ", kLabel, 16, 160, 38, 8},
                              {1513, L"CustEdit", L"", kEdit, 55, 161, 35, 10},
                              {1514, L"SpinnerControl", L"", kSpin, 90, 161, 7, 10},
                              {65535, L"Static", L"Threshold: ", kLabel, 16, 170, 38, 8},
                              {1515, L"CustEdit", L"", kEdit, 55, 171, 35, 10},
                              {1516, L"SpinnerControl", L"", kSpin, 90, 171, 7, 10},
                              {65535, L"Static", L"Relax: ", kLabel, 16, 184, 38, 8},
                              {1507, L"CustEdit", L"", kEdit, 55, 185, 35, 10},
                              {1508, L"SpinnerControl", L"", kSpin, 90, 185, 7, 10},
                          }}}};
}

// Four parameters in one rollout, all animatable. Relax and postrelax share local name 7 and the
// same 0 to 999999999 range.
ClassRow FluffySnow() {
    // Inflate's floor of 0.001 keeps it above zero, and its top of 1e9 is far above every other
    // spinner's.
    ParamRow inflate =
        FloatSpinner(0, L"inflate", 6, 1.0f, 0.001f, 1e9f, EDITTYPE_UNIVERSE, {1540, 1541}, 0.01f);
    // A scene-unit value, yet IsFloat still sends it through the float checks for default, range
    // and reads.
    inflate.decl.type = TYPE_WORLD;
    // Without this the check box would keep CheckBox's flags of 0 and fail the declaration check.
    ParamRow directional = CheckBox(2, L"directional", 8, FALSE, 1544);
    directional.decl.flags = P_ANIMATABLE;  // all four are
    return {.name = "FluffySnow",
            .slot = 1,
            .desc = GetFluffySnowModDesc,
            .className = L"RF[M] FluffySnow",
            .internalName = L"FluffySnowMod",
            .category = L"Rimefall",
            .superClass = OSM_CLASS_ID,
            .classID = Class_ID(0x137620F1, 0x52A9377A),
            .objectName = L"RF[M] FluffySnow",
            .classNameOfItem = L"Frostmantle",
            .params = {inflate, IntSpinner(1, L"relax", 7, 10, 0, 999999999, {1542, 1543}), directional,
                       IntSpinner(3, L"postrelax", 7, 2, 0, 999999999, {1545, 1546})},
            .rollouts = {{{0, 102, 4},
                          L"Parameters",
                          108,
                          60,
                          {
                              {65535, L"Static", L"Inflate:", kLabel, 14, 7, 45, 8},
                              {1540, L"CustEdit", L"", kEdit, 60, 6, 36, 10},
                              {1541, L"SpinnerControl", L"", kSpin, 97, 6, 7, 10},
                              {65535, L"Static", L"Relax:", kLabel, 14, 17, 45, 8},
                              {1542, L"CustEdit", L"", kEdit, 60, 16, 36, 10},
                              {1543, L"SpinnerControl", L"", kSpin, 97, 16, 7, 10},
                              {65535, L"Static", L"Post Relax:", kLabel, 14, 27, 45, 8},
                              {1545, L"CustEdit", L"", kEdit, 60, 26, 36, 10},
                              {1546, L"SpinnerControl", L"", kSpin, 97, 26, 7, 10},
                              {1544, L"Button", L"Directional constraint", kCheck, 7, 40, 90, 11},
                          }}}};
}

ClassRow Treadmark() {
    // A node list like the objects', with its own name and no pick button of the map's ("Add" is the
    // modifier's own).
    ParamRow meshList = NodeList(0, {1600, 0, 0, 1602});
    // The shared script and local names from NodeList are replaced. The four control ids keep only
    // the list (1600) and Remove (1602).
    meshList.decl.name = L"meshList";
    meshList.decl.localName = 9;
    // A static label with SS_RIGHT added, used for the two edge labels whose text ends against its
    // edit.
    constexpr DWORD kRightLabel = kLabel | 0x2;  // SS_RIGHT
    // Add (1601) and Delete Cache (1607) are in the rollout but belong to no parameter, so they
    // are counted and compared but never driven.
    return {.name = "Treadmark",
            .slot = 2,
            .desc = GetTreadmarkModDesc,
            .className = L"RF[M] Treadmark",
            .internalName = L"TreadmarkMod",
            .category = L"Rimefall",
            .superClass = OSM_CLASS_ID,
            .classID = Class_ID(0x7B59101E, 0x78413674),
            .objectName = L"RF[M] Treadmark",
            .classNameOfItem = L"Frostmantle",
            .params = {meshList, IntSpinner(1, L"edgeWidth", 14, 1, 1, 99999, {1605, 1606}),
                       FloatSpinner(2, L"edgeHeight", 15, 1.0f, 0.0f, 999999.0f, EDITTYPE_UNIVERSE,
                                    {1603, 1604}, 0.1f)},
            .rollouts = {{{0, 103, 30},
                          L"Tread Mark",
                          108,
                          160,
                          {
                              {65535, L"Static", L"Collision meshes", kLabel, 7, 6, 94, 8},
                              {1600, L"ListBox", L"", kList, 7, 16, 94, 70},
                              {1601, L"CustButton", L"Add", kButton, 7, 88, 46, 14},
                              {1602, L"CustButton", L"Remove", kButton, 54, 88, 47, 14},
                              {65535, L"Static", L"Edge Height:", kRightLabel, 7, 109, 50, 8},
                              {1603, L"CustEdit", L"", kEdit, 59, 108, 35, 10},
                              {1604, L"SpinnerControl", L"", kSpin, 94, 108, 7, 10},
                              {65535, L"Static", L"Edge Width:", kRightLabel, 7, 123, 50, 8},
                              {1605, L"CustEdit", L"", kEdit, 59, 122, 35, 10},
                              {1606, L"SpinnerControl", L"", kSpin, 94, 122, 7, 10},
                              {1607, L"CustButton", L"Delete Cache", kButton, 7, 140, 94, 14},
                          }}}};
}

ClassRow Particles() {
    // Resolution's minimum is 16 here, against 32 in Mesher and 64 in Icicle. Occluded defaults to
    // TRUE, so one press must read back FALSE.
    return {.name = "Particles",
            .slot = 3,
            .desc = GetRFParticleObjectDesc,
            .className = L"RF Particles",
            .internalName = L"RFParticleObject",
            .category = L"Frostmantle",
            .superClass = GEOMOBJECT_CLASS_ID,
            .classID = Class_ID(0x094229DC, 0x45D00DDA),
            .objectName = L"RF_Particles",
            .classNameOfItem = L"RF Particles",  // other classes recognise particle objects by this name
            .params = Concat(
                {
                    NodeList(0, {1640, 1641, 0, 1642}),
                    IntSpinner(1, L"resolution", 10, 64, 16, 10000, {1643, 1644}),
                    CheckBox(2, L"occluded", 13, TRUE, 1645),
                },
                IconParams(3, 4, 1646, 1647, 1648)),
            .rollouts = {{{0, 104, 28},
                          L"Particles",
                          108,
                          150,
                          {
                              {1646, L"Button", L"Show Icon", kCheck, 7, 6, 48, 11},
                              {1647, L"CustEdit", L"", kEdit, 59, 7, 35, 10},
                              {1648, L"SpinnerControl", L"", kSpin, 94, 7, 7, 10},
                              {1640, L"ListBox", L"", kList, 7, 36, 94, 78},
                              {1642, L"CustButton", L"Remove", kButton, 54, 114, 47, 14},
                              {1641, L"CustButton", L"Pick", kButton, 7, 114, 46, 14},
                              {65535, L"Static", L"Resolution: ", kLabel, 20, 22, 38, 8},
                              {1643, L"CustEdit", L"", kEdit, 59, 23, 35, 10},
                              {1644, L"SpinnerControl", L"", kSpin, 94, 23, 7, 10},
                              {1645, L"Button", L"Occluded", kCheck, 7, 134, 38, 11},
                          }}}};
}

// Parameters are declared out of id order (7 before 5 and 6). BlockDeclaration pairs rows with
// paramdefs by position, so this list follows declaration order, not ids.
ClassRow Icicle() {
    // The icon, list and resolution controls, then a label, edit and spinner per row below the check box.
    std::vector<ExpectedControl> controls = {
        {1718, L"Button", L"Show Icon", kCheck, 7, 6, 48, 11},
        {1719, L"CustEdit", L"", kEdit, 59, 7, 35, 10},
        {1720, L"SpinnerControl", L"", kSpin, 94, 7, 7, 10},
        {1700, L"ListBox", L"", kList, 7, 36, 94, 78},
        {1702, L"CustButton", L"Remove", kButton, 54, 114, 47, 14},
        {1701, L"CustButton", L"Pick", kButton, 7, 114, 46, 14},
        {65535, L"Static", L"Resolution: ", kLabel, 20, 22, 38, 8},
        {1703, L"CustEdit", L"", kEdit, 59, 23, 35, 10},
        {1704, L"SpinnerControl", L"", kSpin, 94, 23, 7, 10},
        {1705, L"Button", L"Occluded", kCheck, 7, 134, 38, 11},
    };
    // Labels in screen order, each with its edit id; the spinner is always edit plus one.
    // Sharpness (1716) sits above PostRelax (1714) on screen even though its ids are higher.
    const struct {
        const wchar_t* label;
        int edit;
    } rows[] = {{L"PreRelax:", 1706},   {L"Scale:", 1708},     {L"Strength:", 1710},
                {L"Iterations:", 1712}, {L"Sharpness:", 1716}, {L"PostRelax:", 1714}};
    // For i = 0, PreRelax's label lands at y 148 and its edit and spinner at 147. For i = 5,
    // PostRelax's label is at 198 and its controls at 197.
    for (int i = 0; i < 6; ++i) {
        const short y = short(148 + 10 * i);
        controls.push_back({65535, L"Static", rows[i].label, kLabel, 20, y, 38, 8});
        controls.push_back({rows[i].edit, L"CustEdit", L"", kEdit, 59, short(y - 1), 35, 10});
        controls.push_back({rows[i].edit + 1, L"SpinnerControl", L"", kSpin, 94, short(y - 1), 7, 10});
    }
    // Iterations is a float spinner held between 1 and 10 with default 6, unlike the int relax
    // counts beside it.
    return {
        .name = "Icicle",
        .slot = 4,
        .desc = GetRFIcicleObjectDesc,
        .className = L"RF Icicle",
        .internalName = L"RFIcicleObject",
        .category = L"Frostmantle",
        .superClass = GEOMOBJECT_CLASS_ID,
        .classID = Class_ID(0x0A867362, 0x6B6F17D9),
        .objectName = L"RF_Icicle",
        .classNameOfItem = L"RF Icicle",
        .params = Concat(
            {
                NodeList(0, {1700, 1701, 0, 1702}),
                IntSpinner(1, L"resolution", 10, 64, 64, 10000, {1703, 1704}),
                CheckBox(2, L"occluded", 13, TRUE, 1705),
                IntSpinner(3, L"preRelax", 34, 1, 0, 10000, {1706, 1707}),
                IntSpinner(4, L"postRelax", 11, 1, 0, 10000, {1714, 1715}),
                FloatSpinner(7, L"iterations", 35, 6.0f, 1.0f, 10.0f, EDITTYPE_FLOAT, {1712, 1713}, 0.1f),
                FloatSpinner(5, L"strength", 36, 10.0f, 0.0f, 999999.0f, EDITTYPE_FLOAT, {1710, 1711}, 0.1f),
                FloatSpinner(6, L"scale", 37, 10.0f, 0.001f, 999999.0f, EDITTYPE_FLOAT, {1708, 1709}, 0.1f),
                FloatSpinner(8, L"sharpness", 38, 1.5f, 0.0f, 999999.0f, EDITTYPE_FLOAT, {1716, 1717}, 0.1f),
            },
            IconParams(9, 10, 1718, 1719, 1720)),
        .rollouts = {{{0, 105, 24}, L"Icicle", 108, 214, controls}}};
}

// Parameters spread over three maps, given as the last argument of each helper: 0 for simulation,
// 1 for collisions (node list, cacheCollision), 2 for flakes (size, variation, matidcount).
ClassRow Flakes() {
    // A label, an edit and its spinner per row: label at (x, y), the edit and spinner one unit higher.
    const auto row = [](std::vector<ExpectedControl>& to, const wchar_t* label, short x, short y, int edit) {
        // Every row built by this lambda has a label 46 wide at x 10, an edit at 59 and a spinner
        // at 94.
        to.push_back({65535, L"Static", label, kLabel, x, y, 46, 8});
        to.push_back({edit, L"CustEdit", L"", kEdit, 59, short(y - 1), 35, 10});
        to.push_back({edit + 1, L"SpinnerControl", L"", kSpin, 94, short(y - 1), 7, 10});
    };
    // The icon and Clickable Flakes check boxes open this rollout, though they are the last
    // parameters declared (18 to 20).
    std::vector<ExpectedControl> simulation = {
        {1785, L"Button", L"Show Icon", kCheck, 7, 6, 48, 11},
        {1786, L"CustEdit", L"", kEdit, 59, 7, 35, 10},
        {1787, L"SpinnerControl", L"", kSpin, 94, 7, 7, 10},
        {1788, L"Button", L"Clickable Flakes", kCheck, 7, 16, 78, 11},
    };
    // Ids jump: Height Ratio uses 1783 between Scale's 1754 and Density's 1756, matching
    // heightRatio being parameter 17 while declared second.
    row(simulation, L"Scale:", 10, 35, 1754);
    row(simulation, L"Height Ratio:", 10, 45, 1783);
    row(simulation, L"Density:", 10, 55, 1756);
    row(simulation, L"Gravity:", 10, 65, 1758);
    row(simulation, L"Speed:", 10, 75, 1760);
    simulation.push_back({65535, L"Static", L"Position Variation", kLabel, 7, 90, 78, 8});
    // Position rows use 1762, 1766 and 1770, and speed rows use 1764, 1768 and 1772. Each axis is
    // four apart, so position and speed interleave in id.
    row(simulation, L"x:", 10, 100, 1762);
    row(simulation, L"y:", 10, 110, 1766);
    row(simulation, L"z:", 10, 120, 1770);
    simulation.push_back({65535, L"Static", L"Speed Variation", kLabel, 7, 135, 78, 8});
    row(simulation, L"x:", 10, 145, 1764);
    row(simulation, L"y:", 10, 155, 1768);
    row(simulation, L"z:", 10, 165, 1772);
    simulation.push_back({1774, L"Button", L"Look at camera", kCheck, 7, 180, 90, 10});
    // Pick Camera belongs to lookatnode (parameter 11), a pick button that
    // ControlsDriveTheirParameters neither presses nor counts.
    simulation.push_back({1775, L"CustButton", L"Pick Camera", kButton, 7, 192, 94, 14});
    // On map 1: the list, Pick and Remove make up the node list, and Cache Collision is
    // cacheCollision. Refresh Collisions (1753) has no parameter.
    const std::vector<ExpectedControl> collisions = {
        {1750, L"ListBox", L"", kList, 7, 6, 94, 78},
        {1752, L"CustButton", L"Remove", kButton, 54, 84, 47, 14},
        {1751, L"CustButton", L"Pick", kButton, 7, 84, 46, 14},
        {1782, L"Button", L"Cache Collision", kCheck, 7, 104, 80, 11},
        {1753, L"CustButton", L"Refresh Collisions", kButton, 7, 118, 94, 18},
    };
    // The flakes rollout is only three rows, at y 5, 15 and 25.
    std::vector<ExpectedControl> flakes;
    row(flakes, L"Size:", 10, 5, 1776);
    row(flakes, L"Variation:", 10, 15, 1778);
    row(flakes, L"Mat ID Count:", 10, 25, 1780);

    // The six variation spinners share default 1.0, a range of 0 to 99999 and a step of 0.1. Each
    // edit is paired with edit plus one as its spinner.
    const auto var = [](ParamID id, const MCHAR* name, StringResID local, int edit) {
        return FloatSpinner(id, name, local, 1.0f, 0.0f, 99999.0f, EDITTYPE_FLOAT, {edit, edit + 1}, 0.1f);
    };
    // A node reference with no default or range, declared between lookat (12) and size (13). Its
    // only control is the Pick Camera button.
    const ParamRow lookAtNode = {{11, L"lookatnode", TYPE_INODE, 0, 60, TYPE_PICKNODEBUTTON, {1775}}};
    return {
        .name = "Flakes",
        .slot = 5,
        .desc = GetRFFlakesObjectDesc,
        .className = L"RF Flakes",
        .internalName = L"RFFlakesObject",
        .category = L"Frostmantle",
        .superClass = GEOMOBJECT_CLASS_ID,
        .classID = Class_ID(0x671202A6, 0x3D2419AE),
        .objectName = L"RF_Flakes",
        .classNameOfItem = L"RF Flakes",
        .params = Concat(
            {
                NodeList(0, {1750, 1751, 0, 1752}, 1),
                FloatSpinner(1, L"scale", 37, 100.0f, 0.0f, 99999.0f, EDITTYPE_UNIVERSE, {1754, 1755}, 0.1f),
                FloatSpinner(17, L"heightRatio", 49, 1.0f, 0.001f, 99999.0f, EDITTYPE_FLOAT, {1783, 1784},
                             0.01f),
                IntSpinner(2, L"density", 50, 20, 5, 999999, {1756, 1757}),
                FloatSpinner(3, L"gravity", 51, 0.5f, 0.0f, 99999.0f, EDITTYPE_FLOAT, {1758, 1759}, 0.1f),
                FloatSpinner(4, L"overallSpeed", 52, 0.4f, 0.0f, 99999.0f, EDITTYPE_FLOAT, {1760, 1761},
                             0.1f),
                var(5, L"xposvar", 53, 1762),
                var(6, L"yposvar", 54, 1766),
                var(7, L"zposvar", 55, 1770),
                var(8, L"xspeedvar", 56, 1764),
                var(9, L"yspeedvar", 57, 1768),
                var(10, L"zspeedvar", 58, 1772),
                CheckBox(12, L"lookat", 59, FALSE, 1774),
                lookAtNode,
                FloatSpinner(13, L"size", 42, 1.0f, 0.0f, 99999.0f, EDITTYPE_UNIVERSE, {1776, 1777}, 0.1f, 2),
                FloatSpinner(14, L"variation", 61, 0.3f, 0.0f, 1.0f, EDITTYPE_FLOAT, {1778, 1779}, 0.1f, 2),
                IntSpinner(15, L"matidcount", 62, 1, 1, 20, {1780, 1781}, 2),
                CheckBox(16, L"cacheCollision", 63, TRUE, 1782, 1),
            },
            Concat(IconParams(18, 19, 1785, 1786, 1787), {CheckBox(20, L"clickableFlakes", 64, TRUE, 1788)})),
        .rollouts = {{{0, 106, 18}, L"Simulation", 108, 218, simulation},
                     {{1, 107, 17}, L"Collisions", 108, 140, collisions},
                     {{2, 108, 16}, L"Flakes", 108, 40, flakes}}};
}

// The same look-at pair as in Flakes, but as parameters 0 and 1 on controls 1846 and 1847, all on
// one map.
ClassRow ParticleToFlake() {
    const ParamRow lookAtNode = {{1, L"lookatnode", TYPE_INODE, 0, 60, TYPE_PICKNODEBUTTON, {1847}}};
    return {
        .name = "ParticleToFlake",
        .slot = 6,
        .desc = GetParticleToFlakeModDesc,
        .className = L"RF[P] ParticleToFlake",
        .internalName = L"ParticleToFlakeMod",
        .category = L"Rimefall",
        .superClass = OSM_CLASS_ID,
        .classID = Class_ID(0x352C72D0, 0x013A23AC),
        .objectName = L"RF[P] ParticleToFlake",
        .classNameOfItem = L"Frostmantle",
        .params = {CheckBox(0, L"lookat", 59, FALSE, 1846), lookAtNode,
                   FloatSpinner(2, L"size", 42, 1.0f, 0.0f, 99999.0f, EDITTYPE_UNIVERSE, {1840, 1841}, 0.1f),
                   FloatSpinner(3, L"variation", 61, 0.3f, 0.0f, 1.0f, EDITTYPE_FLOAT, {1842, 1843}, 0.1f),
                   IntSpinner(4, L"matidcount", 62, 1, 1, 20, {1844, 1845})},
        .rollouts = {{{0, 109, 29},
                      L"Particles to flakes",
                      108,
                      74,
                      {
                          {65535, L"Static", L"Size:", kLabel, 10, 5, 46, 8},
                          {1840, L"CustEdit", L"", kEdit, 59, 4, 35, 10},
                          {1841, L"SpinnerControl", L"", kSpin, 94, 4, 7, 10},
                          {65535, L"Static", L"Variation:", kLabel, 10, 15, 46, 8},
                          {1842, L"CustEdit", L"", kEdit, 59, 14, 35, 10},
                          {1843, L"SpinnerControl", L"", kSpin, 94, 14, 7, 10},
                          {65535, L"Static", L"Mat ID Count:", kLabel, 10, 25, 46, 8},
                          {1844, L"CustEdit", L"", kEdit, 59, 24, 35, 10},
                          {1845, L"SpinnerControl", L"", kSpin, 94, 24, 7, 10},
                          {1846, L"Button", L"Look at camera", kCheck, 7, 40, 90, 10},
                          {1847, L"CustButton", L"Pick Camera", kButton, 7, 52, 94, 14},
                      }}}};
}

ClassRow SnowPaint() {
    // The same node list changes as Treadmark: only the list (1900) and Remove (1902) are tied to
    // it, and Add (1901) stays free.
    ParamRow meshList = NodeList(0, {1900, 0, 0, 1902});
    meshList.decl.name = L"meshList";
    meshList.decl.localName = 9;
    constexpr DWORD kRightLabel = kLabel | 0x2;  // SS_RIGHT
    // The second rollout ("How to use") holds only a group box and labels, so no parameter names
    // map 1. Start Paint and the status child 1908 belong to no parameter.
    return {.name = "SnowPaint",
            .slot = 7,
            .desc = GetSnowPaintModDesc,
            .className = L"RF[P] SnowPaint",
            .internalName = L"SnowPaintMod",
            .category = L"Rimefall",
            .superClass = OSM_CLASS_ID,
            .classID = Class_ID(0x1D957189, 0x63F64A7F),
            .objectName = L"RF[P] SnowPaint",
            .classNameOfItem = L"Frostmantle",
            .params = {meshList, IntSpinner(1, L"density", 50, 20, 1, 99999, {1904, 1905}),
                       FloatSpinner(2, L"clearStrength", 85, 0.1f, 0.0f, 1.0f, EDITTYPE_FLOAT, {1906, 1907},
                                    0.1f)},
            .rollouts = {{{0, 110, 4},
                          L"Parameters",
                          108,
                          198,
                          {
                              {65535, L"Static", L"Collision meshes", kLabel, 7, 3, 90, 8},
                              {1900, L"ListBox", L"", kList, 7, 15, 94, 71},
                              {1901, L"CustButton", L"Add", kButton, 7, 88, 47, 12},
                              {1902, L"CustButton", L"Remove", kButton, 55, 88, 46, 12},
                              {65535, L"Static", L"Particle Density: ", kLabel, 4, 110, 58, 8},
                              {1904, L"CustEdit", L"", kEdit, 59, 110, 35, 10},
                              {1905, L"SpinnerControl", L"", kSpin, 94, 110, 7, 10},
                              {65535, L"Static", L"Clear Strength: ", kLabel, 4, 120, 58, 8},
                              {1906, L"CustEdit", L"", kEdit, 59, 120, 35, 10},
                              {1907, L"SpinnerControl", L"", kSpin, 94, 120, 7, 10},
                              {1903, L"CustButton", L"Start Paint", kButton, 7, 136, 91, 18},
                              {1908, L"CustStatus", L"", kChild, 4, 160, 94, 30},
                          }},
                         {{1, 117, 23},
                          L"How to use",
                          108,
                          38,
                          {
                              {65535, L"Button", L"Brush Shortcuts:", kGroup, 2, 0, 99, 34},
                              {65535, L"Static", L"Paint:", kLabel, 7, 10, 45, 8},
                              {65535, L"Static", L"LMB", kRightLabel, 52, 10, 45, 8},
                              {65535, L"Static", L"Erase:", kLabel, 7, 20, 45, 8},
                              {65535, L"Static", L"Ctrl+LMB", kRightLabel, 52, 20, 45, 8},
                          }}},
            .needsParticleBase = true};
}

// The icon row and node list controls come first, then six label, edit and spinner rows from the
// loop, and finally the Clear SMG box.
ClassRow FastSnow() {
    std::vector<ExpectedControl> controls = {
        {1960, L"Button", L"Show Icon", kCheck, 7, 6, 48, 11},
        {1961, L"CustEdit", L"", kEdit, 59, 7, 35, 10},
        {1962, L"SpinnerControl", L"", kSpin, 94, 7, 7, 10},
        {1963, L"ListBox", L"", kList, 7, 26, 94, 78},
        {1964, L"CustButton", L"Remove", kButton, 54, 104, 47, 14},
        {1965, L"CustButton", L"Pick", kButton, 7, 104, 46, 14},
    };
    // Only the Angle Threshold label is wider (48); the others are 38.
    const struct {
        const wchar_t* label;
        short labelWidth;
    } rows[] = {{L"Thickness: ", 38}, {L"Angle Threshold: ", 48}, {L"Melt: ", 38},
                {L"PreRelax: ", 38},  {L"Subdivide: ", 38},       {L"PostRelax: ", 38}};
    // Edits and spinners share the label's y here, unlike Icicle's. For i = 0, Thickness sits at
    // 130 with 1966/1967; for i = 5, PostRelax is at 180 with 1976/1977, leaving 190 for Clear
    // SMG.
    for (int i = 0; i < 6; ++i) {
        const short y = short(130 + 10 * i);
        controls.push_back({65535, L"Static", rows[i].label, kLabel, 7, y, rows[i].labelWidth, 8});
        controls.push_back({1966 + 2 * i, L"CustEdit", L"", kEdit, 59, y, 35, 10});
        controls.push_back({1967 + 2 * i, L"SpinnerControl", L"", kSpin, 94, y, 7, 10});
    }
    controls.push_back({1978, L"Button", L"Clear SMG", kCheck, 7, 190, 48, 11});
    // The icon parameters are ids 0 and 1 here, so IconParams goes first in Concat and the node
    // list becomes id 2.
    return {
        .name = "FastSnow",
        .slot = 8,
        .desc = GetRFFastSnowDesc,
        .className = L"RF FastSnow",
        .internalName = L"RFFastSnow",
        .category = L"Frostmantle",
        .superClass = GEOMOBJECT_CLASS_ID,
        .classID = Class_ID(0x226A755C, 0x4A284909),
        .objectName = L"RF_FastSnow",
        .classNameOfItem = L"RF FastSnow",
        .params = Concat(
            IconParams(0, 1, 1960, 1961, 1962),
            {
                NodeList(2, {1963, 1965, 0, 1964}),
                FloatSpinner(3, L"thickness", 41, 10.0f, 0.0f, 999999.0f, EDITTYPE_UNIVERSE, {1966, 1967},
                             0.1f),
                FloatSpinner(4, L"angleThreshold", 45, 0.2f, 0.0f, 1.0f, EDITTYPE_FLOAT, {1968, 1969}, 0.01f),
                FloatSpinner(5, L"melt", 46, 0.2f, 0.0f, 1.0f, EDITTYPE_FLOAT, {1970, 1971}, 0.1f),
                IntSpinner(6, L"preRelax", 34, 1, 0, 99999, {1972, 1973}),
                IntSpinner(7, L"subdivide", 47, 1, 0, 99999, {1974, 1975}),
                IntSpinner(8, L"postRelax", 11, 1, 0, 99999, {1976, 1977}),
                CheckBox(9, L"clearSMG", 48, FALSE, 1978),
            }),
        .rollouts = {{{0, 111, 26}, L"FastSnow", 108, 210, controls}}};
}

// Appends one group of the noise rollouts: its box at `y`, then a "Scale: " and a "Strength: " row, each
// a label, an edit and its spinner.
void AddNoiseGroup(std::vector<ExpectedControl>& to, const wchar_t* title, short y, int scaleEdit,
                   int strengthEdit) {
    // A frame 100 wide and 40 tall at x 4; the two rows below are placed inside it.
    to.push_back({65535, L"Button", title, kGroup, 4, y, 100, 40});
    const int edits[] = {scaleEdit, strengthEdit};
    const wchar_t* labels[] = {L"Scale: ", L"Strength: "};
    for (int row = 0; row < 2; ++row) {
        // For y = 2, Scale's edit is at 14 with its label at 15, and Strength's edit at 27 with
        // its label at 28. The frame ends at 42, two units before the next group at 44.
        const short top = short(y + 12 + 13 * row);
        to.push_back({65535, L"Static", labels[row], kLabel, 10, short(top + 1), 38, 8});
        to.push_back({edits[row], L"CustEdit", L"", kEdit, 50, top, 40, 10});
        to.push_back({edits[row] + 1, L"SpinnerControl", L"", kSpin, 90, top, 7, 10});
    }
}

// The four detail groups of the perlin or dots rollout; `firstEdit` is the large detail's scale.
std::vector<ExpectedControl> DetailGroups(int firstEdit) {
    // With g from 0 to 3 the frames sit at 2, 44, 86 and 128. With firstEdit 2100 the scale and
    // strength edits pair as 2100/2102, 2104/2106, 2108/2110 and 2112/2114, each spinner one above
    // its edit.
    std::vector<ExpectedControl> c;
    const wchar_t* titles[] = {L"Large Detail:", L"Medium Detail:", L"Fine Detail:", L"Extra Fine Detail:"};
    for (int g = 0; g < 4; ++g)
        AddNoiseGroup(c, titles[g], short(2 + 42 * g), firstEdit + 4 * g, firstEdit + 4 * g + 2);
    return c;
}

// All 22 parameters are float spinners whose ids are their index in layers. So the table's order
// is also the declaration order and must line up with RFNoiseMod's ids.
ClassRow SnowNoise() {
    struct Layer {
        const MCHAR* name;
        float def;
        MapID map;
        int edit;
        StringResID local;
    };
    // Detail defaults halve at each level: 1, 0.5, 0.25, 0.125. Map 1 holds the perlin details and
    // map 2 the dots details. The overall, perlin and dots scale and strength stay on map 0.
    const Layer layers[22] = {
        {L"scale", 10.0f, 0, 2096, 37},      {L"strength", 1.0f, 0, 2098, 36},
        {L"p_scale_1", 1.0f, 1, 2100, 66},   {L"p_strength_1", 1.0f, 1, 2102, 76},
        {L"p_scale_2", 0.5f, 1, 2104, 67},   {L"p_strength_2", 0.5f, 1, 2106, 77},
        {L"p_scale_3", 0.25f, 1, 2108, 68},  {L"p_strength_3", 0.25f, 1, 2110, 78},
        {L"p_scale_4", 0.125f, 1, 2112, 69}, {L"p_strength_4", 0.125f, 1, 2114, 79},
        {L"d_scale_1", 1.0f, 2, 2140, 71},   {L"d_strength_1", 1.0f, 2, 2142, 81},
        {L"d_scale_2", 0.5f, 2, 2144, 72},   {L"d_strength_2", 0.5f, 2, 2146, 82},
        {L"d_scale_3", 0.25f, 2, 2148, 73},  {L"d_strength_3", 0.25f, 2, 2150, 83},
        {L"d_scale_4", 0.125f, 2, 2152, 74}, {L"d_strength_4", 0.125f, 2, 2154, 84},
        {L"perlinScale", 1.0f, 0, 2180, 65}, {L"perlinStrength", 1.0f, 0, 2182, 75},
        {L"dotsScale", 1.0f, 0, 2184, 70},   {L"dotsStrength", 1.0f, 0, 2186, 80},
    };
    std::vector<ParamRow> params;
    // Each entry becomes parameter i with step 0.1, the layer's map, and its edit paired with edit
    // plus one.
    for (int i = 0; i < 22; ++i) {
        const Layer& l = layers[i];
        // Only the dots strength goes below zero.
        const float lo = i == RFNoiseMod::pb_dotsStrength ? -99999.0f : 0.0001f;
        // Every other layer's floor is 0.0001, so the drive test expects an entry of -0.9999 to
        // come back as 0.0001.
        params.push_back(FloatSpinner(ParamID(i), l.name, l.local, l.def, lo, 99999.0f, EDITTYPE_FLOAT,
                                      {l.edit, l.edit + 1}, 0.1f, l.map));
    }
    // Three groups stacked at 2, 44 and 86, the same 42-unit spacing as DetailGroups. Each holds
    // the scale and strength of one noise.
    std::vector<ExpectedControl> overall;
    AddNoiseGroup(overall, L"Overall", 2, 2096, 2098);
    AddNoiseGroup(overall, L"Perlin", 44, 2180, 2182);
    AddNoiseGroup(overall, L"Dots", 86, 2184, 2186);
    return {.name = "SnowNoise",
            .slot = 9,
            .desc = GetRFNoiseModDesc,
            .className = L"RF[M] SnowNoise",
            .internalName = L"RFSnowNoiseMod",
            .category = L"Rimefall",
            .superClass = OSM_CLASS_ID,
            .classID = Class_ID(0x2E5459BB, 0x582F7309),
            .objectName = L"RF[M] SnowNoise",
            .classNameOfItem = L"Frostmantle",  // the product name, for every modifier
            .params = params,
            .rollouts = {{{0, 112, 19}, L"Overall", 108, 132, overall},
                         {{1, 113, 20}, L"Perlin noise", 108, 170, DetailGroups(2100)},
                         {{2, 114, 21}, L"Dots noise", 108, 170, DetailGroups(2140)}}};
}

// MaskMap and brushSel pass false as their last declaration field, so ControlsDriveTheirParameters
// skips them. The other six are driven from the Snow Sculpt rollout.
ClassRow SnowSculpt() {
    // Set by code only: no control of its own.
    ParamRow maskMap{{0, L"maskMap", TYPE_TEXMAP, 0, 86, TYPE_SPINNER, {}, 0, false}};
    // Built by hand with a range of 0 to 4 and default 0. Its spin type stays EDITTYPE_FLOAT and
    // its step 0, and BlockDeclaration checks both because the control type is TYPE_SPINNER.
    ParamRow brushSel{
        {1, L"brushSel", TYPE_INT, P_ANIMATABLE, 87, TYPE_SPINNER, {}, 0, false}, 0, true, 0, 4};
    constexpr DWORD kRightLabel = kLabel | 0x2;  // SS_RIGHT
    // The five alpha buttons (2402 to 2406), Reset Paint and Start Paint have no parameter; they
    // are only counted and compared.
    std::vector<ExpectedControl> sculpt = {
        {65535, L"Button", L"Alphas:", kGroup, 4, 2, 99, 104},
        {2402, L"CustButton", L"Square", kButton, 7, 12, 92, 16},
        {2403, L"CustButton", L"Circle", kButton, 7, 30, 92, 16},
        {2404, L"CustButton", L"Noisy", kButton, 7, 48, 92, 16},
        {2405, L"CustButton", L"TireMark", kButton, 7, 66, 92, 16},
        {2406, L"CustButton", L"Pathway", kButton, 7, 84, 92, 16},
        {65535, L"Button", L"Settings:", kGroup, 4, 110, 99, 44},
        {65535, L"Static", L"Global strength: ", kLabel, 9, 120, 56, 8},
        {2416, L"CustEdit", L"", kEdit, 62, 120, 30, 10},
        {2417, L"SpinnerControl", L"", kSpin, 92, 120, 7, 10},
        {65535, L"Static", L"Brush strength:", kLabel, 9, 130, 56, 8},
        {2418, L"CustEdit", L"", kEdit, 62, 130, 30, 10},
        {2419, L"SpinnerControl", L"", kSpin, 92, 130, 7, 10},
        {65535, L"Static", L"Erase strength:", kLabel, 9, 140, 56, 8},
        {2420, L"CustEdit", L"", kEdit, 62, 140, 30, 10},
        {2421, L"SpinnerControl", L"", kSpin, 92, 140, 7, 10},
        {65535, L"Button", L"Vert Colors:", kGroup, 4, 158, 99, 44},
        {2430, L"Button", L"Affect VCs", kCheck, 7, 168, 48, 11},
        {2433, L"Button", L"Display VCs", kCheck, 7, 178, 48, 11},
        {65535, L"Static", L"VertCol range: ", kLabel, 9, 190, 56, 8},
        {2431, L"CustEdit", L"", kEdit, 62, 190, 30, 10},
        {2432, L"SpinnerControl", L"", kSpin, 92, 190, 7, 10},
        {2434, L"CustButton", L"Reset Paint", kButton, 7, 204, 91, 14},
        {2400, L"CustButton", L"Start Paint", kButton, 7, 220, 91, 18},
    };
    // Only a frame and label pairs. The right-hand labels use SS_RIGHT, and the last pair is
    // narrowed and widened to fit the longer shortcut.
    std::vector<ExpectedControl> help = {
        {65535, L"Button", L"Brush Shortcuts:", kGroup, 2, 0, 99, 54},
        {65535, L"Static", L"Paint:", kLabel, 7, 10, 45, 8},
        {65535, L"Static", L"LMB", kRightLabel, 52, 10, 45, 8},
        {65535, L"Static", L"Erase:", kLabel, 7, 20, 45, 8},
        {65535, L"Static", L"Ctrl+LMB", kRightLabel, 52, 20, 45, 8},
        {65535, L"Static", L"Negative:", kLabel, 7, 30, 45, 8},
        {65535, L"Static", L"Alt+LMB", kRightLabel, 52, 30, 45, 8},
        {65535, L"Static", L"Resize:", kLabel, 7, 40, 25, 8},
        {65535, L"Static", L"Ctrl+Alt+Shift+LMB", kRightLabel, 32, 40, 65, 8},
    };
    // The shared bound: both ends of the global and brush strengths, and the top of vcRange.
    constexpr float kBound = 999999.875f;
    // The two check boxes are animatable.
    ParamRow affect = CheckBox(5, L"affectVCs", 91, FALSE, 2430);
    ParamRow display = CheckBox(6, L"displayVCs", 92, FALSE, 2433);
    // Both flags are replaced in one statement; CheckBox alone gives 0.
    affect.decl.flags = display.decl.flags = P_ANIMATABLE;
    // Declared as ids 0, 1, 4, 2, 3, 5, 6, 7, so the row order again follows declaration, not ids.
    return {
        .name = "SnowSculpt",
        .slot = 10,
        .desc = GetSnowSculptModDesc,
        .className = L"RF[M] SnowSculpt",
        .internalName = L"SnowSculptMod",
        .category = L"Rimefall",
        .superClass = OSM_CLASS_ID,
        .classID = Class_ID(0x48B3328C, 0x695332B5),
        .objectName = L"RF[M] SnowSculpt",
        .classNameOfItem = L"Frostmantle",
        .params = {maskMap, brushSel,
                   FloatSpinner(4, L"globalStrength", 88, 1.0f, -kBound, kBound, EDITTYPE_FLOAT, {2416, 2417},
                                0.01f),
                   FloatSpinner(2, L"brushStrength", 89, 0.1f, -kBound, kBound, EDITTYPE_FLOAT, {2418, 2419},
                                0.01f),
                   FloatSpinner(3, L"eraseStrength", 90, 0.25f, 0.0f, 1.0f, EDITTYPE_FLOAT, {2420, 2421},
                                0.01f),
                   affect, display,
                   FloatSpinner(7, L"vcRange", 93, 10.0f, 0.0f, kBound, EDITTYPE_FLOAT, {2431, 2432}, 0.1f)},
        .rollouts = {{{0, 115, 33}, L"Snow Sculpt", 108, 246, sculpt},
                     {{1, 116, 23}, L"How to use", 108, 58, help}}};
}

// Built once, on first call, in slot order 0 to 10. The same vector feeds the parameterised suite
// and OneEntryPerRow.
const std::vector<ClassRow>& Rows() {
    static const std::vector<ClassRow> rows = {Mesher(),   FluffySnow(), Treadmark(),       Particles(),
                                               Icicle(),   Flakes(),     ParticleToFlake(), SnowPaint(),
                                               FastSnow(), SnowNoise(),  SnowSculpt()};
    return rows;
}

// The library's strings and rollouts come from the loaded module, as in the host.
class Classes : public testsupport::WithLoadedModule<::testing::TestWithParam<ClassRow>> {
  protected:
    // The shared interface object handed to BeginEditParams and EndEditParams.
    standin::CoreInterfaceImpl& host() { return standin::TheInterface(); }

    // A fresh instance: an object placed by one click, as the user does; a modifier as the host makes it.
    BaseObject* Make() {
        const ClassRow& row = GetParam();
        // A modifier is created detached and returned to the caller, who must pass it to Drop.
        if (!row.IsObject()) return static_cast<BaseObject*>(row.desc()->Create(FALSE));
        standin::CreationView view;
        // An object goes through a single click at the view origin, which also creates the node
        // and names it.
        INode* node = standin::CreateByClick(row.desc(), &view, IPoint2(0, 0));
        EXPECT_NE(node, nullptr);
        // Returns after the expectation so that a failed creation ends without dereferencing null;
        // each caller asserts on the result.
        if (!node) return nullptr;
        EXPECT_STREQ(node->GetName(), row.objectName);
        // The object belongs to the node, so Drop leaves it alone.
        return static_cast<BaseObject*>(node->GetObjectRef());
    }
    // Deletes what Make gave unless the scene owns it.
    void Drop(BaseObject* item) {
        // Objects stay with the scene; only a detached modifier is deleted.
        if (!GetParam().IsObject()) item->DeleteThis();
    }
};

// ---- identity ----------------------------------------------------------------------------------------

TEST_P(Classes, DescriptorIdentity) {
    const ClassRow& row = GetParam();
    ClassDesc2* desc = row.desc();
    ASSERT_NE(desc, nullptr);
    // A second call must hand back the same pointer, so a descriptor is never rebuilt per call.
    EXPECT_EQ(row.desc(), desc);  // one descriptor
    EXPECT_EQ(desc->IsPublic(), TRUE);
    EXPECT_STREQ(desc->ClassName(), row.className);
#if FROSTMANTLE_HOST_RELEASE >= 2022
    // Only builds against a host release of 2022 or later declare the non-localized name, so the
    // check exists only there.
    EXPECT_STREQ(desc->NonLocalizedClassName(), row.className);
#endif
    EXPECT_STREQ(desc->InternalName(), row.internalName);
    EXPECT_STREQ(desc->Category(), row.category);
    EXPECT_EQ(desc->SuperClassID(), row.superClass);
    EXPECT_EQ(desc->ClassID(), row.classID);
    // The hInstance in scope, not the loaded module's handle, which HostDiscoversItInItsSlot
    // checks instead.
    EXPECT_EQ(desc->HInstance(), hInstance);
    EXPECT_EQ(desc->InitialRollupPageState(), 0x7FFFFFFFu);
}

TEST_P(Classes, InstanceIdentity) {
    const ClassRow& row = GetParam();
    BaseObject* item = Make();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->ClassID(), row.classID);
    EXPECT_EQ(item->SuperClassID(), row.superClass);
    EXPECT_STREQ(item->GetObjectName(), row.objectName);
    EXPECT_STREQ(item->GetObjectName(false), row.objectName);
    MSTR name;
    item->GetClassName(name);
    // Every modifier row answers "Frostmantle" here, while every object answers its own class
    // name.
    EXPECT_EQ(name, row.classNameOfItem);
    item->GetClassName(name, false);
    EXPECT_EQ(name, row.classNameOfItem);
    if (row.IsObject()) {
        EXPECT_EQ(item->GetObjectDisplayRequirement(), 1u);
        // One creation callback per class, pointed at the object that asks for it.
        CreateMouseCallBack* cb = item->GetCreateMouseCallBack();
        ASSERT_NE(cb, nullptr);
        EXPECT_EQ(static_cast<OneClickCreateCallBack*>(cb)->ob, item);
        // A second instance asking for the callback must get the same one, now pointed at itself
        // instead of at item.
        auto* other = static_cast<BaseObject*>(row.desc()->Create(FALSE));
        EXPECT_EQ(other->GetCreateMouseCallBack(), cb);
        EXPECT_EQ(static_cast<OneClickCreateCallBack*>(cb)->ob, other);
        // Other was never placed in the scene, so it is deleted here.
        other->DeleteThis();
    }
    Drop(item);
}

// ---- registry ----------------------------------------------------------------------------------------

// The registry lists exactly the rows' classes, each once, in the rows' slots; the loaded module's
// discovery calls agree and are bounded.
TEST(ClassRegistryEntries, OneEntryPerRow) {
    const int n = LibNumberClasses();
    // Asserted first so that the slot checks below cover every registered class.
    ASSERT_EQ(n, static_cast<int>(Rows().size()));
    std::set<int> slots;
    for (const ClassRow& row : Rows()) {
        // Insert reports false on a repeated slot, so a duplicate fails with the row's name.
        EXPECT_TRUE(slots.insert(row.slot).second) << row.name;
        EXPECT_EQ(LibClassDesc(row.slot), row.desc()) << row.name;
    }
    // Together with n distinct slots, a smallest of 0 and a largest of n minus 1 means every index
    // in between is filled. For example, 11 rows need slots 0 to 10.
    EXPECT_EQ(*slots.begin(), 0);
    EXPECT_EQ(*slots.rbegin(), n - 1);

    // A separate copy of the library, loaded from its path and attached before any query.
    auto module = standin::PluginModule::Load(testsupport::ModulePath());
    module->Attach();
    EXPECT_EQ(module->LibNumberClasses(), n);
    // Asked twice, so that the count must stay the same across calls.
    EXPECT_EQ(module->LibNumberClasses(), n);
    // Indices just outside the range on either side must give null, not a descriptor.
    EXPECT_EQ(module->LibClassDesc(-1), nullptr);
    EXPECT_EQ(module->LibClassDesc(n), nullptr);
    for (int i = 0; i < n; ++i) EXPECT_NE(module->LibClassDesc(i), nullptr) << i;
}

// The class as the host finds it in the loaded module: the module's own descriptor, in its slot.
TEST_P(Classes, HostDiscoversItInItsSlot) {
    const ClassRow& row = GetParam();
    // The fixture's loaded module; it must be attached before its classes are discovered.
    standin::PluginModule* module = module_.get();
    module->Attach();
    std::vector<ClassDesc*> classes = module->DiscoverClasses();
    // The module lists every class, so indexing by slot below stays in bounds.
    ASSERT_EQ(classes.size(), Rows().size());
    ClassDesc* cd = classes[static_cast<std::size_t>(row.slot)];
    EXPECT_EQ(cd, module->LibClassDesc(row.slot));
    EXPECT_NE(cd, static_cast<ClassDesc*>(row.desc()));  // the module's own copy
    EXPECT_STREQ(cd->ClassName(), row.className);
    EXPECT_STREQ(cd->InternalName(), row.internalName);
    EXPECT_STREQ(cd->Category(), row.category);
    EXPECT_EQ(cd->SuperClassID(), row.superClass);
    EXPECT_EQ(cd->ClassID(), row.classID);
    // The loaded module's handle, where DescriptorIdentity compares against hInstance.
    EXPECT_EQ(cd->HInstance(), module->Handle());
    // Both directory lookups, by superclass and class id and by internal name, must land on the
    // module's copy.
    EXPECT_EQ(standin::TheClassDirectory().Find(row.superClass, row.classID), cd);
    EXPECT_EQ(standin::TheClassDirectory().FindByName(row.internalName), cd);
}

// ---- block -------------------------------------------------------------------------------------------

// The block as the scene file stores it: ids, names, types, flags, defaults, ranges and controls.
TEST_P(Classes, BlockDeclaration) {
    const ClassRow& row = GetParam();
    // Every class keeps its block under id 0.
    ParamBlockDesc2* pbd = row.desc()->GetParamBlockDescByID(0);
    ASSERT_NE(pbd, nullptr);
    std::vector<ExpectedMap> maps;
    // Maps are collected in rollout order for ExpectBlock.
    for (const RolloutRow& r : row.rollouts) maps.push_back(r.map);
    testsupport::ExpectBlock(*pbd, maps);

    // Asserted so that indexing row.params by the block's count cannot run past the rows.
    ASSERT_EQ(pbd->Count(), static_cast<int>(row.params.size()));
    std::vector<ExpectedParam> decls;
    for (const ParamRow& p : row.params) decls.push_back(p.decl);
    testsupport::ExpectParams(*pbd, decls.data(), pbd->Count());
    for (int i = 0; i < pbd->Count(); ++i) {
        const ParamRow& p = row.params[static_cast<std::size_t>(i)];
        const ParamDef& d = pbd->paramdefs[static_cast<std::size_t>(i)];
        SCOPED_TRACE(testing::Message() << "parameter " << p.decl.id);
        // Tables have no default or range to compare.
        if (is_tab(p.decl.type)) continue;
        EXPECT_EQ(d.has_range, p.hasRange);
        if (IsFloat(p.decl.type)) {
            // Both sides are floats rebuilt from the same float, so exact equality holds.
            EXPECT_EQ(d.def.f, float(p.def));
            if (p.hasRange) {
                EXPECT_EQ(d.range_low.f, float(p.lo));
                EXPECT_EQ(d.range_high.f, float(p.hi));
            }
        } else {
            EXPECT_EQ(d.def.i, int(p.def));
            if (p.hasRange) {
                EXPECT_EQ(d.range_low.i, int(p.lo));
                EXPECT_EQ(d.range_high.i, int(p.hi));
            }
        }
        // For the hand-built rows (maskMap, brushSel) this checks the struct defaults:
        // EDITTYPE_FLOAT and a step of 0.
        if (p.decl.ctrl == TYPE_SPINNER) {
            EXPECT_EQ(d.spin_type, p.spin);
            EXPECT_EQ(d.scale, p.step);
        }
    }
}

// A fresh instance reads every default, valid for all time, and an empty node list.
TEST_P(Classes, FreshInstanceReadsEveryDefault) {
    const ClassRow& row = GetParam();
    BaseObject* item = Make();
    ASSERT_NE(item, nullptr);
    // Read through the same block id the declaration used.
    IParamBlock2* pb = item->GetParamBlockByID(0);
    ASSERT_NE(pb, nullptr);
    for (const ParamRow& p : row.params) {
        SCOPED_TRACE(testing::Message() << "parameter " << p.decl.id);
        if (is_tab(p.decl.type)) {
            // A fresh node list starts empty.
            EXPECT_EQ(pb->Count(p.decl.id), 0);
            continue;
        }
        // Starts at FOREVER and GetValue may only narrow it, so a default must leave it whole.
        Interval valid = FOREVER;
        if (p.decl.type == TYPE_INODE) {
            INode* n = nullptr;
            pb->GetValue(p.decl.id, 0, n, valid);
            EXPECT_EQ(n, nullptr);
            EXPECT_EQ(valid, FOREVER);
            continue;
        }
        if (p.decl.type == TYPE_TEXMAP) {
            Texmap* map = nullptr;
            pb->GetValue(p.decl.id, 0, map, valid);
            EXPECT_EQ(map, nullptr);
            EXPECT_EQ(valid, FOREVER);
            continue;
        }
        if (IsFloat(p.decl.type)) {
            // -1 differs from every default in the rows, so a read that writes nothing is caught.
            float v = -1.0f;
            pb->GetValue(p.decl.id, 0, v, valid);
            EXPECT_EQ(v, float(p.def));
        } else {
            int v = -1;
            pb->GetValue(p.decl.id, 0, v, valid);
            EXPECT_EQ(v, int(p.def));
        }
        EXPECT_EQ(valid, FOREVER);
    }
    Drop(item);
}

// ---- rollouts ----------------------------------------------------------------------------------------

TEST_P(Classes, RolloutsOpenFromTheirTemplates) {
    const ClassRow& row = GetParam();
    BaseObject* item = Make();
    ASSERT_NE(item, nullptr);
    // Opens the rollouts with flags 0 and no previous item.
    item->BeginEditParams(&host(), 0, nullptr);
    // Compared by position with row.rollouts, so the rows list maps in the order the rollouts
    // open.
    std::vector<standin::Rollout*> open = standin::OpenRollouts();
    ASSERT_EQ(open.size(), row.rollouts.size());
    for (std::size_t m = 0; m < open.size(); ++m) {
        const RolloutRow& want = row.rollouts[m];
        const standin::Rollout& r = *open[m];
        SCOPED_TRACE(testing::Message() << "map " << want.map.id);
        EXPECT_EQ(r.templateId, want.map.dialog);
        EXPECT_EQ(r.title, want.title);
        EXPECT_TRUE(r.Open());
        EXPECT_EQ(r.width, want.width);
        EXPECT_EQ(r.height, want.height);
        // Asserted so that ExpectControls never reads past either list.
        ASSERT_EQ(r.controls.size(), want.controls.size());
        testsupport::ExpectControls(r, want.controls.data(), want.controls.size());
    }
    item->EndEditParams(&host(), 0, nullptr);
    // Closing the edit must take down every rollout it opened.
    EXPECT_TRUE(standin::OpenRollouts().empty());
    Drop(item);
}

// Each spinner and check box drives its own parameter; a spinner's range bounds what the user enters.
TEST_P(Classes, ControlsDriveTheirParameters) {
    const ClassRow& row = GetParam();
    BaseObject* item = Make();
    ASSERT_NE(item, nullptr);
    if (row.needsParticleBase) {
        // The modifier's controls answer only under a particle object, so it is first added to a
        // node that holds a fresh RFParticleObject.
        auto* particles = static_cast<RFParticleObject*>(GetRFParticleObjectDesc()->Create(FALSE));
        standin::AddModifier(standin::TheScene().CreateNode(particles, L"particles"),
                             static_cast<Modifier*>(item));
    }
    IParamBlock2* pb = item->GetParamBlockByID(0);
    item->BeginEditParams(&host(), 0, nullptr);
    std::vector<standin::Rollout*> open = standin::OpenRollouts();
    ASSERT_EQ(open.size(), row.rollouts.size());
    int driven = 0;
    for (const ParamRow& p : row.params) {
        SCOPED_TRACE(testing::Message() << "parameter " << p.decl.id);
        // Skips parameters without UI; node lists and pick buttons fall through both branches
        // below.
        if (!p.decl.hasUi) continue;
        const ParamID id = p.decl.id;
        // Each parameter's controls live in the rollout of its own map, which is why rollouts are
        // kept in map order.
        HWND rollout = open[static_cast<std::size_t>(p.decl.map)]->hwnd;
        if (p.decl.ctrl == TYPE_SINGLECHEKBOX) {
            EXPECT_TRUE(standin::PressButton(rollout, p.decl.ctrlIds[0]));
            // One press must flip the default: TRUE reads back FALSE and FALSE reads back TRUE.
            EXPECT_EQ(pb->GetInt(id, 0), int(p.def) ? FALSE : TRUE);
            ++driven;
        } else if (p.decl.ctrl == TYPE_SPINNER) {
            // The first id is the edit and the second the spinner, which is what gets set.
            const int spinner = p.decl.ctrlIds[1];
            if (p.decl.type == TYPE_INT) {
                // One step up, unless that passes the top. Threshold goes from 18 to 19 under 70;
                // a default equal to hi would go down to hi minus 1.
                const int inside = int(p.def) + 1 <= int(p.hi) ? int(p.def) + 1 : int(p.def) - 1;
                EXPECT_TRUE(standin::SetSpinner(rollout, spinner, float(inside)));
                EXPECT_EQ(pb->GetInt(id, 0), inside);
                // Entries one below lo and one above hi must clamp to the declared bounds.
                standin::SetSpinner(rollout, spinner, float(p.lo) - 1.0f);
                EXPECT_EQ(pb->GetInt(id, 0), int(p.lo));
                standin::SetSpinner(rollout, spinner, float(p.hi) + 1.0f);
                EXPECT_EQ(pb->GetInt(id, 0), int(p.hi));
            } else {
                // Half a unit up stays in range for every float row here: variation 0.3 becomes
                // 0.8 under 1.0, and eraseStrength 0.25 becomes 0.75.
                const float inside = float(p.def) + 0.5f;
                EXPECT_TRUE(standin::SetSpinner(rollout, spinner, inside));
                EXPECT_EQ(pb->GetFloat(id, 0), inside);
                standin::SetSpinner(rollout, spinner, float(p.lo) - 1.0f);
                EXPECT_EQ(pb->GetFloat(id, 0), float(p.lo));
                standin::SetSpinner(rollout, spinner, float(p.hi) + 1.0f);
                EXPECT_EQ(pb->GetFloat(id, 0), float(p.hi));
            }
            ++driven;
        }
    }
    // Every row has at least one spinner or check box with UI, so a row that drives nothing points
    // to a broken declaration.
    EXPECT_GT(driven, 0);
    item->EndEditParams(&host(), 0, nullptr);
    // Once added to the particle node, the modifier is left to the scene rather than deleted here.
    if (!row.needsParticleBase) Drop(item);
}

// One instance per row, named by row.name, so the tests read as
// Registered/Classes.DescriptorIdentity/Mesher and the like.
INSTANTIATE_TEST_SUITE_P(Registered, Classes, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<ClassRow>& row) { return row.param.name; });

}  // namespace
