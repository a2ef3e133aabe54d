// Writing a run's files all together or not at all.
//
// Each file is first written in full to a temporary file beside its target (flushed to disk), creating
// the folders it needs; only when every file is staged are the temporaries renamed over their targets.
// A failure while staging, or Abort, removes every temporary and every folder that was created, leaving
// the disk as it was. A rename that fails midway puts back what the earlier renames replaced (the old
// files are kept as hard links until the end) and removes what they created, so even then the targets
// are as before; only a file system without hard links loses the old contents of the files already
// replaced. An interrupted run may leave temporaries (".rfhost-*.tmp", ".rfhost-*.bak") but never a
// half-written target.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rfhost {

// A failed Commit: which file, in the order staged.
class CommitError : public std::runtime_error {
  public:
    CommitError(const std::string& what, std::size_t index) : std::runtime_error(what), index_(index) {}
    std::size_t Index() const { return index_; }

  private:
    std::size_t index_;
};

class StagedFiles {
  public:
    StagedFiles() = default;
    ~StagedFiles() { Abort(); }
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    // Writes `bytes` to a temporary file beside `target` (absolute), creating the missing folders above
    // it. Throws std::runtime_error with the reason: a path through a file that is not a folder, a name
    // longer than its folder allows, a path longer than the system allows, a disk that refuses the data.
    // Staged files stay staged after a throw; Abort removes them.
    void Stage(const std::filesystem::path& target, std::string_view bytes);

    // Renames every temporary over its target, in the order staged. Throws CommitError naming the target
    // that failed, after restoring the earlier targets and removing what was staged.
    void Commit();

    // Removes every temporary and every folder created (folders only when empty). Nothing once committed.
    void Abort() noexcept;

  private:
    struct File {
        std::filesystem::path target;
        std::filesystem::path temp;
        std::filesystem::path backup;  // the old target, linked; empty when there was none
    };
    void Backup(File& f);
    void Rollback(std::size_t renamed) noexcept;

    std::vector<File> files_;
    std::vector<std::filesystem::path> createdFolders_;  // outermost first
};

}  // namespace rfhost
