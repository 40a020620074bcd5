#pragma once
// Whole files and byte ranges for the tests: read, write, patch in place.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zv::test {

// The whole file; empty when it cannot be read.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
// Up to `size` bytes at `offset`; fewer where the file ends, none past it.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path, std::uint64_t offset,
                                     std::size_t size);
std::string read_text(const std::filesystem::path& path);

// Replaces the file, making its folder first; false when it could not be written completely.
bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
bool write_text(const std::filesystem::path& path, std::string_view text);
// Overwrites bytes in place; the file keeps its size unless they reach past its end.
bool write_bytes(const std::filesystem::path& path, std::uint64_t offset,
                 const std::vector<std::uint8_t>& bytes);

// Reproducible noise of `bytes` length: the same seed gives the same bytes.
std::vector<std::uint8_t> pattern(std::size_t bytes, std::uint32_t seed);
std::vector<std::uint8_t> bytes_of(std::string_view s);

// Whether a file system is mounted exactly at `where`.
bool is_mounted(const std::filesystem::path& where);

}  // namespace zv::test
