/*
 * Builds the one pick mode shared by track modifiers, serving the modifier in `mod`.
 */
#include "modifiers/PickControlNode.h"

#include "modifiers/TreadmarkMod.h"

PickControlNode PickControlNode::instance;

PickControlNode::PickControlNode() : MeshListPickMode(TreadmarkMod::addButton, false) {}

SnowModifierBase* PickControlNode::Served() const {
    return mod;
}
