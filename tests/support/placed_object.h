// A test base for the library's procedural objects as an artist meets them through the host: a fresh host
// for every test, objects of class O placed by a click in a viewport, source nodes listed on them, and
// their evaluation.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "base/threads.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "runtime/objects/creation.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"
#include "sdk/object.h"

namespace testsupport {

template <class O>
class WithPlacedObject : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetHost(); }
    void TearDown() override {
        standin::SetMaxThreads(0);
        standin::ResetHost();
    }

    standin::Scene& scene() { return standin::TheScene(); }
    standin::CoreInterfaceImpl& host() { return standin::TheInterface(); }

    // One click in a viewport, as the user places the object; the node then takes `tm`.
    INode* Place(const Matrix3& tm = Matrix3()) {
        standin::CreationView view;
        INode* node = standin::CreateByClick(O::Descriptor(), &view, IPoint2(0, 0));
        EXPECT_NE(node, nullptr);
        Matrix3 m = tm;
        node->SetNodeTM(0, m);
        return node;
    }
    // The object beneath the node's modifiers.
    static O* ObjectOf(INode* node) { return static_cast<O*>(node->GetObjectRef()->FindBaseObject()); }

    // A new node holding `obj`, placed by `tm`.
    INode* Source(Object* obj, const MCHAR* name, const Matrix3& tm = Matrix3()) {
        INode* node = scene().CreateNode(obj, name);
        Matrix3 m = tm;
        node->SetNodeTM(0, m);
        return node;
    }

    // Appends the nodes to the object's source list.
    static void List(O* obj, std::initializer_list<INode*> nodes) {
        for (INode* n : nodes) {
            INode* entry = n;
            obj->pblock2->Append(O::pb_nodeList, 1, &entry);
        }
    }

    static const Mesh& Eval(INode* node, TimeValue t = 0) {
        return static_cast<SimpleObjectBase*>(node->EvalWorldState(t).obj)->mesh;
    }
    // The next evaluation builds anew.
    static const Mesh& Rebuild(INode* node, TimeValue t = 0) {
        ObjectOf(node)->ivalid = NEVER;
        return Eval(node, t);
    }
};

}  // namespace testsupport
