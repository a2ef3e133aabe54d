// The track modifier's collision-mesh pick mode: one instance, shared by every track modifier; "Add"
// points it at the modifier whose rollout was pressed. The list change reaches the pipeline through the
// modifier's own reaction to its block.
#pragma once

#include "modifiers/MeshListPickMode.h"

class TreadmarkMod;

class PickControlNode : public MeshListPickMode {
  public:
    static PickControlNode instance;

    // The modifier the mode serves; it keeps the last one that pressed "Add".
    TreadmarkMod* mod = NULL;

  protected:
    SnowModifierBase* Served() const override;

  private:
    PickControlNode();
};
