// Parameter maps: the rollouts that show a block's parameters and set them from their controls.
//
// ClassDesc2::BeginEditParams opens one rollout per map of each P_AUTO_UI block of the edited object
// (through Interface::AddRollupPage) and binds it: spinners, check boxes, check buttons and radio buttons
// set their parameter (clamped, undoable as one step, keyed in animate mode), every value change of the
// block refreshes the controls, and every message of the rollout is passed on to the map's user dialog
// procedure. Pick-node buttons only reach that procedure: their picking belongs to the procedure's pick
// modes.
// Node list boxes (node tables): the list shows the table's nodes (empty entries left out), sorted by
// name when the list box sorts; a row selected by the user stays selected while its entry is shown. The
// pick button (a check button showing the mode) makes the host's pick mode (Interface::SetPickMode)
// append each node picked in a viewport, one undo step per node, until a right click or another mode
// ends it, or the button is pressed again; nodes already listed, nodes that depend on the block (the
// edited object's own node) and nodes whose base object is not of the class the parameter declares are
// not hit. "Remove" deletes the selected entry as one undo step; with no row selected it does nothing.
// Closing the map ends its pick mode. Every control a block binds must be in the map's dialog
// template; BeginEditParams throws MaxSDK::Util::RunTimeException naming the missing control before it
// opens anything.
#pragma once

#include <vector>

#include "sdk/paramblock.h"
#include "sdk/ui.h"

namespace standin {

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

// ---- what blocks and descriptors tell the maps -----------------------------------------------------
// A value of the block changed: its open maps show parameter `id` again (-1: every parameter).
void RefreshMaps(const IParamBlock2* pb, ParamID id, int tabIndex);
// The block is going: maps showing it show nothing until they are given another.
void ForgetBlock(const IParamBlock2* pb);
// A new descriptor's declared user dialog procedures, which a map falls back to when its own goes.
void RememberDeclaredProcs(const ParamBlockDesc2* desc);
// The descriptor is going: its maps close without messages and its bookkeeping goes.
void ForgetDesc(const ParamBlockDesc2* desc);

}  // namespace standin
