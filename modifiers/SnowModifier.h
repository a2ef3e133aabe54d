// The per-class glue of the modifiers, written once. A modifier class derives from SnowModifier<itself>
// and declares its identity (a static constexpr kIdentity). From it the frame answers the host's identity
// questions and keeps the class's one descriptor. The class adds its parameter ids, its block and its
// ModifyTriObject.
#pragma once

#include "modifiers/SnowModifierBase.h"
#include "plugin/ClassDescBase.h"

// What the host and the artist know a modifier class by; its objects take the display name.
struct SnowModifierIdentity {
    Class_ID classID;
    const MCHAR* className;     // display name
    const MCHAR* internalName;  // script name
    // The channels the class changes.
    ChannelMask channelsChanged = GEOM_CHANNEL;
    // The channels the class reads.
    ChannelMask channelsUsed = TOPO_CHANNEL | GEOM_CHANNEL;
};

// The descriptor of modifier class T.
template <class T>
class SnowModifierClassDesc : public SnowClassDesc<T, OSM_CLASS_ID> {
  public:
    const MCHAR* ClassName() override { return T::kIdentity.className; }
    const MCHAR* InternalName() override { return T::kIdentity.internalName; }
    Class_ID ClassID() override { return T::kIdentity.classID; }
};

template <class T>
class SnowModifier : public SnowModifierBase {
  public:
    // The class's one descriptor, built on the first call: at library load, by the class's block.
    static ClassDesc2* Descriptor() {
        static SnowModifierClassDesc<T> desc;
        return &desc;
    }

    Class_ID ClassID() override { return T::kIdentity.classID; }

  protected:
    // The library's modifiers read and change what their identity says.
    SnowModifier()
        : SnowModifierBase(Descriptor(), T::kIdentity.channelsUsed, T::kIdentity.channelsChanged) {}
};
