// The particle paint modifier "RF[P] SnowPaint": the artist paints extra particles onto collision meshes
// with a screen-space brush and erases painted ones. The painted points live per modifier context, in
// world space, and are saved with the scene; every evaluation appends them, mapped into the own node's
// object space, as vertices of the particle mesh flowing up the stack. The brush is modifiers/SnowBrush.h;
// what one drag event does is modifiers/PaintStroke.h.
#pragma once

#include "modifiers/SnowBrush.h"
#include "modifiers/SnowModifier.h"
#include "plugin/ClassDescs.h"
#include "sdk/custcont.h"
#include "sdk/mesh.h"
#include "sdk/scenefile.h"

#define SNOWPAINTMOD_CLASS_ID Class_ID(0x1D957189, 0x63F64A7F)

// Scene chunks of the painted points.
constexpr USHORT kPaintCountChunk = 0x1000;   // int32 count
constexpr USHORT kPaintPointsChunk = 0x1010;  // count points of three float32, only when count > 0

// The painted points of one modifier context, in world space, in the order they were painted.
class PaintModData : public BrushModData<PaintModData> {};

class SnowPaintMod : public SnowModifier<SnowPaintMod> {
  public:
    static constexpr SnowModifierIdentity kIdentity = {.classID = SNOWPAINTMOD_CLASS_ID,
                                                       .className = L"RF[P] SnowPaint",
                                                       .internalName = L"SnowPaintMod",
                                                       .channelsChanged = TOPO_CHANNEL | GEOM_CHANNEL};

    // Parameter ids of block 0; they are saved with the scene and never change.
    enum : ParamID {
        pb_meshList = 0,
        pb_density = 1,
        pb_clearStrength = 2,
    };

    // The buttons "Add" and "Start Paint" of the open rollout (one at a time for the class); NULL while
    // none is open.
    static ICustButton* addButton;
    static ICustButton* startPaintButton;

    SnowPaintMod();
    ~SnowPaintMod() override;

    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = NULL) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = NULL) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    // Finds the own node and takes the context's points (made when missing) before the input is
    // converted, so that even an input that cannot convert leaves the context with its data.
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override;

    // The points of `ld` as chunks kPaintCountChunk and kPaintPointsChunk. IO_ERROR, writing nothing,
    // for more points than an int32 count holds.
    IOResult SaveLocalData(ISave* isave, LocalModData* ld) override;
    // Reads what the chunks really hold, never past a chunk: a damaged or negative count takes the points
    // that follow (no more than a non-negative count says), a count without points gives none, points
    // before any count are ignored, points that are not finite are dropped.
    IOResult LoadLocalData(ILoad* iload, LocalModData** pld) override;

    INode* OwnNode() const { return ownNode; }
    // The data of the context evaluated last; NULL before the first evaluation or once it is gone.
    PaintModData* LocalData() const;
    // The "Parameters" rollout's window, NULL before it opened.
    HWND ParamsWindow() const { return hParams; }
    // This modifier and its current data, as the brush binds them.
    BrushTarget Target();

    // The rollout's dialog procedure: base-object check, button handles, "Add" and "Start Paint".
    void InitParamsDialog(HWND hWnd);
    void StartPaintClicked();

  protected:
    // Appends the painted points; narrows the validities while collision meshes are listed.
    void ModifyTriObject(TimeValue t, ModContext& mc, TriObject* tri, INode* node) override;

  private:
    // Disables the rollout's controls and shows a warning unless the modifier sits on a particle object.
    void CheckBaseObject(HWND hWnd);

    INode* ownNode = NULL;
    WatchedData<PaintModData> localData;
    HWND hParams = NULL;
    LifetimeToken token;
};

using SnowPaintModClassDesc = SnowModifierClassDesc<SnowPaintMod>;

// The paint brush's statics: the command mode (built on first use) with its mouse procedure and the
// world-space union of the collision meshes while the mode is active, and the circle's callback.
class PaintMouseProc : public SnowMouseProc {
  public:
    PaintMouseProc();
    Mesh* collisionMesh = NULL;

  protected:
    void Stroke(ViewExp& vp, int flags, IPoint2 m) override;
};

class PaintCommandMode : public SnowCommandMode {
  public:
    PaintCommandMode();
    PaintMouseProc paintProc;
    Mesh collisionMesh;

  protected:
    void Prepare() override;
    void Release() override;
};

PaintCommandMode& GetSnowPaintCommandMode();
VisualBrushDrawingCallback& SnowPaintBrushCallback();

// Brush preparation when the mode starts: the listed nodes' meshes at the current time merged in world
// space into `mode.collisionMesh`, and the brush radius the mean side of their box (0 when no mesh has a
// vertex).
void PreparePaintBrush(PaintCommandMode& mode, SnowPaintMod& mod);
// One drag event: paint, erase or resize by the keys in `flags` at m, with the parameters at the press.
void ApplyPaintStroke(PaintMouseProc& proc, ViewExp& vp, int flags, IPoint2 m);
