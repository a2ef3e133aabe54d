/*
 * Turns JSON values into stroke data: pixel points, held-key flags, lists of stroke points and
 * whole stroke files. Each reader checks its value and reports through err.Fail with an entry name
 * built by appending [i] to the caller's name, so a bad coordinate is reported as, for example,
 * points[7][0]. ReadStrokeFile reads and parses the file, checks its top-level keys, and then
 * passes "points" and "keys" to ReadStrokePoints and ReadKeyFlags.
 */
#include "stroke_reader.h"

#include <exception>

#include "scene_reader.h"
#include "sdk/object.h"

namespace rfhost {

namespace {

// Accepts 0 to kMaxPictureSide - 1. The *c after the check relies on Fail throwing, as the header
// states, so an empty or out-of-range value never reaches the return.
int ReadPixel(const json& v, const std::string& entry, const Errors& err) {
    const std::optional<int> c = AsInt(v);
    if (!c || *c < 0 || *c >= kMaxPictureSide) {
        err.Fail(entry, "expects a whole number of pixels from 0 to " + std::to_string(kMaxPictureSide - 1) +
                            ", got " + Describe(v));
    }
    return *c;
}

}  // namespace

IPoint2 ReadPoint(const json& v, const std::string& entry, const Errors& err) {
    if (!v.is_array() || v.size() != 2) err.Fail(entry, "expects [x, y] in pixels, got " + Describe(v));
    return IPoint2(ReadPixel(v[0], entry + "[0]", err), ReadPixel(v[1], entry + "[1]", err));
}

int ReadKeyFlags(const json& v, const std::string& entry, const Errors& err) {
    if (!v.is_array())
        err.Fail(entry, "expects an array of \"shift\", \"ctrl\" and \"alt\", got " + Describe(v));
    int keys = 0;
    // Each entry must match exactly one name. The bit test catches a repeat such as ["ctrl",
    // "ctrl"], where the second entry finds MOUSE_CTRL already set in keys.
    for (std::size_t k = 0; k < v.size(); ++k) {
        const json& key = v[k];
        int flag = 0;
        if (key == "shift") flag = MOUSE_SHIFT;
        if (key == "ctrl") flag = MOUSE_CTRL;
        if (key == "alt") flag = MOUSE_ALT;
        const std::string at = entry + "[" + std::to_string(k) + "]";
        if (!flag) err.Fail(at, "expects \"shift\", \"ctrl\" or \"alt\", got " + Describe(key));
        if (keys & flag) err.Fail(at, Describe(key) + " is given twice");
        keys |= flag;
    }
    return keys;
}

std::vector<StrokePoint> ReadStrokePoints(const json& v, const std::string& entry, const Errors& err) {
    // The size is checked before reserve, so at most kMaxStrokePoints slots are ever reserved. For
    // an array of the wrong size, the message gives its count, for example "got 1 point".
    if (!v.is_array() || v.size() < 2 || v.size() > kMaxStrokePoints) {
        err.Fail(entry, "expects an array of 2 to " + std::to_string(kMaxStrokePoints) +
                            " points [x, y] in pixels, got " +
                            (v.is_array() ? std::to_string(v.size()) + (v.size() == 1 ? " point" : " points")
                                          : Describe(v)));
    }
    std::vector<StrokePoint> points;
    points.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const json& p = v[i];
        const std::string at = entry + "[" + std::to_string(i) + "]";
        if (!p.is_array() || p.size() < 2 || p.size() > 3)
            err.Fail(at, "expects [x, y] or [x, y, keys] in pixels, got " + Describe(p));
        StrokePoint sp;
        sp.at = IPoint2(ReadPixel(p[0], at + "[0]", err), ReadPixel(p[1], at + "[1]", err));
        // Without a third element, sp.keys keeps the value StrokePoint gives it by default.
        if (p.size() == 3) sp.keys = ReadKeyFlags(p[2], at + "[2]", err);
        points.push_back(sp);
    }
    return points;
}

StrokeFile ReadStrokeFile(const fs::path& file, const Errors& err) {
    std::string text;
    try {
        text = ReadRegularFile(file, kMaxStrokeFileBytes);
    } catch (const std::exception& e) {
        // Any exception from reading the file becomes an error with an empty entry name, with the
        // exception's text placed after "the file ".
        err.Fail("", std::string("the file ") + e.what());
    }
    const json doc = ParseSceneText(text, err);
    if (!doc.is_object()) err.Fail("", "a stroke file holds a JSON object, got " + Describe(doc));
    CheckKeys(doc, {"points", "keys", "comment"}, "", err);
    if (const auto c = doc.find("comment"); c != doc.end() && !c->is_string())
        err.Fail("comment", "expects a string, got " + Describe(*c));
    StrokeFile stroke;
    const auto points = doc.find("points");
    // The *points below relies on this Fail throwing when the key is absent.
    if (points == doc.end()) err.Fail("", "a stroke file needs its \"points\"");
    stroke.points = ReadStrokePoints(*points, "points", err);
    // When "keys" is absent, stroke.keys stays empty rather than 0, so a caller can tell a missing
    // "keys" from an empty array.
    if (const auto keys = doc.find("keys"); keys != doc.end()) stroke.keys = ReadKeyFlags(*keys, "keys", err);
    return stroke;
}

}  // namespace rfhost
