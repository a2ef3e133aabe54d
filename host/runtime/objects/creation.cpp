/*
 * Feeds an object's creation callback a list of mouse messages and turns a finished creation into
 * a scene node, with a test viewport that maps pixels onto the z = 0 plane. CreateByMessages makes
 * the object, passes each message through Send with one shared matrix, and only on CREATE_STOP in
 * a live view builds a node carrying that matrix. Every other outcome, including an exception,
 * deletes the object. CreationView counts IsAlive calls and logs each SnapPoint call, so callers
 * can check what the callback asked.
 */
#include "runtime/objects/creation.h"

#include <cmath>
#include <string>

using MaxSDK::Util::RunTimeException;

namespace standin {

namespace {

float SnapToGrid(float v, float spacing) {
    // std::round rounds halves away from zero: v 14, spacing 10 gives 10; v -15 gives -20. A
    // spacing of zero or less returns v unchanged.
    return spacing > 0.0f ? std::round(v / spacing) * spacing : v;
}

bool IsObjectClass(SClass_ID sclass) {
    switch (sclass) {
        case GEOMOBJECT_CLASS_ID:
        case CAMERA_CLASS_ID:
        case LIGHT_CLASS_ID:
        case SHAPE_CLASS_ID:
        case HELPER_CLASS_ID:
            return true;
        default:
            return false;
    }
}

// Sends one message; records the answer.
int Send(CreateMouseCallBack* cb, ViewExp* vpt, const CreationMessage& m, Matrix3& mat,
         CreationRecord* record) {
    const int result = cb->proc(vpt, m.msg, m.point, m.flags, m.m, mat);
    if (record) record->results.push_back(result);
    return result;
}

}  // namespace

// ---- CreationView ----------------------------------------------------------------------------------
bool CreationView::IsAlive() {
    ++isAliveCalls;
    return alive;
}

Point3 CreationView::SnapPoint(IPoint2 in, IPoint2& out, Matrix3* plane2d, DWORD flags) {
    // Screen y grows downwards, so it is negated. For pixel (3, 4), origin (0, 0, 5) and 2 units
    // per pixel, this gives (6, -8, 5); the next line then sets z to 0.
    Point3 p = origin + Point3(float(in.x), -float(in.y), 0.0f) * unitsPerPixel;
    p.z = 0.0f;  // on the construction plane, wherever the origin lies
    if (snapping) {
        p.x = SnapToGrid(p.x, gridSpacing);
        p.y = SnapToGrid(p.y, gridSpacing);
    }
    // Converts the possibly snapped point back to pixels: a snapped x of 10 at 2 units per pixel
    // gives out.x 5. A zero scale would divide by zero, so the input pixel is returned instead.
    if (unitsPerPixel != 0.0f) {
        out = IPoint2(static_cast<int>(std::lround((p.x - origin.x) / unitsPerPixel)),
                      static_cast<int>(std::lround(-(p.y - origin.y) / unitsPerPixel)));
    } else {
        out = in;
    }
    if (plane2d) plane2d->IdentityMatrix();
    snapCalls.push_back({in, flags, plane2d != nullptr, p});
    return p;
}

// ---- creation --------------------------------------------------------------------------------------
INode* CreateByMessages(ClassDesc* cd, ViewExp* vpt, const std::vector<CreationMessage>& messages,
                        CreationRecord* record) {
    if (!cd) throw RunTimeException(L"CreateByClick: no class given");
    if (!IsObjectClass(cd->SuperClassID())) {
        throw RunTimeException(std::wstring(L"CreateByClick: \"") +
                               (cd->ClassName() ? cd->ClassName() : L"") + L"\" is not a class of objects");
    }
    // Every class of objects derives from Object along a single line of bases, so the pointer Create
    // hands out is the object's.
    Object* obj = static_cast<Object*>(cd->Create(FALSE));
    if (!obj) throw RunTimeException(L"CreateByClick: the class created no object");

    Matrix3 mat;
    int result = CREATE_CONTINUE;
    try {
        CreateMouseCallBack* cb = obj->GetCreateMouseCallBack();
        if (!cb) {
            result = CREATE_ABORT;
        } else {
            // The MOUSE_ABORT reuses the point, position and point index of the last message sent.
            // With no messages, it is a default message at (0, 0).
            CreationMessage last;
            for (const CreationMessage& m : messages) {
                last = m;
                result = Send(cb, vpt, m, mat, record);
                if (result != CREATE_CONTINUE) break;
            }
            if (result == CREATE_CONTINUE) {
                last.msg = MOUSE_ABORT;
                last.flags = 0;
                // Any answer but CREATE_STOP, CREATE_CONTINUE included, counts as an abort.
                result = Send(cb, vpt, last, mat, record) == CREATE_STOP ? CREATE_STOP : CREATE_ABORT;
            }
        }
        if (record) record->mat = mat;
        // The view is checked only for a creation that stopped; a NULL view drops it too.
        if (result == CREATE_STOP && (!vpt || !vpt->IsAlive())) result = CREATE_ABORT;
    } catch (...) {
        obj->DeleteMe();
        throw;
    }
    if (result != CREATE_STOP) {
        obj->DeleteMe();
        return NULL;
    }
    // The node's transform is set at time 0.
    Node* node = TheScene().CreateNode(obj, obj->GetObjectName());
    node->SetNodeTM(0, mat);
    return node;
}

INode* CreateByClick(ClassDesc* cd, ViewExp* vpt, IPoint2 click, int msg) {
    CreationMessage m;
    m.msg = msg;
    m.m = click;
    return CreateByMessages(cd, vpt, {m});
}

}  // namespace standin
