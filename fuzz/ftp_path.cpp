// A client path against a session directory: the input is "directory NUL argument" (no NUL:
// the whole input is the argument, from "/"). A resolved path starts at "/", holds no
// separator twice, no "\", no "." or ".." part and no NUL; resolving it again changes
// nothing; and an absolute argument does not depend on the directory.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transfer/ftp_path.h"

namespace {

using namespace zv::platform::ftp;

void check_resolved(const std::string& p) {
    if (p.empty() || p.front() != '/') std::abort();
    if (p.size() > 1 && p.back() == '/') std::abort();
    if (p.find("//") != std::string::npos || p.find('\\') != std::string::npos ||
        p.find('\0') != std::string::npos)
        std::abort();
    if (p.find("/./") != std::string::npos || p.find("/../") != std::string::npos) std::abort();
    const std::string last = last_name(p);
    if (last == "." || last == "..") std::abort();
    const std::string below = below_root(p);
    if (below.empty() || below.front() == '/') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nul = input.find('\0');
    std::string cwd = "/";
    std::string_view argument = input;
    if (nul != std::string_view::npos) {
        auto dir = resolve("/", input.substr(0, nul));
        if (!dir) return 0;
        cwd = *dir;
        argument = input.substr(nul + 1);
    }
    check_resolved(cwd);
    const auto r = resolve(cwd, argument);
    if (!r) {
        if (argument.find('\0') != std::string_view::npos) {
            if (r.error() != PathError::NulByte) std::abort();
        }
        return 0;
    }
    if (argument.find('\0') != std::string_view::npos) std::abort();
    check_resolved(*r);
    const auto again = resolve("/", *r);
    if (!again || *again != *r) std::abort();
    if (!argument.empty() && (argument.front() == '/' || argument.front() == '\\')) {
        const auto from_root = resolve("/", argument);
        if (!from_root || *from_root != *r) std::abort();
    }
    return 0;
}
