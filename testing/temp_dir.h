#pragma once
// A fresh folder per test, removed afterwards. Kept short: socket paths must fit 108 bytes.
#include <filesystem>

namespace zv::test {

class TempDir {
  public:
    // The path stays empty when no folder could be made; fixtures assert on it.
    TempDir();
    // Leaves the folder alone while anything below it is still mounted: removing through a
    // live mount would delete the mounted volume's files.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace zv::test
