// The sculpt modifier "RF[M] SnowSculpt": the artist pushes and pulls the vertices of a snow mesh with a
// screen-space brush of alpha stamps. Every vertex entering the modifier has a stored displacement, kept
// per modifier context and saved with the scene; each evaluation adds the displacements, scaled by
// "globalStrength", can show their lengths as grey vertex colours, and caches the world positions and
// normals the brush works on. The brush is modifiers/SnowBrush.h; one application is
// modifiers/SculptStroke.h.
#pragma once

#include <vector>

#include "modifiers/SculptStroke.h"
#include "modifiers/SnowBrush.h"
#include "modifiers/SnowModifier.h"
#include "plugin/ClassDescs.h"
#include "sdk/custcont.h"
#include "sdk/mesh.h"
#include "sdk/scenefile.h"

#define SNOWSCULPTMOD_CLASS_ID Class_ID(0x48B3328C, 0x695332B5)

// Scene chunks of the displacements.
constexpr USHORT kSculptCountChunk = 0x0100;          // int32 count
constexpr USHORT kSculptDisplacementsChunk = 0x0101;  // count records of three float32, only when count > 0

// The displacements of one modifier context: one object-space vector per vertex entering the modifier,
// by vertex index (BrushData::points).
class SculptModData : public BrushModData<SculptModData> {
  public:
    std::vector<Point3>& Displacements() { return points; }
};

class SnowSculptMod : public SnowModifier<SnowSculptMod> {
  public:
    static constexpr SnowModifierIdentity kIdentity = {
        .classID = SNOWSCULPTMOD_CLASS_ID,
        .className = L"RF[M] SnowSculpt",
        .internalName = L"SnowSculptMod",
        .channelsChanged = GEOM_CHANNEL | VERTCOLOR_CHANNEL,
        .channelsUsed = TOPO_CHANNEL | GEOM_CHANNEL | VERTCOLOR_CHANNEL};

    // Parameter ids of block 0; they are saved with the scene and never change.
    enum : ParamID {
        pb_maskMap = 0,
        pb_brushSel = 1,
        pb_brushStrength = 2,
        pb_eraseStrength = 3,
        pb_globalStrength = 4,
        pb_affectVCs = 5,
        pb_displayVCs = 6,
        pb_vcRange = 7,
    };

    // Evaluations after a rebuild of the normals that use them as they are.
    static constexpr int kNormalsKeptFor = 30;
    // The brush's half size in pixels whenever its mode starts.
    static constexpr float kStartRadius = 50.0f;

    // The "Start Paint" button of the open rollout (one at a time for the class); NULL while none is open.
    static ICustButton* startPaintButton;

    SnowSculptMod() = default;

    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = NULL) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = NULL) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    // Takes the own node's transform (or looks for the node) and the context's data (made when missing)
    // before the input is converted, so that even an input that cannot convert leaves the context with
    // its data.
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override;

    // The displacements of `ld` as chunks kSculptCountChunk and kSculptDisplacementsChunk. IO_ERROR,
    // writing nothing, for more than an int32 count holds.
    IOResult SaveLocalData(ISave* isave, LocalModData* ld) override;
    // Reads what the chunks really hold, never past a chunk: the displacements are the records of the
    // displacements chunk, no more than a non-negative count says (a negative count takes them all); a
    // count alone, a short count, or records before any count give none (an evaluation then sizes the
    // displacements to the mesh with zeros); a value that is not finite reads as 0. Always IO_OK.
    IOResult LoadLocalData(ILoad* iload, LocalModData** pld) override;

    INode* OwnNode() const { return ownNode; }
    // The data of the context evaluated last; NULL before the first evaluation or once it is gone.
    SculptModData* LocalData() const;
    // This modifier and its current data, as the brush binds them.
    BrushTarget Target();
    // What the brush works on, as of the last evaluation.
    const std::vector<Point3>& WorldPositions() const { return worldPositions; }
    const std::vector<Point3>& VertexNormals() const { return vertexNormals; }
    int LastVertexCount() const { return lastVertexCount; }
    // Evaluations since the normals were last rebuilt.
    int NormalsAge() const { return normalsAge; }

    // The rollout's buttons.
    void StartPaintClicked();
    void ResetPaintClicked(TimeValue t);

  protected:
    void ModifyTriObject(TimeValue t, ModContext& mc, TriObject* tri, INode* node) override;

  private:
    void RebuildNormals(const Mesh& mesh);

    std::vector<Point3> worldPositions;
    std::vector<Point3> vertexNormals;
    std::vector<Point3> faceNormals;
    int lastVertexCount = 0;
    int normalsAge = 85;  // above kNormalsKeptFor: the first evaluation rebuilds
    Matrix3 evalTM;       // the own node's object transform for this evaluation
    INode* ownNode = NULL;
    WatchedData<SculptModData> localData;
    LifetimeToken token;
};

using SnowSculptModClassDesc = SnowModifierClassDesc<SnowSculptMod>;

// The sculpt brush's statics: the command mode (built on first use) with its mouse procedure, and the
// circle's callback.
class SculptMouseProc : public SnowMouseProc {
  public:
    SculptMouseProc();
    SculptScratch scratch;

  protected:
    void Stroke(ViewExp& vp, int flags, IPoint2 m) override;
};

class SculptCommandMode : public SnowCommandMode {
  public:
    SculptCommandMode();
    SculptMouseProc sculptProc;
    // Whether the mode was ever entered: Reset Paint waits for it.
    bool entered = false;

  protected:
    void Prepare() override;
};

SculptCommandMode& GetSnowSculptCommandMode();
VisualBrushDrawingCallback& SnowSculptBrushCallback();
