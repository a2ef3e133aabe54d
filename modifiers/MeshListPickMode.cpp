/*
 * Runs the pick mode that appends clicked nodes to the served modifier's node table. HitTest asks
 * the host for a node under the mouse, using Filter as the test. Pick appends the closest hit
 * inside one undo hold. EnterMode and ExitMode keep the Add button's pressed state in step with
 * the mode.
 */
#include "modifiers/MeshListPickMode.h"

#include "resource.h"
#include "sdk/scene.h"
#include "sdk/viewport.h"

BOOL MeshListPickMode::HitTest(IObjParam* ip, HWND hWnd, ViewExp* /*vpt*/, IPoint2 m, int /*flags*/) {
    return ip->PickNode(hWnd, m, GetFilter()) != NULL;
}

BOOL MeshListPickMode::Pick(IObjParam* /*ip*/, ViewExp* vpt) {
    // A viewport that is gone gives no hit.
    if (!vpt || !vpt->IsAlive()) return FALSE;
    INode* node = vpt->GetClosestHit();
    SnowModifierBase* mod = Served();
    if (!node || !mod || !mod->pblock) return FALSE;
    // Begin and Accept bracket the append, so each picked node is one undo step.
    theHold.Begin();
    mod->pblock->Append(kMeshList, 1, &node, 1);
    if (notifyOnPick_) mod->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    theHold.Accept(GetString(IDS_MESHLIST));
    // FALSE keeps the mode running for further picks.
    return FALSE;
}

BOOL MeshListPickMode::RightClick(IObjParam* /*ip*/, ViewExp* /*vpt*/) {
    // TRUE lets a right click end the mode.
    return TRUE;
}

void MeshListPickMode::EnterMode(IObjParam* /*ip*/) {
    if (addButton_) addButton_->SetCheck(TRUE);
}

void MeshListPickMode::ExitMode(IObjParam* /*ip*/) {
    if (addButton_) addButton_->SetCheck(FALSE);
}

BOOL MeshListPickMode::Filter(INode* node) {
    SnowModifierBase* mod = Served();
    if (!node || !mod || !mod->pblock) return FALSE;
    // A node reached by the modifier's own change would feed the modifier with its own result.
    node->BeginDependencyTest();
    // The modifier's test message marks every node that depends on it; EndDependencyTest then
    // reports whether this node was marked.
    mod->NotifyDependents(FOREVER, 0, REFMSG_TEST_DEPENDENCY);
    if (node->EndDependencyTest()) return FALSE;

    const int count = mod->pblock->Count(kMeshList);
    // Linear scan over the table; a node already listed is refused, so no node is added twice.
    for (int k = 0; k < count; ++k) {
        INode* listed = NULL;
        Interval valid = FOREVER;
        mod->pblock->GetValue(kMeshList, 0, listed, valid, k);
        if (listed == node) return FALSE;
    }

    const ObjectState os = node->EvalWorldState(GetCOREInterface()->GetTime(), TRUE);
    if (!os.obj) return FALSE;
    // An object that is not a triangle mesh itself is accepted if it can be converted to one.
    return os.obj->IsSubClassOf(triObjectClassID) || os.obj->CanConvertToType(triObjectClassID) != 0;
}
