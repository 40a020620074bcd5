#pragma once
// The install manager's surroundings: volumes C: and D: answered by fake hosts, a registry,
// the USB stand-in device, scripted boxes and file dialogs, and a folder of its own.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control/dfunc.h"
#include "control/tools.h"
#include "control/ufunc.h"
#include "installmanager/install_presenter.h"
#include "platform/devices.h"
#include "testing/fake_volume.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"

namespace zv::installmanager {

class InstallPc {
  public:
    InstallPc() : volumes_(paths()) {
        c.serve(*paths().volume_socket('C'));
        d.serve(*paths().volume_socket('D'));
        for (auto* v : {&c, &d}) {
            auto g = v->lock();
            v->data().state = raw(ctl::FilterState::Passthrough);
            v->data().selection = ctl::drive_selection::kUnprotected;
        }
        const Md5Digest digest = PasswordDigest(Password::from_utf8(kPcPassword));
        auto g = c.lock();
        std::copy(digest.begin(), digest.end(), c.data().digest.begin());
        std::filesystem::create_directories(folder());
    }

    static constexpr const char* kPcPassword = "Gehe1m-ö";

    platform::StationPaths paths() const { return {dir.path(), dir.path() / "run"}; }
    std::filesystem::path folder() const { return dir.path() / "prog"; }

    DriverCalls driver() {
        return DriverCalls(ProgramKind::InstallManager,
                           station_environment(paths(), &volumes_, &registry, nullptr));
    }
    InstallEnvironment environment(DriverCalls& calls) {
        return {&calls, &registry, &usb, &dialogs, &files, folder()};
    }

    void set_volume(test::FakeVolume& v, ctl::FilterState state, std::uint32_t selection) {
        auto g = v.lock();
        v.data().state = raw(state);
        v.data().selection = selection;
    }

    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

    test::TempDir dir;
    test::FakeVolume c, d;
    platform::Registry registry{dir.path() / "registry.db"};
    UsbControl usb{paths()};
    testing::ScriptedDialogs dialogs;
    testing::ScriptedFileDialogs files;

  private:
    platform::SocketVolumeControl volumes_;
};

}  // namespace zv::installmanager
