// The mesher object "RF Mesher": gathers the vertices of its listed source nodes in its own space and
// turns them into a closed snow surface.
#pragma once

#include "core/SnowObject.h"
#include "plugin/ClassDescs.h"

#define FROSTMANTLE_CLASS_ID Class_ID(0xA9D8F53C, 0x70318D65)

class Frostmantle : public SnowObject<Frostmantle> {
  public:
    static constexpr SnowObjectIdentity kIdentity = {.classID = FROSTMANTLE_CLASS_ID,
                                                     .className = L"RF Mesher",
                                                     .internalName = L"RFMesher",
                                                     .objectName = L"RF_Mesher"};

    // Parameter ids of block 0; they are saved with the scene and never change.
    enum : ParamID {
        pb_nodeList = 0,
        pb_resolution = 1,
        pb_thickness = 2,
        pb_size = 3,
        pb_gaussian = 4,
        pb_threshold = 5,
        pb_relax = 6,
        pb_displayIcon = 7,
        pb_iconSize = 8,
    };

    static constexpr ObjectIconStyle kIcon = {.r = 0.168f,
                                              .g = 0.717f,
                                              .b = 0.815f,
                                              .displayIconId = pb_displayIcon,
                                              .iconSizeId = pb_iconSize,
                                              .label = IconLabel::Mesher};

    // Builds at the host's current time, not at t: the snow follows the time slider, so a renderer asking
    // for another frame gets the slider's result.
    void BuildMesh(TimeValue t) override;
};

using FrostmantleClassDesc = SnowObjectClassDesc<Frostmantle>;
using FrostmantleCreateCallBack = SnowObjectCreateCallBack<Frostmantle>;
