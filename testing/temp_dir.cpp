#include "testing/temp_dir.h"

#include <stdlib.h>

#include <string>
#include <system_error>

#include "testing/files.h"

namespace zv::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string templ = (fs::temp_directory_path() / "zvp.XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    if (is_mounted(path_)) return;
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && is_mounted(it->path())) return;
    }
    fs::remove_all(path_, ec);
}

}  // namespace zv::test
