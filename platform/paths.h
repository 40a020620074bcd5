#pragma once
// Where a station keeps its state (ROOT) and its sockets and events (RUN). Several
// simulated stations run side by side on one machine, so nothing is hard-wired.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zv::platform {

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

// What a program was told on its command line ("--root DIR", "--run DIR").
struct PathOverrides {
    std::optional<std::filesystem::path> root;
    std::optional<std::filesystem::path> run;
};

struct StationPaths {
    std::filesystem::path root;
    std::filesystem::path run;

    std::filesystem::path registry_db() const { return root / "registry.db"; }
    std::filesystem::path devices_dir() const { return root / "devices"; }
    std::filesystem::path volumes_dir() const { return run / "volumes"; }
    std::filesystem::path queues_dir() const { return run / "queues"; }
    std::filesystem::path events_dir() const { return run / "events"; }
    // RUN/volumes/X.sock; nullopt unless the letter is A-Z (either case).
    std::optional<std::filesystem::path> volume_socket(char letter) const;
    // RUN/queues/NAME and RUN/events/NAME; nullopt for names that are not one plain
    // path component (empty, "." / "..", a slash or a NUL), so a name never escapes.
    std::optional<std::filesystem::path> queue(std::string_view name) const;
    std::optional<std::filesystem::path> event(std::string_view name) const;
};

inline constexpr const char* kDefaultRoot = "/var/lib/zorvik";
inline constexpr const char* kDefaultRun = "/run/zorvik";

// Arguments win over ZORVIK_ROOT / ZORVIK_RUN, which win over the defaults. RUN follows
// ROOT (ROOT/run) whenever a root was chosen and no run folder was.
StationPaths resolve_paths(const PathOverrides& overrides = {}, const EnvLookup& env = process_env);

// Takes "--root DIR", "--root=DIR", "--run DIR", "--run=DIR" out of args and leaves the
// rest in order; args stay as they were when an option lacks its folder.
Result<PathOverrides, std::string> take_path_args(std::vector<std::string>& args);

// True when NAME is usable as a single file name under a folder of ours.
bool is_plain_name(std::string_view name);

}  // namespace zv::platform
