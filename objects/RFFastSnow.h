// The quick-snow object "RF FastSnow": a slab of snow of a given thickness on the up-facing parts of its
// listed source nodes, built in one pass (objects/FastSnowSlab.h) and smoothed by relaxation and optional
// cubic NURMS subdivision. Up is the object's own Z axis.
#pragma once

#include "core/SnowObject.h"
#include "plugin/ClassDescs.h"

#define RFFASTSNOW_CLASS_ID Class_ID(0x226A755C, 0x4A284909)

class RFFastSnow : public SnowObject<RFFastSnow> {
  public:
    static constexpr SnowObjectIdentity kIdentity = {.classID = RFFASTSNOW_CLASS_ID,
                                                     .className = L"RF FastSnow",
                                                     .internalName = L"RFFastSnow",
                                                     .objectName = L"RF_FastSnow"};

    // Parameter ids of block 0; they are saved with the scene and never change.
    enum : ParamID {
        pb_displayIcon = 0,
        pb_iconSize = 1,
        pb_nodeList = 2,
        pb_thickness = 3,
        pb_angleThreshold = 4,
        pb_melt = 5,
        pb_preRelax = 6,
        pb_subdivide = 7,
        pb_postRelax = 8,
        pb_clearSMG = 9,
    };

    static constexpr ObjectIconStyle kIcon = {.r = 1.0f,
                                              .g = 0.509f,
                                              .b = 0.298f,
                                              .displayIconId = pb_displayIcon,
                                              .iconSizeId = pb_iconSize,
                                              .label = IconLabel::FastSnow};

    // An empty node list builds nothing and reads no parameter; otherwise the sources are merged into the
    // object's space and covered. The validity covers the parameters and node entries read. When the
    // build fails (memory), the mesh is left empty and invalid, and the failure goes on to the host.
    void BuildMesh(TimeValue t) override;
};

using RFFastSnowClassDesc = SnowObjectClassDesc<RFFastSnow>;
using RFFastSnowCreateCallBack = SnowObjectCreateCallBack<RFFastSnow>;
