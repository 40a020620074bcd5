#pragma once
// FTP paths and the file access behind them, confined to one root folder.
//
// A path from a client is joined to the session's directory and normalised by name first
// ("/" and "\" both separate, "." and empty parts drop, ".." goes up and may not climb
// above "/"); the file system is then reached only through openat2(RESOLVE_BENEATH) below
// the root's descriptor, so a symlink (or a folder renamed meanwhile) cannot lead out either.
#include <sys/stat.h>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace zv::platform::ftp {

enum class PathError {
    NulByte,      // the name holds a NUL byte
    OutsideRoot,  // ".." above "/"
};

// The absolute FTP path (starting with "/", no trailing "/" but for the root itself) that
// `argument` names from the directory `cwd` (itself such a path).
Result<std::string, PathError> resolve(std::string_view cwd, std::string_view argument);

// The part below the root: "/" gives ".", "/tmp/a" gives "tmp/a".
std::string below_root(std::string_view resolved);

// The last name of a resolved path ("" for "/").
std::string last_name(std::string_view resolved);

// Errors are errno values; EXDEV and ELOOP mean the path would have left the root.
class Root {
  public:
    explicit Root(std::filesystem::path folder) : folder_(std::move(folder)) {}
    const std::filesystem::path& folder() const { return folder_; }

    // A regular file, opened for reading.
    Result<UniqueFd, int> open_file(std::string_view resolved) const;
    // A directory, opened for listing.
    Result<UniqueFd, int> open_directory(std::string_view resolved) const;
    // Status of what the path names (a symlink itself is not followed when it is last).
    Result<struct stat, int> status(std::string_view resolved) const;
    // The folder and every missing one above it; an existing folder is fine.
    Result<void, int> make_directories(std::string_view resolved) const;
    // Deletes a file (never a folder).
    Result<void, int> remove_file(std::string_view resolved) const;

    // A file being received: written under a temporary name beside its final one and
    // renamed into place by commit(), so a broken transfer never leaves half a file where
    // a whole one was. Dropped uncommitted, the temporary file goes.
    class Upload {
      public:
        Upload() = default;
        Upload(UniqueFd dir, UniqueFd file, std::string temp_name, std::string final_name);
        ~Upload();
        Upload(Upload&&) noexcept = default;
        Upload& operator=(Upload&& o) noexcept;
        Upload(const Upload&) = delete;
        Upload& operator=(const Upload&) = delete;

        // Writes all of it; errno on failure.
        Result<void, int> write(const char* data, std::size_t n);
        // Flushes and renames over the final name (replacing a file there).
        Result<void, int> commit();
        void discard();

      private:
        UniqueFd dir_;
        UniqueFd file_;
        std::string temp_name_;
        std::string final_name_;
    };
    Result<Upload, int> begin_upload(std::string_view resolved) const;

  private:
    Result<UniqueFd, int> open_root() const;
    // openat2 below the root, resolution kept beneath it.
    Result<UniqueFd, int> open_beneath(std::string_view resolved, int flags) const;
    // The folder holding the path's last name, and that name.
    Result<UniqueFd, int> open_parent(std::string_view resolved, std::string& name) const;

    std::filesystem::path folder_;
};

}  // namespace zv::platform::ftp
