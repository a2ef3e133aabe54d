#include "output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <stdexcept>
#include <string>
#include <system_error>

namespace rfhost {

namespace fs = std::filesystem;

namespace {

std::string ErrnoText(int e) {
    return std::generic_category().message(e);
}

// A short name beside the target, so that a target whose name is as long as its folder allows still gets
// a temporary.
fs::path FreshName(const fs::path& folder, const char* suffix) {
    static std::atomic<unsigned> counter{0};
    // Appended piece by piece: GCC 12 warns falsely about a chain of string sums here.
    std::string name = ".rfhost-";
    name.append(std::to_string(::getpid())).append("-").append(std::to_string(counter++)).append(suffix);
    return folder / name;
}

}  // namespace

void StagedFiles::Stage(const fs::path& target, std::string_view bytes) {
    if (target.native().size() >= PATH_MAX) {
        throw std::runtime_error("the path is longer than the " + std::to_string(PATH_MAX - 1) +
                                 " bytes the system allows");
    }
    const fs::path folder = target.parent_path();
    std::vector<fs::path> missing;  // innermost first
    for (fs::path p = folder;; p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                throw std::runtime_error("the path passes through " + p.string() +
                                         ", a file that is not a folder");
            break;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            throw std::runtime_error(p.string() + ": " + ErrnoText(errno));
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) {
            createdFolders_.push_back(*it);
        } else if (errno != EEXIST) {
            throw std::runtime_error("the folder " + it->string() + " cannot be made: " + ErrnoText(errno));
        }
    }
    // The temporary's short name would pass where the target's cannot; the rename must not be the first
    // to find out.
    const std::size_t nameLength = target.filename().native().size();
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax > 0 && nameLength > static_cast<std::size_t>(nameMax)) {
        throw std::runtime_error("the file name is " + std::to_string(nameLength) +
                                 " bytes long; its folder allows " + std::to_string(nameMax));
    }

    int fd = -1;
    fs::path temp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = FreshName(folder, ".tmp");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) throw std::runtime_error(ErrnoText(errno));
    }
    if (fd < 0) throw std::runtime_error("no temporary file name is free");
    files_.push_back({target, temp, {}});
    auto fail = [&](int e) {
        ::close(fd);
        throw std::runtime_error(ErrnoText(e));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) throw std::runtime_error(ErrnoText(errno));
}

void StagedFiles::Backup(File& f) {
    struct stat st {};
    if (::lstat(f.target.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        throw std::runtime_error(ErrnoText(errno));
    }
    if (S_ISDIR(st.st_mode)) throw std::runtime_error("a folder is in the way");
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path backup = FreshName(f.target.parent_path(), ".bak");
        // Flags 0: a symbolic link is kept as the link it is, as the rename will replace the link itself.
        if (::linkat(AT_FDCWD, f.target.c_str(), AT_FDCWD, backup.c_str(), 0) == 0) {
            f.backup = backup;
            return;
        }
        if (errno == EEXIST) continue;
        // No hard links here: the old file cannot be kept, only replaced.
        if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) return;
        throw std::runtime_error(ErrnoText(errno));
    }
    throw std::runtime_error("no temporary file name is free");
}

void StagedFiles::Commit() {
    std::size_t i = 0;
    try {
        for (File& f : files_) {
            Backup(f);
            ++i;
        }
    } catch (const std::runtime_error& e) {
        const std::string what = "cannot replace " + files_[i].target.string() + ": " + e.what();
        Abort();
        throw CommitError(what, i);
    }
    for (i = 0; i < files_.size(); ++i) {
        if (::rename(files_[i].temp.c_str(), files_[i].target.c_str()) != 0) {
            const std::string what = "cannot replace " + files_[i].target.string() + ": " + ErrnoText(errno);
            Rollback(i);
            Abort();
            throw CommitError(what, i);
        }
    }
    for (const File& f : files_) {
        if (!f.backup.empty()) ::unlink(f.backup.c_str());
    }
    files_.clear();
    createdFolders_.clear();
}

void StagedFiles::Rollback(std::size_t renamed) noexcept {
    // Newest first, so that two outputs reaching one file through a link leave its oldest contents.
    for (std::size_t j = renamed; j-- > 0;) {
        File& f = files_[j];
        if (!f.backup.empty()) {
            if (::rename(f.backup.c_str(), f.target.c_str()) == 0) f.backup.clear();
        } else {
            ::unlink(f.target.c_str());
        }
    }
}

void StagedFiles::Abort() noexcept {
    for (const File& f : files_) {
        ::unlink(f.temp.c_str());
        if (!f.backup.empty()) ::unlink(f.backup.c_str());
    }
    files_.clear();
    for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) ::rmdir(it->c_str());
    createdFolders_.clear();
}

}  // namespace rfhost
