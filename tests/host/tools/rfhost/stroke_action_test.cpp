// Scene-file strokes: the points, inline or from a stroke file beside the scene, played through the mouse
// driver into the active command mode as a press, drags and a release (or a right click that aborts), with
// the keys held; and every mistake refused with the file, the entry and the problem.
#include <fstream>
#include <string>
#include <vector>

#include "runner_fixture.h"
#include "runtime/input/mouse_driver.h"
#include "runtime/interface/core_interface.h"
#include "scene_actions.h"
#include "scene_reader.h"
#include "stroke_reader.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Creates any missing parent folders first, so a stroke file under "strokes/" can be written
// before that folder exists. The text is written in binary mode, byte for byte, and the temporary
// stream closes at the end of the statement, before any run reads the file.
void WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// `count` points, each [x, y] inside the default window.
std::string Points(std::size_t count) {
    std::string s = "[";
    // Each x is i modulo 600 and each y is 5, so even 65536 points stay inside the 640 by 480
    // window; for count 3 the result is "[[0,5],[1,5],[2,5]]", with a comma only before the second
    // point onward.
    for (std::size_t i = 0; i < count; ++i) s += (i ? ",[" : "[") + std::to_string(i % 600) + ",5]";
    return s + "]";
}

// One call received by the mode's mouse procedure, kept field by field so a whole expected
// sequence can be checked with a single EXPECT_EQ through the defaulted equality.
struct Heard {
    int msg, point, flags;
    IPoint2 m;
    bool operator==(const Heard&) const = default;
};

// Lets googletest print a mismatched Heard as its fields in a failure message instead of as raw
// bytes.
void PrintTo(const Heard& h, std::ostream* os) {
    *os << "{msg " << h.msg << ", point " << h.point << ", flags " << h.flags << ", [" << h.m.x << ", "
        << h.m.y << "]}";
}

class RecordingProc : public MouseCallBack {
  public:
    // Appends every message with its point index, flags and position in arrival order, and answers
    // TRUE to each one.
    int proc(HWND, int msg, int point, int flags, IPoint2 m) override {
        heard.push_back({msg, point, flags, m});
        return TRUE;
    }
    std::vector<Heard> heard;
};

// A viewport mode taking `points` points a sequence, as a paint brush's (2) or a pick's (1).
class RecordingMode : public CommandMode {
  public:
    explicit RecordingMode(int points) : points_(points) {}
    int Class() override { return VIEWPORT_COMMAND; }
    int ID() override { return 0x5301; }
    // Reports `points_` through numPoints, which is what makes the one-point test's stroke get
    // refused. The same RecordingProc is returned on every call, so all strokes played into one
    // mode land in one `heard` list.
    MouseCallBack* MouseProc(int* numPoints) override {
        *numPoints = points_;
        return &proc;
    }
    // There is no foreground callback, ChangeFG is refused, and entering and leaving do nothing,
    // so `proc.heard` is the only trace of what the mode was sent.
    ChangeForegroundCallback* ChangeFGProc() override { return NULL; }
    BOOL ChangeFG(CommandMode*) override { return FALSE; }
    void EnterMode() override {}
    void ExitMode() override {}
    RecordingProc proc;

  private:
    int points_;
};

class StrokeActions : public rfhosttest::RunnerTest {
  protected:
    fs::path SceneFile() const { return Dir() / "scene.json"; }
    // Puts the given action objects, already separated by commas, into the "actions" array of a
    // minimal scene: "{...},{...}" becomes { "actions": [{...},{...}] }.
    static std::string Scene(const std::string& actions) { return R"({ "actions": [)" + actions + "] }"; }
    // The error of a run of the scene with `actions` ("" when it succeeds).
    std::string ErrorOf(const std::string& actions) {
        // Uses the whole runner with writing turned off, so only reading, checking and playing are
        // exercised, and the failure comes back as text to match.
        WriteText(SceneFile(), Scene(actions));
        rfhost::RunOptions o = Options(SceneFile());
        o.write = false;
        return RunError(o);
    }
    // Reads the scene with `actions` and plays them with `mode` active; the message of the failure, if any.
    std::string Play(const std::string& actions, CommandMode& mode) {
        // The scene is also written to disk because stroke-file paths are resolved against the
        // canonical scene folder, and the stroke files are read from beside it.
        WriteText(SceneFile(), Scene(actions));
        // Every message raised through `err` starts with this scene path.
        const rfhost::Errors err(SceneFile().string());
        const rfhost::json doc = rfhost::ParseSceneText(Scene(actions), err);
        const rfhost::ScenePlan plan = rfhost::ReadScene(doc, fs::canonical(Dir()), err);
        // The mode is pushed before the runner is built so strokes find it active. The node list
        // is empty and the dialog watch has no target.
        standin::TheInterface().PushCommandMode(&mode);
        const std::vector<standin::Node*> nodes;
        rfhost::DialogWatch watch(nullptr);
        // Each log line the runner produces is collected in log_, which the logging test inspects.
        rfhost::ActionRunner runner(plan, nodes, err, watch,
                                    [this](const std::string& s) { log_.push_back(s); });
        // Every action runs with the label "frame 0", then Finish. A SceneError thrown while
        // running or finishing is turned into its message, so play stops at the first refused
        // action.
        try {
            for (const rfhost::ActionPlan& a : plan.actions) runner.Run(a, "frame 0");
            runner.Finish();
        } catch (const rfhost::SceneError& e) {
            return e.what();
        }
        return "";
    }
};

// Short names for the left and right button flags used in the expected flags below.
constexpr int kL = MOUSE_LBUTTON, kR = MOUSE_RBUTTON;

// What a two-point mode hears: the press, a drag per later point, the release at the last; an abort
// replaces the release by a right click, and lets go of the button unheard. The points and keys are the
// same whether written inline or in a stroke file.
TEST_F(StrokeActions, AStrokeReachesTheModeAsPressDragsAndRelease) {
    // This file carries its own ctrl key and a "comment" key; the comment changes nothing the mode
    // hears.
    WriteText(Dir() / "strokes" / "drift.json",
              R"({ "comment": "a drift", "points": [[10, 20], [30, 40], [50, 60]], "keys": ["ctrl"] })");
    // plain.json has no keys, so the action's "keys" supplies ctrl and yields the same sequence as
    // the inline case and drift.json.
    WriteText(Dir() / "strokes" / "plain.json", R"({ "points": [[10, 20], [30, 40], [50, 60]] })");
    const int c = MOUSE_CTRL, all = MOUSE_SHIFT | MOUSE_CTRL | MOUSE_ALT;
    // For three points: a press (MOUSE_POINT, index 0) at the first point with ctrl and the left
    // button, one MOUSE_MOVE with index 1 for each later point, then MOUSE_POINT index 1 at the
    // last point with the button bit cleared but ctrl kept.
    const std::vector<Heard> ctrlStroke = {{MOUSE_POINT, 0, c | kL, {10, 20}},
                                           {MOUSE_MOVE, 1, c | kL, {30, 40}},
                                           {MOUSE_MOVE, 1, c | kL, {50, 60}},
                                           {MOUSE_POINT, 1, c, {50, 60}}};
    struct Case {
        const char* action;
        std::vector<Heard> heard;
    };
    // [0, 0] and [639, 479] are the window's opposite corners, the outermost points allowed in 640
    // by 480. In the abort cases the last message is MOUSE_ABORT with the right-button bit in
    // place of the left, still carrying the last point's keys.
    const Case cases[] = {
        {R"({ "do": "stroke", "points": [[10, 20], [30, 40], [50, 60]], "keys": ["ctrl"] })", ctrlStroke},
        {R"({ "do": "stroke", "file": "strokes/drift.json" })", ctrlStroke},
        {R"({ "do": "stroke", "file": "strokes/plain.json", "keys": ["ctrl"] })", ctrlStroke},
        {R"({ "do": "stroke", "points": [[0, 0], [639, 479]] })",
         {{MOUSE_POINT, 0, kL, {0, 0}}, {MOUSE_MOVE, 1, kL, {639, 479}}, {MOUSE_POINT, 1, 0, {639, 479}}}},
        // A point's own keys replace the stroke's there, [] lifting them all.
        {R"({ "do": "stroke", "points": [[1, 2], [3, 4, ["alt", "shift", "ctrl"]], [5, 6, []]], "keys": ["shift"] })",
         {{MOUSE_POINT, 0, MOUSE_SHIFT | kL, {1, 2}},
          {MOUSE_MOVE, 1, all | kL, {3, 4}},
          {MOUSE_MOVE, 1, kL, {5, 6}},
          {MOUSE_POINT, 1, 0, {5, 6}}}},
        {R"({ "do": "stroke", "file": "strokes/drift.json", "abort": true })",
         {{MOUSE_POINT, 0, c | kL, {10, 20}},
          {MOUSE_MOVE, 1, c | kL, {30, 40}},
          {MOUSE_MOVE, 1, c | kL, {50, 60}},
          {MOUSE_ABORT, 1, c | kR, {50, 60}}}},
        {R"({ "do": "stroke", "points": [[7, 7], [8, 8, ["alt"]]], "abort": true })",
         {{MOUSE_POINT, 0, kL, {7, 7}},
          {MOUSE_MOVE, 1, MOUSE_ALT | kL, {8, 8}},
          {MOUSE_ABORT, 1, MOUSE_ALT | kR, {8, 8}}}},
        {R"({ "do": "stroke", "points": [[7, 7], [8, 8]], "abort": false })",
         {{MOUSE_POINT, 0, kL, {7, 7}}, {MOUSE_MOVE, 1, kL, {8, 8}}, {MOUSE_POINT, 1, 0, {8, 8}}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.action);
        // The host is reset and a fresh mode is made for each case so that button state, the mode
        // stack and the heard list cannot leak from one case into the next.
        standin::ResetHost();
        RecordingMode mode(2);
        EXPECT_EQ(Play(k.action, mode), "");
        EXPECT_EQ(mode.proc.heard, k.heard);
        // The mode stays for the next stroke, and the button is up again.
        EXPECT_EQ(standin::TheInterface().GetCommandMode(), &mode);
        EXPECT_FALSE(standin::MouseButtonDown());
        // No sequence mode is left behind, so the next stroke starts a sequence of its own.
        EXPECT_EQ(standin::MouseSequenceMode(), nullptr);
    }
}

// Two strokes in a row are two sequences; the log says what each does.
TEST_F(StrokeActions, EachStrokeIsASequenceOfItsOwnAndIsLogged) {
    WriteText(Dir() / "strokes" / "drift.json",
              R"({ "points": [[10, 20], [30, 40], [50, 60]], "keys": ["ctrl"] })");
    RecordingMode mode(2);
    EXPECT_EQ(Play(R"({ "do": "stroke", "file": "strokes/drift.json" },
                      { "do": "stroke", "points": [[1, 1], [2, 2]], "keys": ["shift", "alt"], "abort": true })",
                   mode),
              "");
    // drift.json gives 4 messages (press, two drags, release) and the aborted two-point stroke
    // gives 3 (press, drag, abort), 7 in all; index 4 is the second stroke's press, carrying shift
    // and alt.
    ASSERT_EQ(mode.proc.heard.size(), 7u);
    EXPECT_EQ(mode.proc.heard[4], (Heard{MOUSE_POINT, 0, MOUSE_SHIFT | MOUSE_ALT | kL, {1, 1}}));
    // The log line gives the point count, the stroke file when one is used, the first and last
    // points, and the keys joined by "+"; ", then aborting" is added for an abort.
    EXPECT_THAT(log_, ::testing::Contains(
                          "stroking 3 points of stroke file \"strokes/drift.json\" from [10, 20] to [50, 60] "
                          "holding ctrl"));
    EXPECT_THAT(log_, ::testing::Contains(
                          "stroking 2 points from [1, 1] to [2, 2] holding shift+alt, then aborting"));
}

// A mode taking single points (a pick's) would end each sequence at the press: the stroke is refused and
// the mode hears nothing.
TEST_F(StrokeActions, AOnePointModeIsRefused) {
    RecordingMode mode(1);
    EXPECT_THAT(Play(R"({ "do": "stroke", "points": [[1, 1], [2, 2]] })", mode),
                HasSubstr(SceneFile().string() + ": actions[0]: the active command mode takes single clicks, "
                                                 "not strokes"));
    // The refusal comes before any message is sent, and the button is never left pressed.
    EXPECT_TRUE(mode.proc.heard.empty());
    EXPECT_FALSE(standin::MouseButtonDown());
}

TEST_F(StrokeActions, MistakesAreRefusedNamingTheFileAndPlace) {
    // One byte over the stroke-file size limit and all spaces, so its size is the only thing wrong
    // with it.
    const std::string big(rfhost::kMaxStrokeFileBytes + 1, ' ');
    // `most` has exactly kMaxStrokePoints points and must pass every check; `tooMany` has one
    // point more and must be refused by its count, which the messages give as 65536 and 65537.
    const std::string most = R"({ "points": )" + Points(rfhost::kMaxStrokePoints) + " }";
    const std::string tooMany = R"({ "points": )" + Points(rfhost::kMaxStrokePoints + 1) + " }";
    // Problems found inside s.json are reported after this prefix, followed by their path within
    // the file.
    const std::string inFile = "actions[0]: stroke file \"s.json\"";
    struct Case {
        std::string actions;
        std::string fileText;  // of s.json, when not empty
        // The JSON path where the problem is reported, which sits between the scene path and the
        // problem text.
        std::string entry;
        std::string problem;
    };
    const std::string pts = R"("points": [[1, 1], [2, 2]])";
    // Covers a missing source; wrong types or ranges for a coordinate; malformed points; window
    // bounds, where x 640 and y 480 are the first values outside; key names and duplicates; the
    // abort type; unknown keys; both sources at once; paths that are missing, escaping or
    // absolute; a folder or an oversized file; bad JSON; and the stroke file's own fields. The
    // last two cases pass every check and fail only because no mode is active.
    const Case cases[] = {
        {R"({ "do": "stroke" })", "", "actions[0]",
         "a \"stroke\" action needs its \"points\" ([x, y] in pixels, at least 2) or a stroke \"file\""},
        {R"({ "do": "stroke", "points": [[1, 1]] })", "", "actions[0].points",
         "expects an array of 2 to 65536 points [x, y] in pixels, got 1 point"},
        {R"({ "do": "stroke", "points": "[[1, 1], [2, 2]]" })", "", "actions[0].points",
         "expects an array of 2 to 65536 points [x, y] in pixels, got the string"},
        {R"({ "do": "stroke", "points": [[1, 1], ["a", 2]] })", "", "actions[0].points[1][0]",
         "expects a whole number of pixels from 0 to 8191, got the string \"a\""},
        {R"({ "do": "stroke", "points": [[1, 1], [2, 2.5]] })", "", "actions[0].points[1][1]",
         "expects a whole number of pixels from 0 to 8191, got the number 2.5"},
        {R"({ "do": "stroke", "points": [[1, 1], [2, -2]] })", "", "actions[0].points[1][1]",
         "expects a whole number of pixels from 0 to 8191, got the integer -2"},
        {R"({ "do": "stroke", "points": [[1, 1], 2] })", "", "actions[0].points[1]",
         "expects [x, y] or [x, y, keys] in pixels, got the integer 2"},
        {R"({ "do": "stroke", "points": [[1, 1], [2, 2, [], 4]] })", "", "actions[0].points[1]",
         "expects [x, y] or [x, y, keys] in pixels, got an array"},
        {R"({ "do": "stroke", "points": [[1, 1], [2, 2], [640, 10]] })", "", "actions[0].points[2]",
         "[640, 10] lies outside the active viewport's window of 640 by 480 pixels"},
        {R"({ "do": "stroke", "points": [[1, 480], [2, 2]] })", "", "actions[0].points[0]",
         "[1, 480] lies outside the active viewport's window"},
        {R"({ "do": "stroke", )" + pts + R"(, "keys": ["meta"] })", "", "actions[0].keys[0]",
         "expects \"shift\", \"ctrl\" or \"alt\", got the string \"meta\""},
        {R"({ "do": "stroke", "points": [[1, 1], [2, 2, ["ctrl", "ctrl"]]] })", "",
         "actions[0].points[1][2][1]", "the string \"ctrl\" is given twice"},
        {R"({ "do": "stroke", "points": [[1, 1], [2, 2, "ctrl"]] })", "", "actions[0].points[1][2]",
         "expects an array of \"shift\", \"ctrl\" and \"alt\", got the string \"ctrl\""},
        {R"({ "do": "stroke", )" + pts + R"(, "abort": "yes" })", "", "actions[0].abort",
         "expects true or false, got the string \"yes\""},
        {R"({ "do": "stroke", )" + pts + R"(, "abort": 1 })", "", "actions[0].abort",
         "expects true or false, got the integer 1"},
        {R"({ "do": "stroke", )" + pts + R"(, "at": [1, 1] })", "", "actions[0]", "unknown key \"at\""},
        {R"({ "do": "stroke", )" + pts + R"(, "file": "s.json" })", pts, "actions[0]",
         "give the stroke's \"points\" or its stroke \"file\", not both"},
        {R"({ "do": "stroke", "file": "strokes/none.json" })", "", "actions[0]",
         "stroke file \"strokes/none.json\" not found"},
        {R"({ "do": "stroke", "file": "strokes/../../s.json" })", "", "actions[0].file",
         "the path \"strokes/../../s.json\" leads outside the scene folder"},
        {R"({ "do": "stroke", "file": "/tmp/s.json" })", "", "actions[0].file",
         "the path \"/tmp/s.json\" is absolute; give it relative to the scene folder"},
        {R"({ "do": "stroke", "file": 3 })", "", "actions[0].file", "expects a path (a string)"},
        {R"({ "do": "stroke", "file": "strokes" })", "", "actions[0]: stroke file \"strokes\"",
         "the file is not a regular file"},
        {R"({ "do": "stroke", "file": "big.json" })", "", "actions[0]: stroke file \"big.json\"",
         "the file is larger than the 1 MiB allowed"},
        {R"({ "do": "stroke", "file": "s.json" })", R"({ "points": [[1, 1], [2, 2])",
         inFile + ": line 1, column 28", "bad JSON: syntax error"},
        {R"({ "do": "stroke", "file": "s.json" })", "[[1, 1], [2, 2]]", inFile,
         "a stroke file holds a JSON object, got an array"},
        {R"({ "do": "stroke", "file": "s.json" })", R"({ "keys": ["ctrl"] })", inFile,
         "a stroke file needs its \"points\""},
        {R"({ "do": "stroke", "file": "s.json" })", R"({ "pts": [] })", inFile, "unknown key \"pts\""},
        {R"({ "do": "stroke", "file": "s.json" })", R"({ "points": [], "points": [] })", inFile,
         "the key \"points\" is given twice"},
        {R"({ "do": "stroke", "file": "s.json" })", R"({ "points": [[1, 1], [2]] })", inFile + ": points[1]",
         "expects [x, y] or [x, y, keys] in pixels"},
        {R"({ "do": "stroke", "file": "s.json" })", R"({ )" + pts + R"(, "keys": "ctrl" })",
         inFile + ": keys", "expects an array of \"shift\""},
        {R"({ "do": "stroke", "file": "s.json" })", R"({ )" + pts + R"(, "comment": 1 })",
         inFile + ": comment", "expects a string"},
        {R"({ "do": "stroke", "file": "s.json" })", tooMany, inFile + ": points",
         "expects an array of 2 to 65536 points [x, y] in pixels, got 65537 points"},
        {R"({ "do": "stroke", "file": "s.json", "keys": ["alt"] })",
         R"({ )" + pts + R"(, "keys": ["ctrl"] })", "actions[0].keys",
         "stroke file \"s.json\" gives its own \"keys\"; give them in one place"},
        {R"({ "do": "stroke", "file": "s.json" })", R"({ "points": [[1, 1], [700, 2]] })",
         inFile + ": points[1]", "[700, 2] lies outside the active viewport's window of 640 by 480 pixels"},
        // Read and checked in full (the most points a stroke may have), then refused for want of a mode.
        {R"({ "do": "stroke", "file": "s.json" })", most, "actions[0]",
         "nothing takes the stroke from [0, 5]: no command mode is active (press Start Paint first)"},
        {R"({ "do": "stroke", )" + pts + " }", "", "actions[0]",
         "nothing takes the stroke from [1, 1]: no command mode is active (press Start Paint first)"},
    };
    // big.json sits at the folder root. strokes/other.json makes the strokes folder exist, so
    // "strokes" names a folder rather than a regular file, and "strokes/none.json" is missing only
    // as a file.
    WriteText(Dir() / "big.json", big);
    WriteText(Dir() / "strokes" / "other.json", "{}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actions + " with " + c.fileText.substr(0, 80));
        // s.json is removed before each case and written only when the case gives text, so an
        // empty fileText never sees a file left by an earlier case.
        fs::remove(Dir() / "s.json");
        if (!c.fileText.empty()) WriteText(Dir() / "s.json", c.fileText);
        // The expected message is the scene path, the entry and the problem joined by ": ".
        EXPECT_THAT(ErrorOf(c.actions), HasSubstr(SceneFile().string() + ": " + c.entry + ": " + c.problem));
    }
}

// A stroke file reached through a symbolic link must stay inside the scene folder, as a mesh must.
TEST_F(StrokeActions, AStrokeFileLinkedFromOutsideIsRefused) {
    // A temporary folder outside the scene folder holds a valid stroke file, and the "strokes"
    // link points at it, so the path looks inside the scene folder but resolves outside; the
    // refusal names the symbolic link.
    rfhosttest::TempDir outside;
    WriteText(outside.path() / "drift.json", R"({ "points": [[1, 1], [2, 2]] })");
    fs::create_directory_symlink(outside.path(), Dir() / "strokes");
    EXPECT_THAT(
        ErrorOf(R"({ "do": "stroke", "file": "strokes/drift.json" })"),
        HasSubstr("actions[0]: stroke file \"strokes/drift.json\" leads outside the scene folder through "
                  "a symbolic link"));
}

}  // namespace
