#pragma once
// The layering of the source tree as data: which folders each folder may include from, and
// a checker that walks every #include of every file under a source root.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace zv::deps {

struct FolderRule {
    std::string folder;  // "platform", or a room of a folder: "console/core"
    std::vector<std::string>
        may_use;            // folders ("base") or single files ("driver/control_codes.h")
    bool anything = false;  // may include from every folder
    bool standard_headers_only = false;  // every <...> include must be a C++ standard header
};

// The rules of this tree, one entry per folder.
const std::vector<FolderRule>& tree_rules();
const std::set<std::string>& standard_headers();

// Every include under `root` that breaks `rules`, in path and line order, as a message:
// "platform/a.cpp:3: #include \"control/dfunc.h\": platform/ may use base/". Folders without a
// rule are findings too; build folders (those holding CMakeCache.txt) and hidden ones are
// skipped.
std::vector<std::string> check_tree(const std::filesystem::path& root,
                                    const std::vector<FolderRule>& rules);

}  // namespace zv::deps
