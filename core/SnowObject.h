// The per-class glue of the procedural objects, written once. An object class derives from
// SnowObject<itself> and declares two static constexpr members: its identity (kIdentity) and its badge
// (kIcon). From them the frame answers the host's identity questions, keeps the class's one descriptor
// and one creation callback, and clones. The class adds its parameter ids, its block (with the shared
// entries below) and its BuildMesh.
#pragma once

#include "core/ObjectIcon.h"
#include "core/SnowObjectBase.h"
#include "plugin/ClassDescBase.h"
#include "resource.h"

// What the host and the artist know an object class by.
struct SnowObjectIdentity {
    Class_ID classID;
    const MCHAR* className;     // display name, of the descriptor and of every object
    const MCHAR* internalName;  // script name
    const MCHAR* objectName;    // default node name
};

// The descriptor of object class T.
template <class T>
class SnowObjectClassDesc : public SnowClassDesc<T, GEOMOBJECT_CLASS_ID> {
  public:
    const MCHAR* ClassName() override { return T::kIdentity.className; }
    const MCHAR* InternalName() override { return T::kIdentity.internalName; }
    Class_ID ClassID() override { return T::kIdentity.classID; }
};

// The creation callback of object class T: the one-click shape, a type of its own per class.
template <class T>
class SnowObjectCreateCallBack : public OneClickCreateCallBack {};

template <class T>
class SnowObject : public SnowObjectBase {
  public:
    // The class's one descriptor, built on the first call: at library load, by the class's block.
    static ClassDesc2* Descriptor() {
        static SnowObjectClassDesc<T> desc;
        return &desc;
    }

    // The names do not depend on the localisation flag.
    void GetClassName(MSTR& s, bool /*localized*/ = true) const override { s = T::kIdentity.className; }
    const MCHAR* GetObjectName(bool /*localized*/ = true) const override { return T::kIdentity.objectName; }
    Class_ID ClassID() override { return T::kIdentity.classID; }
    RefTargetHandle Clone(RemapDir& remap) override { return CloneAs(static_cast<T*>(this), remap); }
    // The class's one callback, pointed at the object that asks for it.
    CreateMouseCallBack* GetCreateMouseCallBack() override {
        createCallBack.ob = this;
        return &createCallBack;
    }

  protected:
    SnowObject() : SnowObjectBase(Descriptor(), &T::kIcon) {}

  private:
    static inline SnowObjectCreateCallBack<T> createCallBack;
};

// Block entries every object declares alike after the head (SNOW_BLOCK_HEADER), each class with its own
// ids and controls. Macros, because a block is declared as one argument list.
//
// The source list: a node table on map `map` with a list box and pick and remove buttons.
// clang-format off
#define SNOW_OBJECT_NODE_LIST(id, map, listCtrl, pickCtrl, removeCtrl)                        \
    id, L"nodeList", TYPE_INODE_TAB, 0, P_VARIABLE_SIZE | P_NO_INIT, IDS_LIST,                \
        p_ui, map, TYPE_NODELISTBOX, listCtrl, pickCtrl, 0, removeCtrl,                       \
        p_end

// The badge's switch and size (read by the display code alone), on map 0.
#define SNOW_OBJECT_ICON_PARAMS(displayIconId, iconSizeId, checkCtrl, editCtrl, spinCtrl)     \
    displayIconId, L"displayIcon", TYPE_BOOL, 0, IDS_DISPLAYICON,                             \
        p_default, TRUE,                                                                      \
        p_ui, 0, TYPE_SINGLECHEKBOX, checkCtrl,                                               \
        p_end,                                                                                \
    iconSizeId, L"iconsize", TYPE_FLOAT, P_ANIMATABLE, IDS_ICONSIZE,                          \
        p_default, 20.0f,                                                                     \
        p_range, 0.0f, 999999.0f,                                                             \
        p_ui, 0, TYPE_SPINNER, EDITTYPE_UNIVERSE, editCtrl, spinCtrl, 0.1f,                   \
        p_end
// clang-format on
