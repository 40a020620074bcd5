#pragma once
// Files that hold secrets (private keys, the replay state): written whole or not at all,
// readable by root and one group only, and refused when anybody else could read them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zv::platform {

// Writes `bytes` to `file` through a temporary beside it (mode 0640, group `group` when the
// group exists and we may hand the file to it), flushed to the disk, then renamed over it.
Result<void, std::string> write_private_file(const std::filesystem::path& file,
                                             const std::vector<std::uint8_t>& bytes,
                                             std::string_view group);

// The whole file, at most `limit` bytes; an error when it is missing, not a regular file,
// larger than `limit`, or readable or writable by others than its owner and group.
Result<std::vector<std::uint8_t>, std::string> read_private_file(const std::filesystem::path& file,
                                                                 std::size_t limit);

}  // namespace zv::platform
