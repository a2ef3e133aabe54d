#include "runtime/viewport/picture.h"

#include <cmath>
#include <limits>

#include "base/scratch.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/object.h"
#include "sdk/ppl.h"

namespace standin {

namespace {

constexpr Rgb8 kSkyTop{92, 104, 122};
constexpr Rgb8 kSkyBottom{178, 186, 196};

Rgb8 WireColour(INode* node) {
    const DWORD c = node->GetWireColor();
    return {GetRValue(c), static_cast<std::uint8_t>((c >> 8) & 0xFF),
            static_cast<std::uint8_t>((c >> 16) & 0xFF)};
}

// The vertex colours the node shows on this mesh, or NULL when it shows its wire colour.
const MeshMap* ShownVertexColours(INode* node, const Mesh& mesh) {
    if (!node->GetCVertMode() || node->GetVertexColorType() != nvct_color || !mesh.mapSupport(0))
        return nullptr;
    const MeshMap& map = mesh.Map(0);
    return map.getNumFaces() == mesh.getNumFaces() ? &map : nullptr;
}

// Stands for a face or a point left out: the canvas draws nothing with a NaN corner.
constexpr float kLeftOut = std::numeric_limits<float>::quiet_NaN();

// Draws the node's evaluated object as a shaded mesh (see picture.h). Vertices and faces are prepared in
// parallel, each in its own slot of scratch memory that no thread clears first, and drawn in their order
// by the canvas.
void DrawNodeMesh(Node* node, const Camera& camera, TimeValue t, Canvas& canvas) {
    const WorldMesh world(node, t);
    if (!world.mesh) return;
    const Mesh& mesh = *world.mesh;
    const Matrix3 toView = world.toWorld * camera.WorldToView();
    const int w = canvas.Width(), h = canvas.Height();
    const int nv = mesh.getNumVerts();
    const ScratchArray<Point3> view(static_cast<std::size_t>(nv)), screen(static_cast<std::size_t>(nv));
    const ScratchArray<char> usable(static_cast<std::size_t>(nv));
    concurrency::parallel_for(0, nv, [&](int i) {
        const Point3 v = mesh.verts[i] * toView;
        const Point2 s = camera.ViewToScreen(v, w, h);
        view[i] = v;
        screen[i] = Point3(s.x, s.y, -v.z);  // depth: the distance in front of the camera
        usable[i] = Finite(v) && camera.InFront(v);
    });
    const Rgb8 base = WireColour(node);
    if (mesh.getNumFaces() == 0) {
        concurrency::parallel_for(0, nv, [&](int i) {
            if (!usable[i]) screen[i].y = kLeftOut;
        });
        canvas.DrawMarkers(SM_DOT_MRKR, {screen.data(), static_cast<std::size_t>(nv)}, base);
        return;
    }
    const auto n = static_cast<DWORD>(nv);
    const MeshMap* colours = ShownVertexColours(node, mesh);
    const auto nc = colours ? static_cast<DWORD>(colours->getNumVerts()) : 0u;
    const bool shaded = node->GetShadeCVerts() != FALSE;
    const std::size_t nf = static_cast<std::size_t>(mesh.getNumFaces());
    const ScratchArray<CanvasTriangle> triangles(nf);
    concurrency::parallel_for(0, mesh.getNumFaces(), [&](int f) {
        CanvasTriangle& tri = triangles[f];
        const DWORD* v = mesh.faces[f].v;
        if (v[0] >= n || v[1] >= n || v[2] >= n || !usable[v[0]] || !usable[v[1]] || !usable[v[2]]) {
            tri.a.y = kLeftOut;
            return;
        }
        tri.a = screen[v[0]], tri.b = screen[v[1]], tri.c = screen[v[2]];
        const Point3 normal = (view[v[1]] - view[v[0]]) ^ (view[v[2]] - view[v[0]]);
        const DWORD* c = colours ? colours->tf[f].t : nullptr;
        if (!c || c[0] >= nc || c[1] >= nc || c[2] >= nc) {
            tri.ca = tri.cb = tri.cc = ShadeLambert(normal, base);
            return;
        }
        Rgb8* corner[3] = {&tri.ca, &tri.cb, &tri.cc};
        for (int k = 0; k < 3; ++k) {
            *corner[k] = ToRgb8(colours->tv[c[k]]);
            if (shaded) *corner[k] = ShadeLambert(normal, *corner[k]);
        }
    });
    canvas.FillTriangles({triangles.data(), nf});
}

}  // namespace

Canvas RenderPicture(const Camera& camera, int width, int height, TimeValue t) {
    Canvas canvas(width, height);
    canvas.ClearGradient(kSkyTop, kSkyBottom);
    const std::vector<Node*> nodes = TheScene().Nodes();
    for (Node* node : nodes) {
        if (!node->IsHidden()) DrawNodeMesh(node, camera, t, canvas);
    }
    Viewport view(L"Picture", camera);
    RecordingGraphicsWindow& gw = view.GW();
    gw.SetWinSize(width, height);
    gw.SetCanvas(&canvas);
    for (Node* node : nodes) {
        if (node->IsHidden()) continue;
        Object* obj = node->EvalWorldState(t).obj;
        if (!obj) continue;
        gw.setTransform(node->GetObjectTM(t));
        obj->Display(t, node, &view, 0);
    }
    gw.SetCanvas(nullptr);
    return canvas;
}

std::vector<std::uint8_t> RenderPicturePng(const Camera& camera, int width, int height, TimeValue t) {
    return RenderPicture(camera, width, height, t).EncodePng();
}

}  // namespace standin
