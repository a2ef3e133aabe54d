// The parameter-block runtime beyond the SDK: what the host's user interface, scripts, scene files and
// tests reach.
//
// Storage. A block keeps per parameter its entries (one for a plain parameter, the table's entries for a
// table) and, for a plain animatable parameter, its keys. Node, texture-map and reference-target entries
// are references of the block, numbered in declaration order (a table contributes one reference per
// entry); a deleted node leaves an empty entry in its place. Table entries are never keyed.
//
// Undo. While theHold is holding, every change of a parameter (value, keys, table entries, an entry
// emptied by a node deletion) puts one record that undo and redo replay. Records keep the texture maps and
// other auto-deleting targets they name alive until they go; nodes are kept by the scene's own records.
// A record of a block that has since been freed does nothing.
//
// Cloning. A cloned block has the same descriptor, values and keys. Texture maps and other targets are
// cloned through the RemapDir; nodes are not: the clone references the same nodes.
//
// Parameter maps. ClassDesc2::BeginEditParams opens one rollout per map of each P_AUTO_UI block of the
// edited object (through Interface::AddRollupPage) and binds it: spinners, check boxes, check buttons and
// radio buttons set their parameter (clamped, undoable as one step, keyed in animate mode), every value
// change of the block refreshes the controls, and every message of the rollout is passed on to the map's
// user dialog procedure. Buttons of pick-node buttons and node list boxes only reach that procedure: the
// host's node picking belongs to the procedure's pick modes. Every control a block binds must be in the
// map's dialog template; BeginEditParams throws MaxSDK::Util::RunTimeException naming the missing control
// before it opens anything.
#pragma once

#include <variant>
#include <vector>

#include "sdk/paramblock.h"
#include "sdk/ui.h"

class INode;

namespace standin {

// ---- values from the user interface and scripts ----------------------------------------------------
// Like IParamBlock2::SetValue, but clamped to the parameter's declared range first (ranges bound what
// the user and scripts enter, not what code sets). Point parameters clamp each component.
BOOL SetValueFromUI(IParamBlock2* pb, ParamID id, TimeValue t, float v, int tabIndex = 0);
BOOL SetValueFromUI(IParamBlock2* pb, ParamID id, TimeValue t, int v, int tabIndex = 0);
BOOL SetValueFromUI(IParamBlock2* pb, ParamID id, TimeValue t, INode* v, int tabIndex = 0);

// ---- stored values (scene files, tests) ------------------------------------------------------------
// One stored value. Its alternative follows the parameter's base type: float for TYPE_FLOAT, TYPE_WORLD,
// TYPE_ANGLE, TYPE_PCNT_FRAC and TYPE_COLOR_CHANNEL; int for TYPE_INT, TYPE_BOOL, TYPE_TIMEVALUE and
// TYPE_RADIOBTN_INDEX; Point3 for TYPE_POINT3 and TYPE_RGBA; INode* for TYPE_INODE; Texmap* for
// TYPE_TEXMAP; ReferenceTarget* for TYPE_REFTARG.
using ParamScalar = std::variant<float, int, Point3, INode*, Texmap*, ReferenceTarget*>;

// The alternative (its index in ParamScalar) in which a block stores values of `type`; -1 for a type the
// runtime does not store.
int StoredAlternative(int type);

struct ParamKey {
    TimeValue time = 0;
    ParamScalar value;
};

// Everything a block stores for one parameter.
struct ParamValue {
    ParamType2 type = TYPE_FLOAT;      // the declared type
    std::vector<ParamScalar> entries;  // one for a plain parameter, the table's entries for a table
    std::vector<ParamKey> keys;        // a plain animatable parameter's keys, by time; empty: constant
};

// Both throw MaxSDK::Util::RunTimeException for a block not made by this host or an unknown id.
ParamValue GetStoredValue(IParamBlock2* pb, ParamID id);
// Replaces what the block stores for the parameter (undoable while holding; dependents told; no accessor
// is called). Throws MaxSDK::Util::RunTimeException, changing nothing, when the value does not fit the
// declaration: another type, a plain parameter without exactly one entry, an alternative that does not
// fit the type, keys on a table or a parameter that is not animatable, two keys at one time, or a
// reference that would close a loop. Keys are sorted by time.
void SetStoredValue(IParamBlock2* pb, ParamID id, const ParamValue& value);

// The parameter's keys, by time (empty when it is constant).
std::vector<ParamKey> ParamKeys(IParamBlock2* pb, ParamID id);

// ---- parameter maps --------------------------------------------------------------------------------
// Open maps, by descriptor and map id.
std::vector<IParamMap2*> OpenParamMaps();
// The open map showing this rollout, or NULL.
IParamMap2* FindParamMap(HWND rollout);
// How many times the map has shown its block's values (opening, InvalidateUI, value changes).
int ParamMapRefreshCount(IParamMap2* map);
// How many times InvalidateUI was called on the descriptor (directly or through its class descriptor),
// whether or not a rollout was open.
int InvalidateUICount(const ParamBlockDesc2* desc);

// Closes every open map without sending messages (their objects may be gone): user dialog procedures are
// deleted (DeleteThis), rollouts still open are removed, counters start again. Works before or after
// ResetInterface.
void ResetParamMaps();

}  // namespace standin
