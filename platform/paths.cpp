#include "platform/paths.h"

#include <cstdlib>

#include "platform/messages.h"

namespace zv::platform {

std::optional<std::string> process_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

bool is_plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == '\0') return false;
    }
    return true;
}

std::optional<std::filesystem::path> StationPaths::volume_socket(char letter) const {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    return volumes_dir() / (std::string(1, letter) + ".sock");
}

std::optional<std::filesystem::path> StationPaths::queue(std::string_view name) const {
    if (!is_plain_name(name)) return std::nullopt;
    return queues_dir() / std::string(name);
}

std::optional<std::filesystem::path> StationPaths::event(std::string_view name) const {
    if (!is_plain_name(name)) return std::nullopt;
    return events_dir() / std::string(name);
}

StationPaths resolve_paths(const PathOverrides& overrides, const EnvLookup& env) {
    auto nonempty = [&](const char* name) -> std::optional<std::filesystem::path> {
        auto v = env ? env(name) : std::nullopt;
        if (!v || v->empty()) return std::nullopt;
        return std::filesystem::path(*v);
    };
    StationPaths p;
    std::optional<std::filesystem::path> root = overrides.root;
    if (!root) root = nonempty("ZORVIK_ROOT");
    p.root = root ? *root : std::filesystem::path(kDefaultRoot);

    std::optional<std::filesystem::path> run = overrides.run;
    if (!run) run = nonempty("ZORVIK_RUN");
    if (run) {
        p.run = *run;
    } else if (root) {
        p.run = *root / "run";
    } else {
        p.run = kDefaultRun;
    }
    return p;
}

Result<PathOverrides, std::string> take_path_args(std::vector<std::string>& args) {
    PathOverrides out;
    std::vector<std::string> rest;
    rest.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::optional<std::filesystem::path>* slot = nullptr;
        std::string_view opt;
        if (a == "--root" || a.starts_with("--root=")) {
            slot = &out.root;
            opt = "--root";
        } else if (a == "--run" || a.starts_with("--run=")) {
            slot = &out.run;
            opt = "--run";
        }
        if (slot == nullptr) {
            rest.push_back(a);
            continue;
        }
        std::string value;
        if (a.size() > opt.size()) {
            value = a.substr(opt.size() + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        }
        if (value.empty()) return Unexpected(msgf("{0} braucht einen Ordner", {opt}));
        *slot = std::filesystem::path(value);
    }
    args = std::move(rest);
    return out;
}

}  // namespace zv::platform
