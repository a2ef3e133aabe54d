// The paint modifier's collision-mesh pick mode: like the track modifier's, and each pick also tells the
// modifier's dependents of the change at once, so that the paint sees its new collision mesh.
#pragma once

#include "modifiers/MeshListPickMode.h"

class SPPickControlNode : public MeshListPickMode {
  public:
    // `addButton`: the paint class's handle of its "Add" button.
    explicit SPPickControlNode(ICustButton*& addButton) : MeshListPickMode(addButton, true) {}

    // The paint modifier the mode serves; it keeps the last one that pressed "Add".
    SnowModifierBase* mod = NULL;

  protected:
    SnowModifierBase* Served() const override { return mod; }
};
