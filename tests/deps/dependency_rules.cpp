#include "tests/deps/dependency_rules.h"

#include <algorithm>
#include <fstream>
#include <regex>

namespace zv::deps {

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kBelowPrograms = {
    "base", "driver", "common", "secure", "platform", "stores", "transfer", "policy", "control"};

FolderRule program(const std::string& folder) { return FolderRule{folder, kBelowPrograms}; }

// "platform/ may use base/", "control/ may use base/, common/, platform/, driver/control_codes.h"
std::string allowed_text(const FolderRule& r) {
    if (r.may_use.empty()) return r.folder + "/ may use only itself and the standard library";
    std::string s = r.folder + "/ may use ";
    for (std::size_t i = 0; i < r.may_use.size(); ++i) {
        if (i) s += ", ";
        const bool file = fs::path(r.may_use[i]).has_extension();
        s += file ? r.may_use[i] : r.may_use[i] + "/";
    }
    return s;
}

bool is_source(const fs::path& p) {
    const auto ext = p.extension();
    return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc" || ext == ".c" ||
           ext == ".inc";
}

bool skipped_dir(const fs::path& dir) {
    const std::string name = dir.filename().string();
    return name.empty() || name[0] == '.' || fs::exists(dir / "CMakeCache.txt");
}

std::string top_folder(const std::string& rel) {
    const auto slash = rel.find('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

// True when `rel` is the file `place` or lies under the folder `place`.
bool inside(const std::string& rel, const std::string& place) {
    return rel == place || rel.compare(0, place.size() + 1, place + "/") == 0;
}

// The rule of the deepest folder that holds `rel` ("console/core" before "console").
std::vector<FolderRule>::const_iterator rule_for(const std::vector<FolderRule>& rules,
                                                 const std::string& rel) {
    auto best = rules.end();
    for (auto it = rules.begin(); it != rules.end(); ++it)
        if (inside(rel, it->folder) &&
            (best == rules.end() || it->folder.size() > best->folder.size()))
            best = it;
    return best;
}

}  // namespace

const std::vector<FolderRule>& tree_rules() {
    static const std::vector<FolderRule> rules = [] {
        std::vector<FolderRule> r;
        r.push_back({"base", {}, false, true});
        r.push_back({"driver", {"base"}, false, true});
        r.push_back({"common", {"base"}});
        r.push_back({"secure", {"base", "common"}});
        r.push_back({"platform", {"base"}});
        r.push_back({"stores", {"base", "common", "secure", "platform"}});
        r.push_back({"transfer", {"base", "secure", "platform", "stores"}});
        r.push_back({"policy", {"base", "platform", "stores", "transfer"}});
        // The programs' control library reads the driver's wire records, nothing else of it.
        r.push_back({"control",
                     {"base", "common", "secure", "platform", "stores", "transfer", "policy",
                      "driver/control_codes.h"}});
        r.push_back({"host", {"base", "driver", "platform"}});
        for (const char* p : {"zvctl", "cmdtool", "service", "manager", "console", "statusdisplay",
                              "installmanager", "deploy"})
            r.push_back(program(p));
        r.push_back(program("gui"));
        // The console's rooms: its core speaks to no dialog and knows no presenter; the
        // presenters know no widget. The widgets and the programs follow the program rule.
        FolderRule core = program("console/core");
        core.may_use.push_back("gui/clock.h");
        r.push_back(core);
        FolderRule presenters = program("console/presenters");
        for (const char* u : {"gui", "console/core"}) presenters.may_use.push_back(u);
        r.push_back(presenters);
        // Window programs build on the shared window seams.
        for (auto& rule : r)
            if (rule.folder == "manager" || rule.folder == "console" ||
                rule.folder == "statusdisplay" || rule.folder == "installmanager" ||
                rule.folder == "deploy")
                rule.may_use.push_back("gui");
        for (const char* any : {"testing", "tests", "fuzz", "bench"}) r.push_back({any, {}, true});
        return r;
    }();
    return rules;
}

const std::set<std::string>& standard_headers() {
    // The C++20 library headers, including the C compatibility ones.
    static const std::set<std::string> names = {"algorithm",
                                                "any",
                                                "array",
                                                "atomic",
                                                "barrier",
                                                "bit",
                                                "bitset",
                                                "cassert",
                                                "cctype",
                                                "cerrno",
                                                "cfenv",
                                                "cfloat",
                                                "charconv",
                                                "chrono",
                                                "cinttypes",
                                                "climits",
                                                "clocale",
                                                "cmath",
                                                "codecvt",
                                                "compare",
                                                "complex",
                                                "concepts",
                                                "condition_variable",
                                                "coroutine",
                                                "csetjmp",
                                                "csignal",
                                                "cstdarg",
                                                "cstddef",
                                                "cstdint",
                                                "cstdio",
                                                "cstdlib",
                                                "cstring",
                                                "ctime",
                                                "cuchar",
                                                "cwchar",
                                                "cwctype",
                                                "deque",
                                                "exception",
                                                "execution",
                                                "filesystem",
                                                "format",
                                                "forward_list",
                                                "fstream",
                                                "functional",
                                                "future",
                                                "initializer_list",
                                                "iomanip",
                                                "ios",
                                                "iosfwd",
                                                "iostream",
                                                "istream",
                                                "iterator",
                                                "latch",
                                                "limits",
                                                "list",
                                                "locale",
                                                "map",
                                                "memory",
                                                "memory_resource",
                                                "mutex",
                                                "new",
                                                "numbers",
                                                "numeric",
                                                "optional",
                                                "ostream",
                                                "queue",
                                                "random",
                                                "ranges",
                                                "ratio",
                                                "regex",
                                                "scoped_allocator",
                                                "semaphore",
                                                "set",
                                                "shared_mutex",
                                                "source_location",
                                                "span",
                                                "sstream",
                                                "stack",
                                                "stdexcept",
                                                "stop_token",
                                                "streambuf",
                                                "string",
                                                "string_view",
                                                "syncstream",
                                                "system_error",
                                                "thread",
                                                "tuple",
                                                "type_traits",
                                                "typeindex",
                                                "typeinfo",
                                                "unordered_map",
                                                "unordered_set",
                                                "utility",
                                                "valarray",
                                                "variant",
                                                "vector",
                                                "version",
                                                "assert.h",
                                                "ctype.h",
                                                "errno.h",
                                                "fenv.h",
                                                "float.h",
                                                "inttypes.h",
                                                "limits.h",
                                                "locale.h",
                                                "math.h",
                                                "setjmp.h",
                                                "signal.h",
                                                "stdarg.h",
                                                "stddef.h",
                                                "stdint.h",
                                                "stdio.h",
                                                "stdlib.h",
                                                "string.h",
                                                "time.h",
                                                "uchar.h",
                                                "wchar.h",
                                                "wctype.h"};
    return names;
}

std::vector<std::string> check_tree(const fs::path& root, const std::vector<FolderRule>& rules) {
    static const std::regex include_re(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<std::string> findings;
    std::vector<fs::path> files;
    for (const auto& top : fs::directory_iterator(root)) {
        if (!top.is_directory() || skipped_dir(top.path())) continue;
        for (auto it = fs::recursive_directory_iterator(top.path());
             it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && skipped_dir(it->path())) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file() && is_source(it->path())) files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());

    std::set<std::string> unknown_reported;
    for (const fs::path& file : files) {
        const std::string rel = fs::relative(file, root).generic_string();
        const std::string folder = top_folder(rel);
        const auto rule = rule_for(rules, rel);
        if (rule == rules.end()) {
            if (unknown_reported.insert(folder).second)
                findings.push_back(rel + ": " + folder +
                                   "/ has no dependency rule; add it to the table");
            continue;
        }
        std::ifstream in(file);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            std::smatch m;
            if (!std::regex_search(line, m, include_re)) continue;
            const std::string name = m[2];
            const std::string where = rel + ":" + std::to_string(n) + ": ";
            if (m[1] == "<") {
                if (rule->standard_headers_only && !standard_headers().count(name))
                    findings.push_back(where + "#include <" + name + ">: " + folder +
                                       "/ may include only standard headers with <...>");
                continue;
            }
            // Quoted names resolve as the compiler does: beside the file, then from the root.
            fs::path target = file.parent_path() / name;
            if (!fs::exists(target)) target = root / name;
            if (!fs::exists(target)) {
                findings.push_back(where + "#include \"" + name + "\": no such file");
                continue;
            }
            const std::string target_rel =
                fs::relative(fs::weakly_canonical(target), fs::weakly_canonical(root))
                    .generic_string();
            if (rule->anything || inside(target_rel, rule->folder)) continue;
            // A folder with rooms of its own: the rest of it sees into them, they not out.
            if (rule->folder == folder && rule_for(rules, target_rel) != rule &&
                top_folder(target_rel) == folder)
                continue;
            const bool allowed =
                std::any_of(rule->may_use.begin(), rule->may_use.end(),
                            [&](const std::string& u) { return inside(target_rel, u); });
            if (!allowed)
                findings.push_back(where + "#include \"" + name + "\": " + allowed_text(*rule));
        }
    }
    return findings;
}

}  // namespace zv::deps
