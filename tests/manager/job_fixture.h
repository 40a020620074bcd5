#pragma once
// The job editor's surroundings: a registry in a temp root, scripted boxes and file dialogs,
// a clock standing at 12.05.2014 21:59, a set of files that "exist" and a recorded
// credential check.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/text.h"
#include "common/job_list.h"
#include "control/ufunc.h"
#include "manager/job_editor_presenter.h"
#include "stores/registry.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"

namespace zv::manager {

inline std::chrono::system_clock::time_point local_time(int y, int mo, int d, int h, int mi) {
    return *from_tdatetime(*encode_date_time({y, mo, d, h, mi, 0, 0}));
}

class JobPc {
  public:
    struct Check {
        std::string user, domain, password;
        bool operator==(const Check&) const = default;
    };

    test::TempDir dir;
    platform::Registry registry{dir.path() / "registry.db"};
    testing::ScriptedDialogs dialogs;
    testing::ScriptedFileDialogs files;
    testing::ManualClock clock{local_time(2014, 5, 12, 21, 59)};
    std::set<std::string> existing_files{"/opt/tools/backup"};
    std::vector<Check> checks;
    bool accept_credentials = true;

    platform::StationPaths paths() const { return {dir.path(), dir.path() / "run"}; }

    JobEditorDeps deps() {
        JobEditorDeps d;
        d.registry = &registry;
        d.paths = paths();
        d.dialogs = &dialogs;
        d.files = &files;
        d.clock = &clock;
        d.file_exists = [this](const std::string& p) { return existing_files.count(p) > 0; };
        d.check_credentials = [this](const std::string& u, const std::string& dom,
                                     const std::string& pw) -> Result<void, std::string> {
            checks.push_back({u, dom, pw});
            if (accept_credentials) return {};
            return Unexpected(std::string("refused"));
        };
        d.current_account = [] { return std::string("pc01\\lehrer"); };
        d.autologon.manager = platform::DisplayManager::LightDm;
        d.autologon.system_root = dir.path() / "sys";
        return d;
    }

    std::vector<std::uint8_t> stored_bytes() const {
        return registry.read_binary(platform::Hive::LocalMachine, kSettingsKey, kJobsValue)
            .value_or(std::vector<std::uint8_t>{});
    }
    Tda stored() const {
        auto list = decode_stored_job_list(stored_bytes());
        return list ? *list : Tda{};
    }
    void store(const Tda& jobs) {
        ASSERT_TRUE(registry.write_binary(platform::Hive::LocalMachine, kSettingsKey, kJobsValue,
                                          encode_stored_job_list(jobs)));
    }

    static TSched job(const std::string& name) {
        TSched j;
        j.name = name;
        j.activ = true;
        j.run = "/opt/tools/backup";
        j.runparas = "--all";
        j.usrname = "pc01\\admin";
        j.passwd = "geheim";
        j.autologin = true;
        j.stime = 22.0 / 24;
        j.runtime = 1;
        j.xday = 1;
        j.dayofmonth = 1;
        j.shutdown = 1;
        j.timetxt = utf8_to_ansi("Um 22:00 täglich für 2 Stunden, ab dem 12.05.2014");
        return j;
    }
    static TSched alogon(const std::string& user) {
        TSched j;
        j.name = std::string(kAutologinJobName);
        j.usrname = user;
        j.passwd = "pw";
        j.runparas = "pc01";
        j.rundays = kAlogonOn;
        return j;
    }
};

}  // namespace zv::manager
