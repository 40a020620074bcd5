#include "platform/service_host.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/unique_fd.h"

namespace zv::platform {

namespace {

// One line's value: specifiers escaped, no line breaks.
std::string value(std::string_view v) {
    std::string out;
    for (char c : v) {
        if (c == '%') {
            out += "%%";
        } else if (c == '\n' || c == '\r') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

bool has_line_break(std::string_view v) {
    return v.find_first_of("\r\n") != std::string_view::npos;
}

// "NAME.service" and the like: one plain file name with a suffix, nothing systemd or a
// path would read differently.
bool is_unit_name(std::string_view name) {
    if (!is_plain_name(name) || name.front() == '.' || name.front() == '-') return false;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_' || c == '@' || c == ':' || c == '\\';
        if (!ok) return false;
    }
    return true;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool ran_ok(const ProgramRunner& run, const std::vector<std::string>& argv) {
    auto rc = run ? run(argv) : std::nullopt;
    return rc && *rc == 0;
}

}  // namespace

bool service_notify(std::string_view state, const EnvLookup& env) {
    auto where = env ? env("NOTIFY_SOCKET") : std::nullopt;
    if (!where || where->size() < 2) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (where->size() >= sizeof addr.sun_path) return false;
    socklen_t len;
    if ((*where)[0] == '@') {
        // Abstract: a leading zero byte, and the length says where the name ends.
        std::memcpy(addr.sun_path + 1, where->data() + 1, where->size() - 1);
        len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + where->size());
    } else if ((*where)[0] == '/') {
        std::memcpy(addr.sun_path, where->c_str(), where->size() + 1);
        len = sizeof addr;
    } else {
        return false;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    ssize_t n;
    do {
        n = ::sendto(fd.get(), state.data(), state.size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&addr), len);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(state.size());
}

std::string UnitFile::text() const {
    std::string t = "[Unit]\nDescription=" + value(description) + "\n";
    if (!after.empty()) t += "After=" + value(after) + "\n";
    t += "\n[Service]\nType=" + value(type) + "\nExecStart=" + value(exec_start) + "\n";
    if (!restart.empty()) t += "Restart=" + value(restart) + "\n";
    if (!wanted_by.empty()) t += "\n[Install]\nWantedBy=" + value(wanted_by) + "\n";
    return t;
}

Result<void, UnitError> install_unit(const UnitFile& unit, const std::filesystem::path& dir,
                                     bool reload, const ProgramRunner& run) {
    if (!is_unit_name(unit.name) || unit.exec_start.empty()) return Unexpected(UnitError::Failed);
    for (const std::string* v : {&unit.description, &unit.exec_start, &unit.after, &unit.type,
                                 &unit.restart, &unit.wanted_by})
        if (has_line_break(*v)) return Unexpected(UnitError::Failed);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::filesystem::path path = dir / unit.name;
    std::string tmp = (dir / ("." + unit.name + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (!fd) return Unexpected(UnitError::Failed);
    // Readers see the old file or the whole new one, never a part.
    bool ok =
        ::fchmod(fd.get(), 0644) == 0 && write_all(fd.get(), unit.text()) && ::fsync(fd.get()) == 0;
    fd.reset();
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return Unexpected(UnitError::Failed);
    }
    if (reload && !(ran_ok(run, {"systemctl", "daemon-reload"}) &&
                    ran_ok(run, {"systemctl", "enable", unit.name})))
        return Unexpected(UnitError::Failed);
    return {};
}

Result<void, UnitError> uninstall_unit(std::string_view name, const std::filesystem::path& dir,
                                       bool reload, const ProgramRunner& run) {
    if (!is_unit_name(name)) return Unexpected(UnitError::Failed);
    const std::filesystem::path path = dir / std::string(name);
    std::error_code ec;
    const bool present = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    // A unit systemd no longer knows cannot be disabled; what counts is that it is gone.
    if (reload && present) ran_ok(run, {"systemctl", "disable", std::string(name)});
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Unexpected(UnitError::Failed);
    if (reload && present) ran_ok(run, {"systemctl", "daemon-reload"});
    return {};
}

}  // namespace zv::platform
