// The viewport brush shared by the brush modifiers. "Start Paint" pushes the brush's command mode; its
// mouse procedure turns each drag into one stroke, one undo step whose record holds copies of the
// modifier's whole per-instance vector; every application of the brush is followed by a change
// notification and a redraw; an after-redraw callback draws the brush circle about the mouse. The frame
// does not know what a stroke does: each brush's mouse procedure supplies that.
//
// Everything here runs on the host's interface thread. The command mode, its mouse procedure and the
// callback are statics of each brush, bound to the instance whose Start Paint was accepted last; a record
// stays bound to the instance its stroke was made on.
#pragma once

#include <memory>
#include <vector>

#include "sdk/command_mode.h"
#include "sdk/custcont.h"
#include "sdk/geom.h"
#include "sdk/interface.h"
#include "sdk/platform.h"
#include "sdk/reference.h"
#include "sdk/ui.h"

// Tells watchers whether its owner still exists: the owner holds the token, a watcher a weak view of it.
// A copy is a new token, since a copied owner is another object.
class LifetimeToken {
  public:
    LifetimeToken() = default;
    LifetimeToken(const LifetimeToken&) {}
    LifetimeToken& operator=(const LifetimeToken&) { return *this; }
    std::weak_ptr<void> Watch() const { return alive_; }

  private:
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// The per-instance vector a brush changes (painted points, displacements); the brushes' local data
// derive from it.
struct BrushData {
    std::vector<Point3> points;
    LifetimeToken token;
};

// A brush modifier's local data: the vector, copied whole by Clone. `Self` is the brush's own class.
template <class Self>
class BrushModData : public LocalModData, public BrushData {
  public:
    LocalModData* Clone() override {
        auto* copy = new Self;
        copy->points = points;
        return copy;
    }
};

// A pointer to brush data that reads NULL once the data is gone (with its modifier context).
template <class Data>
class WatchedData {
  public:
    WatchedData() = default;
    explicit WatchedData(Data* data) { Watch(data); }
    void Watch(Data* data) {
        data_ = data;
        alive_ = data ? data->token.Watch() : std::weak_ptr<void>();
    }
    Data* Get() const { return data_ && !alive_.expired() ? data_ : NULL; }

  private:
    Data* data_ = NULL;
    std::weak_ptr<void> alive_;
};

// A brush modifier and its data, as the mode, a record or the callback hold them: either may be deleted
// meanwhile (the data with its modifier context), after which the binding yields nothing.
class BrushTarget {
  public:
    BrushTarget() = default;
    BrushTarget(ReferenceTarget* mod, const LifetimeToken& modToken, BrushData* data)
        : mod_(mod), modAlive_(modToken.Watch()), data_(data) {}

    // NULL once the modifier is gone.
    ReferenceTarget* Mod() const { return mod_ && !modAlive_.expired() ? mod_ : NULL; }
    // NULL once the modifier or the data is gone.
    BrushData* Data() const { return Mod() ? data_.Get() : NULL; }

  private:
    ReferenceTarget* mod_ = NULL;
    std::weak_ptr<void> modAlive_;
    WatchedData<BrushData> data_;
};

// What distinguishes one brush's strokes and records from another's.
struct SnowBrushStyle {
    const MCHAR* strokeName;  // the undo step of a stroke
    const MCHAR* recordName;  // a record's description
    // Whether the press already applies the brush (else the first drag event does).
    bool strokeAtPress;
    // Whether a record leaves the data alone when the copy it would restore is empty.
    bool skipEmptyCopies;
};

// Tells the modifier's dependents that everything changed and redraws the viewports interactively at
// the current time; nothing once the modifier is gone. Follows every application, undo and redo.
void NotifyChangeAndRedraw(ReferenceTarget* mod);

// Draws the brush circle (37 screen points, yellow) about the latest mouse position into the active
// viewport and, when `markPoints`, marks every point of the bound data where it lies in the world.
class VisualBrushDrawingCallback : public RedrawViewsCallback {
  public:
    explicit VisualBrushDrawingCallback(bool markPoints) : markPoints_(markPoints) {}
    void proc(Interface* ip) override;

    float radius = 10.0f;  // pixels
    int centerX = 0, centerY = 0;
    BrushTarget target;  // whose points are marked

  private:
    const bool markPoints_;
};

// The undo record of one stroke: the data's vector as it was at the press and, after an undo, as it was
// then. Restore and Redo act only while the modifier and data of the stroke exist.
class SnowRestore : public RestoreObj {
  public:
    SnowRestore(const BrushTarget& target, const SnowBrushStyle& style);
    void Restore(int isUndo) override;
    void Redo() override;
    MSTR Description() override;

    std::vector<Point3> undoPoints, redoPoints;

  private:
    BrushTarget target_;
    const SnowBrushStyle style_;
};

// The brush's two-point mouse procedure. A press opens an undo hold with one SnowRestore, each drag
// event applies the brush (Stroke) and redraws, the release accepts the hold as one step; an abort
// during a drag (right click, or the mode ending) cancels the hold, which puts the press's vector back.
class SnowMouseProc : public MouseCallBack {
  public:
    // The procedure takes over both cursors and destroys them with itself.
    SnowMouseProc(const SnowBrushStyle& style, VisualBrushDrawingCallback& callback, HCURSOR idle,
                  HCURSOR paint);
    ~SnowMouseProc() override;
    SnowMouseProc(const SnowMouseProc&) = delete;
    SnowMouseProc& operator=(const SnowMouseProc&) = delete;

    int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) override;

    Interface* ip;
    HCURSOR idleCursor, paintCursor;
    BrushTarget target;
    IPoint2 lastMouse{0, 0};
    TimeValue pressTime = 0;
    VisualBrushDrawingCallback& callback;

  protected:
    // One application of the brush at m in viewport `vp`; `flags` holds the keys.
    virtual void Stroke(ViewExp& vp, int flags, IPoint2 m) = 0;

  private:
    static void ShowCursor(HCURSOR c);
    const SnowBrushStyle style_;
    bool stroking_ = false;  // an undo hold of ours is open
};

// The brush's command mode (ID 202, a two-point viewport mode). EnterMode pushes the prompt, checks
// "Start Paint", prepares the brush, binds the mouse procedure and the callback to the bound target and
// registers the callback; ExitMode undoes that in reverse.
class SnowCommandMode : public CommandMode {
  public:
    // `startPaintButton`: the brush class's handle of its "Start Paint" button (NULL while no rollout
    // holds it).
    SnowCommandMode(SnowMouseProc& mouseProc, ICustButton*& startPaintButton, const MCHAR* prompt);

    int Class() override { return VIEWPORT_COMMAND; }
    int SuperClass() override { return 0; }
    int ID() override { return 202; }
    MouseCallBack* MouseProc(int* numPoints) override;
    ChangeForegroundCallback* ChangeFGProc() override { return NULL; }
    BOOL ChangeFG(CommandMode* /*oldMode*/) override { return FALSE; }
    void EnterMode() override;
    void ExitMode() override;

    SnowMouseProc& mouseProc;
    BrushTarget target;  // the instance whose Start Paint was accepted last

  protected:
    // Brush-specific set-up and tear-down (collision meshes, radius, ...).
    virtual void Prepare() {}
    virtual void Release() {}

  private:
    ICustButton*& startPaintButton_;
    const MCHAR* prompt_;
};

// "Start Paint" of a brush modifier: nothing while `target` has no data (the modifier has not been
// evaluated since it was made or loaded); when not `ready`, the rollout's button `buttonId` is unchecked;
// else `sessionPrompt` (when given) is pushed and stays, the brush's mode (built by `mode` on its first
// call) is bound to `target` and pushed, and the host enters it. True when pushed.
bool StartPaint(SnowCommandMode& (*mode)(), const BrushTarget& target, bool ready, HWND rollout, int buttonId,
                const MCHAR* sessionPrompt = NULL);
