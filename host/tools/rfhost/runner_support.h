// What every part of the scene runner shares: text for messages, errors that name the scene file and the
// entry, and the reading and writing of files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scene_runner.h"
#include "sdk/containers.h"

namespace rfhost {

namespace fs = std::filesystem;
// Keys keep their file order, so that the first faulty entry in the file is the one reported.
using json = nlohmann::ordered_json;

// ---- text ------------------------------------------------------------------------------------------

// A JSON string literal of `s` (quotes escaped), for names and paths in messages.
std::string Quote(std::string_view s);
// What a JSON value is, for messages: "the string "high"", "an array", ...
std::string Describe(const json& v);
std::string Join(const std::vector<std::string>& items);
std::string Narrow(const MCHAR* s);
std::string ExceptionText(const MaxSDK::Util::Exception& e);

// An integer of the int range, or nullopt.
std::optional<int> AsInt(const json& v);
// A number that fits a float (JSON numbers cannot be NaN or infinite, but can be too large).
std::optional<float> AsFloat(const json& v);

// ---- errors ----------------------------------------------------------------------------------------

// Messages name the scene file, then the entry (none: the file as a whole), then the problem.
class Errors {
  public:
    explicit Errors(std::string file) : file_(std::move(file)) {}
    [[noreturn]] void Fail(const std::string& entry, const std::string& problem) const {
        throw SceneError(Format(entry, problem));
    }
    std::string Format(const std::string& entry, const std::string& problem) const {
        return entry.empty() ? file_ + ": " + problem : file_ + ": " + entry + ": " + problem;
    }
    // Errors of a file that `place` names (`actions[3]: stroke file "a.json"`), read on behalf of this one.
    Errors Within(const std::string& place) const { return Errors(file_ + ": " + place); }

  private:
    std::string file_;
};

// ---- JSON entries ----------------------------------------------------------------------------------

// Refuses a key of the object `obj` (at `entry`) that is not among `known`: typos fail loudly.
void CheckKeys(const json& obj, std::initializer_list<const char*> known, const std::string& entry,
               const Errors& err);

// ---- files -----------------------------------------------------------------------------------------

// Reads a whole regular file of at most `limit` bytes. Throws std::runtime_error with the reason.
std::string ReadRegularFile(const fs::path& path, std::uintmax_t limit);

// Whether `p` is `base` or lies below it (both absolute and normal).
bool Inside(const fs::path& base, const fs::path& p);

}  // namespace rfhost
