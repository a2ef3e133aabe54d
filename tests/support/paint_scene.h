// A particle node carrying a paint modifier over a listed collision square, in a fresh host with the
// module loaded, and the hand that works the brush in the Top viewport (2 pixels per world unit, the world
// origin at pixel (320, 240)).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "modifiers/SnowPaintMod.h"
#include "particles/RFParticleObject.h"
#include "resource.h"
#include "runtime/input/mouse_driver.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/ui/ui_runtime.h"
#include "runtime/viewport/viewport_runtime.h"
#include "support/loaded_module.h"
#include "support/top_view.h"

namespace painttest {

// The collision square's half side: [-50, 50]^2 at z = 0, so the brush radius is (100 + 100 + 0) / 3.
constexpr float kHalf = 50.0f;
constexpr float kRadius = 200.0f / 3.0f;
inline const IPoint2 kCentre = testsupport::TopPixel(0, 0);

class PaintScene : public testsupport::WithLoadedModule<> {
  protected:
    void SetUp() override {
        WithLoadedModule::SetUp();
        std::srand(1);
        particles = NewParticles(L"particles");
        mod = AddPaint(particles);
        ground = standin::TheScene().CreateNode(testsupport::SquareTriObject(0, kHalf), L"ground");
        List(mod, ground);
    }
    void TearDown() override {
        standin::CloseModifyPanel();
        WithLoadedModule::TearDown();
    }

    static INode* NewParticles(const MCHAR* name) {
        auto* obj = static_cast<RFParticleObject*>(GetRFParticleObjectDesc()->Create(FALSE));
        return standin::TheScene().CreateNode(obj, name);
    }
    static SnowPaintMod* AddPaint(INode* node) {
        auto* m = static_cast<SnowPaintMod*>(GetSnowPaintModDesc()->Create(FALSE));
        standin::AddModifier(node, m);
        return m;
    }
    static void List(SnowPaintMod* m, INode* node) { m->pblock->Append(SnowPaintMod::pb_meshList, 1, &node); }

    // The vertices `node` evaluates to at t (object space).
    static std::vector<Point3> Eval(INode* node, TimeValue t = 0) {
        const ObjectState& os = node->EvalWorldState(t);
        std::vector<Point3> v;
        if (!os.obj || !os.obj->IsSubClassOf(triObjectClassID)) {
            ADD_FAILURE() << "no mesh";
            return v;
        }
        const Mesh& m = static_cast<TriObject*>(os.obj)->GetMesh();
        for (int i = 0; i < m.getNumVerts(); ++i) v.push_back(m.verts[i]);
        return v;
    }
    std::vector<Point3>& Points(SnowPaintMod* m = nullptr) {
        static std::vector<Point3> none;
        PaintModData* d = (m ? m : mod)->LocalData();
        if (!d) {
            ADD_FAILURE() << "no local data";
            return none;
        }
        return d->points;
    }

    // Opens the modifier's rollouts and returns the "Parameters" rollout.
    HWND OpenRollout(INode* node = nullptr, SnowPaintMod* m = nullptr) {
        standin::OpenModifyPanel(node ? node : particles, m ? m : mod);
        for (standin::Rollout* r : standin::OpenRollouts()) {
            if (GetDlgItem(r->hwnd, IDC_PAINT_START) != NULL) return r->hwnd;
        }
        ADD_FAILURE() << "no rollout";
        return nullptr;
    }
    standin::Control* Control(HWND rollout, int id) { return standin::FindControl(GetDlgItem(rollout, id)); }
    // Evaluates, opens the rollout and presses "Start Paint"; returns the rollout.
    HWND StartBrush(INode* node = nullptr, SnowPaintMod* m = nullptr) {
        Eval(node ? node : particles);
        HWND rollout = OpenRollout(node, m);
        if (rollout) standin::PressButton(rollout, IDC_PAINT_START);
        return rollout;
    }

    static HWND Top() { return standin::GetViewport(0).GetHWnd(); }
    // A press at path[0], a drag event at each later pixel, and the release at the last.
    static void Drag(const std::vector<IPoint2>& path, int keys = 0) {
        standin::MousePress(Top(), path.front(), keys);
        for (std::size_t i = 1; i < path.size(); ++i) standin::MouseDrag(Top(), path[i], keys);
        standin::MouseRelease(Top(), path.back(), keys);
    }
    static IPoint2 Off(int dx, int dy) { return IPoint2(kCentre.x + dx, kCentre.y + dy); }

    INode* particles = nullptr;
    INode* ground = nullptr;
    SnowPaintMod* mod = nullptr;
};

}  // namespace painttest
