/*
 * Implements the brush frame: change notification, the circle-drawing callback, the whole-vector
 * undo record, the two-point mouse procedure, the command mode and Start Paint. A press opens a
 * hold containing one SnowRestore, which copies the bound data's points. Each drag calls the
 * brush's Stroke and notifies; a release accepts the hold, and an abort cancels it. All access to
 * modifier and data goes through BrushTarget, so after either is deleted a step does nothing.
 * StartPaint binds the mode's target before pushing the mode, and EnterMode copies that target
 * into the mouse procedure and the callback.
 */
#include "modifiers/SnowBrush.h"

#include <cmath>

#include "sdk/cursors.h"
#include "sdk/object.h"
#include "sdk/viewport.h"

namespace {

// The circle uses 36 segments plus a closing point. Point 36 lands at angle 2π, on top of point 0.
constexpr double kPi = 3.14159265358979323846;
constexpr int kCirclePoints = 37;

// The data's vector becomes `from`, its old storage released.
void ReplacePoints(std::vector<Point3>& points, const std::vector<Point3>& from) {
    // Swapping with an empty vector drops the old capacity. A plain assignment could keep a larger
    // buffer alive.
    std::vector<Point3>().swap(points);
    points.insert(points.end(), from.begin(), from.end());
}

}  // namespace

void NotifyChangeAndRedraw(ReferenceTarget* mod) {
    if (!mod) return;
    // Everything is notified as changed, so the pipeline re-evaluates the modifier with the new
    // vector.
    mod->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE, 0xFFFFFFFF, TRUE, NULL);
    Interface* ip = GetCOREInterface();
    ip->RedrawViews(ip->GetTime(), REDRAW_INTERACTIVE, NULL);
}

// ---- drawing ------------------------------------------------------------------------------------

void VisualBrushDrawingCallback::proc(Interface* ip) {
    GraphicsWindow* gw = ip->GetActiveViewExp().getGW();
    if (!gw) return;
    const DWORD limits = gw->getRndLimits();
    // The z-buffer is turned off so that the circle and markers draw over the geometry instead of
    // being hidden by it.
    gw->setRndLimits((limits & ~GW_Z_BUFFER) | GW_WIREFRAME | GW_EDGES_ONLY);
    const Matrix3 saved = gw->getTransform();
    // An identity transform makes the marker positions count as world coordinates. The previous
    // transform is put back at the end.
    gw->setTransform(Matrix3());

    IPoint3 circle[kCirclePoints];
    for (int i = 0; i < kCirclePoints; ++i) {
        // The angle comes from i/36 of a full turn. For example, i = 9 gives 0.5, times π, which
        // is π/2: the point sits at (centerX, centerY + radius), below the centre on a y-down
        // screen.
        const float turn = static_cast<float>(i) / 36.0f * 2.0f;
        const float a = static_cast<float>(static_cast<double>(turn) * kPi);
        circle[i] = IPoint3(centerX + static_cast<int>(cosf(a) * radius),
                            centerY + static_cast<int>(sinf(a) * radius), 1);
    }
    gw->setColor(LINE_COLOR, 1.0f, 1.0f, 0.0f);
    // The polyline is left open because the last point already repeats the first.
    gw->hPolyline(kCirclePoints, circle, NULL, FALSE, NULL);

    if (markPoints_) {
        if (BrushData* data = target.Data()) {
            gw->setColor(LINE_COLOR, 0.7f, 0.7f, 1.0f);
            for (const Point3& p : data->points) {
                // The point is copied because marker takes a non-const pointer.
                Point3 at = p;
                gw->marker(&at, SM_DOT_MRKR);
            }
        }
    }

    // The transform and render limits are restored so that later drawing in this window is
    // unaffected.
    gw->setTransform(saved);
    gw->setRndLimits(limits);
    gw->enlargeUpdateRect(NULL);
    gw->updateScreen();
}

// ---- undo ---------------------------------------------------------------------------------------

SnowRestore::SnowRestore(const BrushTarget& target, const SnowBrushStyle& style)
    : target_(target), style_(style) {
    // The copy is taken when the record is built, which is at the press, before any application of
    // the brush.
    if (BrushData* data = target_.Data()) undoPoints = data->points;
}

void SnowRestore::Restore(int /*isUndo*/) {
    BrushData* data = target_.Data();
    // With skipEmptyCopies set, an empty press copy leaves the data untouched instead of clearing
    // it.
    if (!data || (style_.skipEmptyCopies && undoPoints.empty())) return;
    // The current vector is saved before it is replaced, so that Redo can bring back the stroke's
    // result.
    redoPoints = data->points;
    ReplacePoints(data->points, undoPoints);
    NotifyChangeAndRedraw(target_.Mod());
}

void SnowRestore::Redo() {
    BrushData* data = target_.Data();
    // Before any undo, redoPoints is empty. With skipEmptyCopies set, that also leaves the data
    // alone.
    if (!data || (style_.skipEmptyCopies && redoPoints.empty())) return;
    ReplacePoints(data->points, redoPoints);
    NotifyChangeAndRedraw(target_.Mod());
}

MSTR SnowRestore::Description() {
    return MSTR(style_.recordName);
}

// ---- mouse --------------------------------------------------------------------------------------

SnowMouseProc::SnowMouseProc(const SnowBrushStyle& style, VisualBrushDrawingCallback& cb, HCURSOR idle,
                             HCURSOR paint)
    : ip(GetCOREInterface()), idleCursor(idle), paintCursor(paint), callback(cb), style_(style) {}

SnowMouseProc::~SnowMouseProc() {
    DestroyCursor(idleCursor);
    // The idle and paint cursors may be the same handle, so it is destroyed only once.
    if (paintCursor != idleCursor) DestroyCursor(paintCursor);
}

void SnowMouseProc::ShowCursor(HCURSOR c) {
    // SetCursor is skipped when the cursor already shows.
    if (c != GetCursor()) SetCursor(c);
}

int SnowMouseProc::proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) {
    // The centre follows every message, free moves included, so the circle tracks the mouse even
    // between strokes.
    callback.centerX = m.x;
    callback.centerY = m.y;
    switch (msg) {
        case MOUSE_POINT:
            ShowCursor(idleCursor);
            // Point 0 is the press. Any later point is the release that ends the two-point mode
            // cycle.
            if (point == 0) {
                // The hold must be open before the record is put, or the record would not be kept
                // for undo.
                theHold.Begin();
                theHold.Put(new SnowRestore(target, style_));
                stroking_ = true;
                pressTime = ip->GetTime();
                if (style_.strokeAtPress && target.Data()) {
                    Stroke(ip->GetViewExp(hwnd), flags, m);
                    NotifyChangeAndRedraw(target.Mod());
                }
            } else if (stroking_) {
                // stroking_ ensures only a hold opened by this procedure gets accepted.
                stroking_ = false;
                theHold.Accept(style_.strokeName);
            }
            lastMouse = m;
            break;
        case MOUSE_MOVE:
            ShowCursor(paintCursor);
            // Without bound data there is neither a stroke nor a notification.
            if (!target.Data()) break;
            Stroke(ip->GetViewExp(hwnd), flags, m);
            NotifyChangeAndRedraw(target.Mod());
            break;
        case MOUSE_FREEMOVE:
            ShowCursor(idleCursor);
            break;
        case MOUSE_ABORT:
            // Nothing of an aborted stroke stays: cancelling the hold restores the press's vector.
            if (stroking_) {
                stroking_ = false;
                theHold.Cancel();
            }
            break;
        default:
            break;
    }
    return TRUE;
}

// ---- command mode -------------------------------------------------------------------------------

SnowCommandMode::SnowCommandMode(SnowMouseProc& proc, ICustButton*& startPaintButton, const MCHAR* prompt)
    : mouseProc(proc), startPaintButton_(startPaintButton), prompt_(prompt) {}

MouseCallBack* SnowCommandMode::MouseProc(int* numPoints) {
    *numPoints = 2;
    return &mouseProc;
}

void SnowCommandMode::EnterMode() {
    Interface* ip = GetCOREInterface();
    ip->PushPrompt(prompt_);
    if (startPaintButton_) startPaintButton_->SetCheck(TRUE);
    // Prepare runs before the binding. Then the mouse procedure and the callback take the target
    // that StartPaint set.
    Prepare();
    mouseProc.target = target;
    mouseProc.callback.target = target;
    ip->RegisterRedrawViewsCallback(&mouseProc.callback);
}

void SnowCommandMode::ExitMode() {
    Interface* ip = GetCOREInterface();
    if (startPaintButton_) startPaintButton_->SetCheck(FALSE);
    ip->PopPrompt();
    // The callback is unregistered before Release, in the reverse order of EnterMode.
    ip->UnRegisterRedrawViewsCallback(&mouseProc.callback);
    Release();
}

bool StartPaint(SnowCommandMode& (*mode)(), const BrushTarget& target, bool ready, HWND rollout, int buttonId,
                const MCHAR* sessionPrompt) {
    // Without data, even the button is left as it is.
    if (!target.Data()) return false;
    if (!ready) {
        if (ICustButton* button = GetICustButton(GetDlgItem(rollout, buttonId))) {
            button->SetCheck(FALSE);
            ReleaseICustButton(button);
        }
        return false;
    }
    // This prompt is pushed on top of the one EnterMode pushes. Only EnterMode's is popped by
    // ExitMode.
    if (sessionPrompt) GetCOREInterface()->PushPrompt(sessionPrompt);
    SnowCommandMode& m = mode();
    // The target is bound before the push, because entering the mode copies it into the mouse
    // procedure and the callback.
    m.target = target;
    GetCOREInterface()->PushCommandMode(&m);
    return true;
}
