// The mesher object "RF Mesher": gathers the vertices of its listed source nodes in its own space and
// turns them into a closed snow surface.
#pragma once

#include "core/SnowObjectBase.h"
#include "plugin/ClassDescBase.h"

#define FROSTMANTLE_CLASS_ID Class_ID(0xA9D8F53C, 0x70318D65)

class Frostmantle;

class FrostmantleClassDesc : public SnowClassDesc<Frostmantle, GEOMOBJECT_CLASS_ID> {
  public:
    const MCHAR* ClassName() override { return L"RF Mesher"; }
    const MCHAR* InternalName() override { return L"RFMesher"; }
    Class_ID ClassID() override { return FROSTMANTLE_CLASS_ID; }
};

class FrostmantleCreateCallBack : public OneClickCreateCallBack {};

class Frostmantle : public SnowObjectBase {
  public:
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

    Frostmantle();

    void GetClassName(MSTR& s, bool localized = true) const override;
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return FROSTMANTLE_CLASS_ID; }
    RefTargetHandle Clone(RemapDir& remap) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    const MCHAR* GetObjectName(bool localized = true) const override;

    // Builds at the host's current time, not at t: the snow follows the time slider, so a renderer asking
    // for another frame gets the slider's result.
    void BuildMesh(TimeValue t) override;
};
