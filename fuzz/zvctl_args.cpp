// zvctl's command line: any argument list (split at NUL bytes) gives lines and an exit
// code of 0, 1 or 64 without touching a volume beyond the requests it names. Every volume
// here answers like one that cannot be opened.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zvctl/zvctl.h"

namespace {

class NoVolumes : public zv::platform::VolumeControl {
  public:
    zv::platform::ControlResult call(std::string_view,
                                     const zv::platform::ControlRequest&) override {
        return {};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back(static_cast<char>(data[i]));
    }
    // Also a direct check of the date parser on the whole input.
    const auto dt = zv::zvctl::parse_until(std::string(reinterpret_cast<const char*>(data), size));
    if (dt && !zv::decode_date_time(*dt)) std::abort();

    NoVolumes volumes;
    zv::zvctl::Context ctx;
    ctx.volumes = &volumes;
    ctx.drives.logical_drives = [] { return 0x4u; };
    ctx.drives.drive_type = [](const std::string&) { return zv::kDriveFixed; };
    ctx.commit_timeout = std::chrono::milliseconds(0);
    const auto out = zv::zvctl::run(args, ctx);
    const int c = out.exit_code;
    if ((c != zv::zvctl::kExitOk && c != zv::zvctl::kExitFailed && c != zv::zvctl::kExitUsage) ||
        out.lines.empty())
        std::abort();
    return 0;
}
