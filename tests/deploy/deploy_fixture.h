#pragma once
// A PC for deploy runs: volumes C: and D: answered by fake volume hosts, recorded power,
// scripted boxes and a manual clock, and a writer for "unattended.ini".
#include <filesystem>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "common/unattended.h"
#include "control/dfunc.h"
#include "control/ufunc.h"
#include "deploy/deploy_run.h"
#include "testing/fake_volume.h"
#include "testing/recording_power.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"

namespace zv::deploy {

class RecordingView : public DeployView {
  public:
    void append_log(const std::string& line) override { log.push_back(line); }
    void set_progress(int percent) override { progress.push_back(percent); }
    std::vector<std::string> log;
    std::vector<int> progress;
};

inline Md5Digest digest_of(std::string_view windows1252) {
    return PasswordDigest(Password::from_windows1252(windows1252));
}

inline std::filesystem::path write_config(const std::filesystem::path& file,
                                          const UnattendedConfig& c) {
    IniFile ini;
    if (!write_unattended(ini, c) || !ini.save(file)) return {};
    return file;
}

// The PC holds password "alt"; C: and D: are unprotected and unconfigured.
class DeployPc {
  public:
    DeployPc() : volumes_(paths()) {
        c.serve(*paths().volume_socket('C'));
        d.serve(*paths().volume_socket('D'));
        for (auto* v : {&c, &d}) {
            auto g = v->lock();
            v->data().state = raw(ctl::FilterState::Passthrough);
            v->data().mode = raw(ctl::ProtectionMode::Off);
        }
        set_digest(digest_of("alt"));
    }

    platform::StationPaths paths() const { return {dir.path(), dir.path() / "run"}; }

    DriverCalls driver() {
        DriverEnvironment env;
        env.volumes = &volumes_;
        env.power = refuse_restart ? &refusing_power : &power;
        env.drives = station_drives(paths());
        return DriverCalls(ProgramKind::DeployTool, std::move(env));
    }

    void set_digest(const Md5Digest& digest) {
        auto g = c.lock();
        std::copy(digest.begin(), digest.end(), c.data().digest.begin());
    }
    Md5Digest digest() {
        auto g = c.lock();
        Md5Digest out{};
        std::copy(c.data().digest.begin(), c.data().digest.end(), out.begin());
        return out;
    }
    // Codes of every request that changes a volume's settings.
    std::vector<std::uint32_t> changes(test::FakeVolume& v) {
        auto g = v.lock();
        std::vector<std::uint32_t> out;
        for (const auto& [code, input] : v.data().requests)
            if (code == ctl::kSetPasswordDigest || code == ctl::kSetDriveSelection ||
                code == ctl::kProtectAtNextStart || code == ctl::kUnprotect)
                out.push_back(code);
        return out;
    }
    std::uint32_t selection(test::FakeVolume& v) {
        auto g = v.lock();
        return v.data().selection;
    }
    std::uint32_t mode(test::FakeVolume& v) {
        auto g = v.lock();
        return v.data().mode;
    }
    void set_state(test::FakeVolume& v, ctl::FilterState s) {
        auto g = v.lock();
        v.data().state = raw(s);
    }

    std::filesystem::path config_path() const { return dir.path() / "unattended.ini"; }

    test::TempDir dir;
    test::FakeVolume c, d;
    platform::RecordingPower power;
    platform::RecordingPower refusing_power{false};
    bool refuse_restart = false;

  private:
    platform::SocketVolumeControl volumes_;
};

}  // namespace zv::deploy
