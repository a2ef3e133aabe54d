// The viewport pick mode that fills a modifier's list of collision meshes (parameter 0, a node table):
// while it runs, every node clicked in a viewport that passes the filter is appended, one undo step per
// node, until a right click or another command mode ends it. The modifier's "Add" check button shows it
// running. PickControlNode and SPPickControlNode are its two forms.
#pragma once

#include "modifiers/SnowModifierBase.h"
#include "sdk/command_mode.h"
#include "sdk/custcont.h"
#include "sdk/interface.h"

class MeshListPickMode : public PickModeCallback, public PickNodeCallback {
  public:
    // The served modifier's node table.
    static constexpr ParamID kMeshList = 0;

    // Whether a node passing the filter lies under the mouse.
    BOOL HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) override;
    // Appends the viewport's closest hit to the list as one undo step "meshlist"; always FALSE, so that
    // the mode stays for the next pick.
    BOOL Pick(IObjParam* ip, ViewExp* vpt) override;
    BOOL RightClick(IObjParam* ip, ViewExp* vpt) override;
    // Show the "Add" button pressed / released (nothing while no rollout holds it).
    void EnterMode(IObjParam* ip) override;
    void ExitMode(IObjParam* ip) override;
    PickNodeCallback* GetFilter() override { return this; }
    // Frozen collision meshes are as good as any.
    BOOL AllowFrozenPick() override { return TRUE; }

    // Refuses, in this order: nodes that depend on the modifier (its own node among them), nodes already
    // listed, and nodes whose object at the current time cannot become a triangle mesh. Everything is
    // refused while no modifier is served.
    BOOL Filter(INode* node) override;

  protected:
    // `addButton`: the served class's handle of its "Add" button, NULL while no rollout is open.
    // `notifyOnPick`: each pick also sends a change from the modifier itself.
    MeshListPickMode(ICustButton*& addButton, bool notifyOnPick)
        : addButton_(addButton), notifyOnPick_(notifyOnPick) {}

    // The modifier served now; NULL before the first "Add".
    virtual SnowModifierBase* Served() const = 0;

  private:
    ICustButton*& addButton_;
    const bool notifyOnPick_;
};
