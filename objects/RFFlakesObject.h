// The flakes object "RF Flakes": snowflakes falling through a square column on the object's origin, S wide
// in X and Y and about S x heightRatio high. Candidates start from a lattice of density x density columns
// in several layers, each shifted by noise keyed on its id; all sink at one rate driven by the scene time,
// wobble by noise and wrap from the bottom of the column back to its top (objects/FlakeFall.h). Meshes
// picked into the node list hide the flakes below their top surface: a table of density x density surface
// heights, built with the vertical-ray grid and cached between builds, drops every flake not above its
// column's height. Each kept flake becomes one textured quad (objects/FlakeQuads.h).
//
// The table is rebuilt when the density changes, on "Refresh Collisions", while "cacheCollision" is off,
// and at the first build of a new, cloned or loaded object; otherwise a changed node list, scale or moved
// collision mesh takes effect only then. Neither the table nor its state is saved or cloned.
//
// Counts the lattice implies are formed in 64 bits: a build whose candidates or quads would not fit a mesh
// (2^31 - 1 vertices or faces, and flake ids of 32 bits) or whose memory cannot be had builds an empty mesh
// valid at its time only, keeps no half-built table and shows "Too many flakes!" (core/ErrorBox.h).
#pragma once

#include "core/RawVector.h"
#include "core/SnowObject.h"
#include "plugin/ClassDescs.h"
#include "sdk/ui.h"

#define RFFLAKESOBJECT_CLASS_ID Class_ID(0x671202A6, 0x3D2419AE)

class RFFlakesObject : public SnowObject<RFFlakesObject> {
  public:
    static constexpr SnowObjectIdentity kIdentity = {.classID = RFFLAKESOBJECT_CLASS_ID,
                                                     .className = L"RF Flakes",
                                                     .internalName = L"RFFlakesObject",
                                                     .objectName = L"RF_Flakes"};

    // Parameter ids of block 0; they are saved with the scene and never change.
    enum : ParamID {
        pb_nodeList = 0,
        pb_scale = 1,
        pb_density = 2,
        pb_gravity = 3,
        pb_overallSpeed = 4,
        pb_xPosVar = 5,
        pb_yPosVar = 6,
        pb_zPosVar = 7,
        pb_xSpeedVar = 8,
        pb_ySpeedVar = 9,
        pb_zSpeedVar = 10,
        pb_lookAtNode = 11,
        pb_lookAt = 12,
        pb_size = 13,
        pb_variation = 14,
        pb_matIdCount = 15,
        pb_cacheCollision = 16,
        pb_heightRatio = 17,
        pb_displayIcon = 18,
        pb_iconSize = 19,
        pb_clickableFlakes = 20,
    };

    static constexpr ObjectIconStyle kIcon = {.r = 0.156f,
                                              .g = 0.721f,
                                              .b = 0.45f,
                                              .displayIconId = pb_displayIcon,
                                              .iconSizeId = pb_iconSize,
                                              .label = IconLabel::Flakes};

    // The rollout maps: simulation, collisions (with "Refresh Collisions"), flakes.
    enum : MapID { kSimulationMap = 0, kCollisionsMap = 1, kFlakesMap = 2 };

    static constexpr const MCHAR* kRefreshedPrompt = L"[RFFlakes] Refreshed collisions.";
    static constexpr const MCHAR* kTooManyText = L"Too many flakes!\nPlease try with lower density.";
    static constexpr const MCHAR* kTooManyCaption = L"RF Flakes Error";

    // The host's shape, then a new FlakesParamsMapDlgProc for this object on the collisions rollout.
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = NULL) override;
    // Valid at t only: the flakes move with every frame.
    void BuildMesh(TimeValue t) override;

    // "Refresh Collisions": the table is rebuilt at the next build, which the change message asks for
    // at once; the prompt line says so.
    void RefreshCollisions();

    // The collision-height table (empty, or density x density heights, entry r x density + c) and its
    // state.
    const RawVector<float>& CollisionHeights() const { return collisionHeights; }
    bool CacheValid() const { return cacheValid; }
    int CachedDensity() const { return cachedDensity; }

  protected:
    // Clicks beside the badge reach the flakes only while "clickableFlakes" is on.
    bool MeshPickable(TimeValue t) override;

  private:
    // Fills the table for time t from the listed meshes: per lattice column the height of the highest
    // surface over it, 0 where none is; empty when the list has no entries. Throws std::bad_alloc when
    // the table or the grid cannot be had, leaving the table empty.
    void BuildCollisionHeights(TimeValue t);
    // The too-many-flakes road at t: an empty mesh valid at t, a table still being built dropped, the box.
    void GiveUp(TimeValue t);

    RawVector<float> collisionHeights;
    bool cacheValid = false;
    int cachedDensity = 0;
};

// The collisions rollout's own procedure: "Refresh Collisions" (control 1753) refreshes its object.
class FlakesParamsMapDlgProc : public ParamMap2UserDlgProc {
  public:
    explicit FlakesParamsMapDlgProc(RFFlakesObject* obj) : flakes(obj) {}
    // Reacts to WM_COMMAND from "Refresh Collisions" (whatever its notification code); FALSE always.
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void DeleteThis() override { delete this; }

    RFFlakesObject* flakes;
};

using RFFlakesObjectClassDesc = SnowObjectClassDesc<RFFlakesObject>;
using RFFlakesObjectCreateCallBack = SnowObjectCreateCallBack<RFFlakesObject>;
