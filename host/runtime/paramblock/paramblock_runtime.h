// The parameter-block runtime beyond the SDK: what the host's user interface, scripts, scene files and
// tests reach. Parameter types are in param_types.h, values from the user interface and stored values
// in param_values.h, parameter maps in param_maps.h.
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
#pragma once

#include "runtime/paramblock/param_maps.h"
#include "runtime/paramblock/param_types.h"
#include "runtime/paramblock/param_values.h"
