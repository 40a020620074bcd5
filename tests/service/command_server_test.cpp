// The command server against fake volumes, the USB stand-in and a console listening on
// loopback: every console word and command-line code, the answer and its refill, the
// pending power action, and bad records.
#include <fcntl.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "common/md5.h"
#include "platform/system_info.h"
#include "testing/files.h"
#include "testing/process.h"
#include "tests/service/command_fixture.h"

namespace zv::service::cmdtest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUnchanged = "USB-Level 1";  // the message every dispatch case starts from

std::string text(const std::string& ansi) { return ansi_to_utf8(ansi); }

// ---- The console words, one table ------------------------------------------------------

struct DispatchCase {
    const char* name;
    std::string word;
    std::string parameter;
    std::function<void(CommandStation&)> setup;
    bool answered;
    std::string message;  // expected message of the answer (UTF-8)
    std::vector<PowerAction> power;
    std::function<void(CommandStation&, const TStatusRecord*)> check;
};

void no_check(CommandStation&, const TStatusRecord*) {}
void nothing(CommandStation&) {}

const std::string kRebooting = "PC wird neugestartet... (Rebooting).";

// One case per entry reads better than one field per line.
// clang-format off
std::vector<DispatchCase> dispatch_cases() {
    return {
        {"SendconfNewSession", "sendconf", "nix", nothing, true, "", {},
         [](CommandStation&, const TStatusRecord* s) {
             EXPECT_EQ(s->session_id, 8u);
             EXPECT_EQ(s->console_address, "127.0.0.1");
         }},
        {"Stoptimer", "stoptimer", "", nothing, true, kUnchanged, {}, no_check},
        {"Refresh99", "99", "", nothing, true, kUnchanged, {}, no_check},
        {"Restart", "00", "", nothing, true, kRebooting, {PowerAction::ForcedRestart},
         [](CommandStation&, const TStatusRecord* s) { EXPECT_EQ(s->protection_state, 99); }},
        {"ShutDown", "01", "", nothing, true, "PC fährt herunter... (Shutdown).",
         {PowerAction::PowerOff},
         [](CommandStation&, const TStatusRecord* s) { EXPECT_EQ(s->protection_state, 99); }},
        {"OnWithoutSelectedDrive", "02", "",
         [](CommandStation& t) {
             t.with_volume('C', [](auto& d) { d.selection = ctl::drive_selection::kUnprotected; });
         },
         false, "", {},
         [](CommandStation& t, const TStatusRecord*) {
             EXPECT_FALSE(t.was_sent('C', ctl::kProtectAtNextStart));
         }},
        {"OnForSelectedDrives", "02", "",
         [](CommandStation& t) {
             t.with_volume('C', [](auto& d) {
                 d.selection = ctl::drive_selection::kProtected;
                 d.mode = raw(ctl::ProtectionMode::Off);
             });
             ASSERT_TRUE(t.volume('D').serve(*t.paths.volume_socket('D')));
             t.with_volume('D', [](auto& d) {
                 d.selection = ctl::drive_selection::kUnprotected;
                 d.mode = raw(ctl::ProtectionMode::Off);
             });
             ASSERT_TRUE(t.registry.write_string(Hive::LocalMachine, kCurrentVersionKey,
                                                 "CurrentBuildNumber", "9600"));
         },
         true, kRebooting, {PowerAction::ForcedRestart},
         [](CommandStation& t, const TStatusRecord*) {
             t.with_volume('C', [](auto& d) { EXPECT_EQ(d.mode, raw(ctl::ProtectionMode::On)); });
             EXPECT_FALSE(t.was_sent('D', ctl::kProtectAtNextStart));
             EXPECT_EQ(t.registry.read_multi_string(Hive::LocalMachine, kBootExecuteKey, "BootExecute")
                           .value_or(std::vector<std::string>{}),
                       std::vector<std::string>{"zvppboot"});
             EXPECT_FALSE(t.registry.read_dword(Hive::LocalMachine, kProductKey, "wuacontrol"));
         }},
        {"OnWithNewWindowsBuild", "02", "",
         [](CommandStation& t) {
             t.with_volume('C', [](auto& d) { d.selection = ctl::drive_selection::kProtected; });
             ASSERT_TRUE(t.registry.write_string(Hive::LocalMachine, kCurrentVersionKey,
                                                 "CurrentBuildNumber", "19045"));
         },
         true, kRebooting, {PowerAction::ForcedRestart},
         [](CommandStation& t, const TStatusRecord*) {
             EXPECT_EQ(t.registry.read_dword(Hive::LocalMachine, kProductKey, "wuacontrol").value_or(0),
                       1u);
         }},
        {"OnWhileRestartPending", "02", "",
         [](CommandStation& t) {
             t.with_volume('C', [](auto& d) { d.selection = ctl::drive_selection::kProtected; });
             ASSERT_TRUE(t.registry.create_key(Hive::LocalMachine, kRebootRequiredKey));
         },
         true, "Neustart blockiert Aktivierung!", {},
         [](CommandStation& t, const TStatusRecord*) {
             EXPECT_FALSE(t.was_sent('C', ctl::kProtectAtNextStart));
         }},
        {"OffWithoutProtectedDrive", "03", "",
         [](CommandStation& t) {
             t.with_volume('C', [](auto& d) { d.state = raw(ctl::FilterState::Passthrough); });
         },
         false, "", {},
         [](CommandStation& t, const TStatusRecord*) {
             EXPECT_FALSE(t.was_sent('C', ctl::kUnprotect));
         }},
        {"OffForEveryDrive", "03", "",
         [](CommandStation& t) {
             ASSERT_TRUE(t.volume('D').serve(*t.paths.volume_socket('D')));
             t.with_volume('D', [](auto& d) { d.state = raw(ctl::FilterState::Passthrough); });
         },
         true, kRebooting, {PowerAction::ForcedRestart},
         [](CommandStation& t, const TStatusRecord*) {
             EXPECT_TRUE(t.was_sent('C', ctl::kUnprotect));
             EXPECT_TRUE(t.was_sent('D', ctl::kUnprotect));
             EXPECT_EQ(t.registry.read_multi_string(Hive::LocalMachine, kBootExecuteKey, "BootExecute")
                           .value_or(std::vector<std::string>{}),
                       (std::vector<std::string>{"zvppboot", "autocheck autochk *"}));
         }},
        {"SetPassword", "05", "Geheimnis", nothing, true, "Kennwort gesetzt.", {},
         [](CommandStation&, const TStatusRecord* s) {
             EXPECT_EQ(s->password_digest, digest_hex("Geheimnis"));
         }},
        {"SetPasswordWithoutDriver", "05", "x", [](CommandStation& t) { t.volume('C').stop(); },
         true, "Fehler beim Setzen des Kennwortes.", {},
         [](CommandStation&, const TStatusRecord* s) { EXPECT_EQ(s->password_digest, "Fehler"); }},
        {"SelectDrive", "06", "C:", nothing, true, "Laufwerk C: geschützt", {},
         [](CommandStation&, const TStatusRecord* s) { EXPECT_EQ(s->drive_list, "C:2;"); }},
        {"DeselectDrive", "07", "C:", nothing, true, "Laufwerk C: nicht geschützt", {},
         [](CommandStation&, const TStatusRecord* s) { EXPECT_EQ(s->drive_list, "C:1;"); }},
        {"UsbLevel", "08", "3", nothing, true, "USB-Level 3", {},
         [](CommandStation&, const TStatusRecord* s) { EXPECT_EQ(s->usb_level, 3); }},
        {"UsbLevelOutOfRange", "08", "4", nothing, true, kUnchanged, {},
         [](CommandStation&, const TStatusRecord* s) { EXPECT_EQ(s->usb_level, 1); }},
        {"UsbLevelTwoDigits", "08", "03", nothing, true, kUnchanged, {},
         [](CommandStation&, const TStatusRecord* s) { EXPECT_EQ(s->usb_level, 1); }},
        {"UsbLevelWithoutDevice", "08", "2",
         [](CommandStation& t) { std::filesystem::remove_all(t.paths.devices_dir()); }, true,
         kUnchanged, {},
         [](CommandStation&, const TStatusRecord* s) { EXPECT_EQ(s->usb_level, 99); }},
        {"Commit", "09", "", nothing, true, "Änderungen wurden übernommen.", {},
         [](CommandStation& t, const TStatusRecord* s) {
             t.with_volume('C', [](auto& d) {
                 EXPECT_EQ(d.state, raw(ctl::FilterState::Passthrough));
                 EXPECT_EQ(d.mode, raw(ctl::ProtectionMode::Off));
             });
             EXPECT_EQ(t.queue_messages,
                       (std::vector<std::string>{std::string("statq3:commit\0", 14),
                                                 std::string("statq3:zvoff\0", 13)}));
             EXPECT_EQ(s->protection_state, 0);
         }},
        {"ImportJobs", "96", "",
         [](CommandStation& t) { t.ctx.maintenance.import_and_reload_jobs = [] { return true; }; },
         true, "Neue Zeitplanerjobs geladen.", {},
         [](CommandStation& t, const TStatusRecord*) {
             EXPECT_TRUE(t.log_lines.contains("INFO  \"docmd\" Jobs importiert."));
         }},
        {"ImportJobsFails", "96", "", nothing, true, "Fehler: Jobs wurden nicht geladen.", {},
         [](CommandStation& t, const TStatusRecord*) {
             EXPECT_TRUE(t.log_lines.contains("INFO  \"docmd\" Jobs importiert."));
         }},
        {"ExportJobs", "97", "",
         [](CommandStation& t) { t.ctx.maintenance.export_jobs = [] { return true; }; }, true,
         "Jobliste->ZvKonsole", {}, no_check},
        {"ExportJobsThrows", "97", "",
         [](CommandStation& t) {
             t.ctx.maintenance.export_jobs = []() -> bool { throw std::runtime_error("voll"); };
         },
         true, "Fehler beim Übertragen der Jobliste.", {}, no_check},
        {"UnknownWord", "10", "", nothing, false, "", {}, no_check},
        {"WordsAreCaseSensitive", "SENDCONF", "", nothing, false, "", {}, no_check},
    };
}
// clang-format on

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class Dispatch : public CommandStation, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(Dispatch, AnswersAndEffects) {
    const DispatchCase& c = GetParam();
    // Every case starts from a known message, so "unchanged" can be seen.
    ASSERT_TRUE(request("08", "1"));
    ASSERT_EQ(text(server.status().message), kUnchanged);
    log_lines.clear();
    c.setup(*this);
    if (HasFatalFailure()) return;

    auto answer = request(c.word, c.parameter, c.word == "sendconf" ? 8 : 7);
    EXPECT_EQ(answer.has_value(), c.answered);
    if (answer) {
        EXPECT_EQ(text(answer->message), c.message);
        EXPECT_EQ(*answer, server.status());
    }
    EXPECT_EQ(power.calls(), c.power);
    EXPECT_TRUE(console.silent(0)) << "one answer only";
    c.check(*this, answer ? &*answer : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Words, Dispatch, ::testing::ValuesIn(dispatch_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The refill --------------------------------------------------------------------------

TEST_F(CommandStation, RefillFillsEveryField) {
    ASSERT_TRUE(volume('D').serve(*paths.volume_socket('D')));
    with_volume('C', [](auto& d) { d.selection = ctl::drive_selection::kProtected; });
    with_volume('D', [](auto& d) {
        d.selection = ctl::drive_selection::kUnprotected;
        d.state = raw(ctl::FilterState::Passthrough);
    });
    ASSERT_TRUE(platform::UsbDevice::open(paths)->set_level(2));

    auto s = request("sendconf", "nix", 41);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->session_id, 41u);
    EXPECT_EQ(text(s->computer_name), platform::computer_name().substr(0, 30));
    EXPECT_EQ(s->station_address, "127.0.0.1");
    EXPECT_EQ(s->console_address, "127.0.0.1");
    // Loopback has no hardware address: the first real adapter's stands in.
    const auto mac = platform::first_mac();
    EXPECT_EQ(s->mac_address, mac ? platform::mac_text(*mac) : "");
    EXPECT_EQ(s->product_version, "3.2.1.40");
    // No digest stored: the default password's.
    EXPECT_EQ(s->password_digest, digest_hex("kilp"));
    EXPECT_EQ(s->drive_list, "C:2;D:1;");
    EXPECT_EQ(s->protection_state, 1);
    EXPECT_EQ(s->usb_level, 2);
    EXPECT_EQ(s->message, "");
    EXPECT_EQ(s->room, "");
    EXPECT_EQ(s->authenticated, 0);
}

TEST_F(CommandStation, ProductVersionDropsSixCharactersAndKeepsTen) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"abcdef", ""}, {"abcdefX", "X"}, {"abcdef0123456789AB", "0123456789"}};
    std::uint32_t session = 100;
    for (const auto& [stored, shown] : cases) {
        ASSERT_TRUE(registry.write_string(Hive::LocalMachine, kProductKey, "Version", stored));
        auto s = request("sendconf", "", ++session);
        ASSERT_TRUE(s) << stored;
        EXPECT_EQ(s->product_version, shown) << stored;
    }
}

TEST_F(CommandStation, UsbLevelReadsBackFromTheDeviceRules) {
    for (std::uint32_t level = 0; level <= 3; ++level) {
        ASSERT_TRUE(platform::UsbDevice::open(paths)->set_level(level));
        auto s = request("99");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->usb_level, static_cast<std::int32_t>(level));
    }
    // A damaged device answers no rules: the level is unknown.
    for (const auto& entry : std::filesystem::directory_iterator(paths.devices_dir()))
        ASSERT_TRUE(zv::test::write_text(entry.path(), "kaputt"));
    auto s = request("99");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->usb_level, 99);
}

TEST_F(CommandStation, DriveListIsCutAt48Characters) {
    for (char letter = 'D'; letter <= 'P'; ++letter)
        ASSERT_TRUE(volume(letter).serve(*paths.volume_socket(letter)));
    auto s = request("99");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->drive_list, "C:0;D:0;E:0;F:0;G:0;H:0;I:0;J:0;K:0;L:0;M:0;N:0;");
    EXPECT_EQ(s->drive_list.size(), 48u);
}

TEST_F(CommandStation, DriverAbsentReportsItsFallbacks) {
    volume('C').stop();
    auto s = request("99");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->password_digest, "Fehler");
    EXPECT_EQ(s->drive_list, "");
    EXPECT_EQ(s->protection_state, 0);
}

// ---- Sessions and the pending power action ------------------------------------------------

TEST_F(CommandStation, SendconfOfTheSameRoundIsAnsweredOnce) {
    ASSERT_TRUE(request("sendconf", "nix", 5));
    EXPECT_FALSE(request("sendconf", "nix", 5));
    // Another round is answered again, and every answer carries the last round's id.
    auto again = request("sendconf", "nix", 6);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->session_id, 6u);
    auto other = request("stoptimer", "", 999);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->session_id, 6u);
}

TEST_F(CommandStation, PendingRestartWaitsForAnAnswerThenRepeats) {
    console.stop();  // nobody listens: the answer fails, the station stays up
    EXPECT_FALSE(request("00"));
    EXPECT_TRUE(power.calls().empty());
    EXPECT_TRUE(log_lines.contains("answer to 127.0.0.1:50000 failed"));
    EXPECT_EQ(server.pending_power(), 6u);

    FakeConsole back(kConsolePort);
    ASSERT_TRUE(back.listening());
    server.on_console_datagram(wire(console_record("stoptimer")), "127.0.0.1");
    auto s = back.answer(500);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->protection_state, 99);
    EXPECT_EQ(text(s->message), kRebooting);
    EXPECT_EQ(power.calls(), std::vector<PowerAction>{PowerAction::ForcedRestart});

    server.on_console_datagram(wire(console_record("99")), "127.0.0.1");
    ASSERT_TRUE(back.answer(500));
    EXPECT_EQ(power.calls(), std::vector<PowerAction>(2, PowerAction::ForcedRestart));
}

TEST_F(CommandStation, AnUnreachableConsoleCostsAtMostTheTimeLimit) {
    // A console whose accept queue is full drops the connection attempt without a word:
    // only the time limit ends the wait.
    constexpr std::uint16_t kStuckPort = 50010;
    FakeConsole stuck(kStuckPort, "127.0.0.1", 0);
    ASSERT_TRUE(stuck.listening());
    std::vector<Fd> fillers;
    for (int i = 0; i < 4; ++i) {
        Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const auto a = ipv4_address("127.0.0.1", kStuckPort);
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
        fillers.push_back(std::move(fd));
    }
    std::this_thread::sleep_for(100ms);
    server.set_console_port(kStuckPort);
    server.set_answer_timeout(300ms);

    const auto start = std::chrono::steady_clock::now();
    server.on_console_datagram(wire(console_record("00")), "127.0.0.1");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
    EXPECT_TRUE(power.calls().empty());
}

TEST_F(CommandStation, ReplyAddressIsNeverLookedUp) {
    // Not a dotted address: nothing is resolved or sent, and the command still took effect.
    server.on_console_datagram(wire(console_record("06", "C:", 7, "localhost")), "127.0.0.1");
    EXPECT_TRUE(console.silent(200));
    with_volume('C', [](auto& d) { EXPECT_EQ(d.selection, ctl::drive_selection::kProtected); });
    EXPECT_TRUE(log_lines.contains("answer to localhost:50000 failed"));
}

TEST_F(CommandStation, AbortedCommitEndsTheWaitAndSaysSo) {
    with_volume('C', [](auto& d) { d.commit_end = zv::test::FakeVolume::CommitEnd::Aborted; });
    auto s = request("09");
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->message), "Fehler: Änderungen wurden nicht übernommen.");
    EXPECT_TRUE(log_lines.contains("commit of C: ended without completing"));
}

// ---- Stop notice -----------------------------------------------------------------------

TEST_F(CommandStation, StopNoticeGoesToTheLastConsoleOnly) {
    NoticeReceiver notices;
    ASSERT_TRUE(notices.ready());
    server.send_stop_notice();
    EXPECT_TRUE(notices.receive(200).empty()) << "no console has polled yet";

    ASSERT_TRUE(request("sendconf", "nix", 3));
    server.send_stop_notice();
    const auto datagram = notices.receive(2000);
    ASSERT_EQ(datagram.size(), TStatusRecord::kSize);
    const auto s = decode_enciphered<TStatusRecord>(
        std::span<const std::uint8_t, TStatusRecord::kSize>(datagram.data(), TStatusRecord::kSize),
        kStatusRecordKey);
    EXPECT_EQ(s.protection_state, 99);
    EXPECT_EQ(s.session_id, 3u);
}

// ---- Bad records -------------------------------------------------------------------------

TEST_F(CommandStation, DatagramsShorterThanARecordAreIgnored) {
    const auto bytes = wire(console_record("00"));
    server.on_console_datagram(std::span(bytes).first(531), "127.0.0.1");
    server.on_command_line_datagram(std::span(bytes).first(100));
    server.on_console_datagram({}, "127.0.0.1");
    EXPECT_TRUE(console.silent(100));
    EXPECT_EQ(server.pending_power(), 0u);
    EXPECT_TRUE(log_lines.contains("UDP 50001: datagram of 531 bytes ignored"));
    EXPECT_TRUE(log_lines.contains("UDP 50002: datagram of 100 bytes ignored"));
}

TEST_F(CommandStation, OnlyTheFirstRecordOfALongDatagramCounts) {
    const auto first = wire(console_record("06", "C:"));
    const auto second = wire(console_record("00"));
    std::vector<std::uint8_t> datagram(first.begin(), first.end());
    datagram.insert(datagram.end(), second.begin(), second.end());
    server.on_console_datagram(datagram, "127.0.0.1");
    auto s = console.answer(500);
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->message), "Laufwerk C: geschützt");
    EXPECT_EQ(server.pending_power(), 0u);
    EXPECT_TRUE(console.silent(0));
}

TEST_F(CommandStation, FramesOfAnotherSizeAreIgnored) {
    const auto bytes = wire(console_record("00"));
    server.on_console_frame(std::span(bytes).first(100), "127.0.0.1");
    EXPECT_TRUE(console.silent(100));
    EXPECT_EQ(server.pending_power(), 0u);
    EXPECT_TRUE(log_lines.contains("record of 100 bytes ignored"));

    server.on_console_frame(bytes, "127.0.0.1");
    ASSERT_TRUE(console.answer(500));
    // The TCP path writes the reply address as a line of its own.
    EXPECT_EQ(log_lines.lines().back(), "127.0.0.1");
}

// ---- "98" and "100" ----------------------------------------------------------------------

struct Opened {
    std::filesystem::path file;
    std::vector<std::string> args;
};

TEST_F(CommandStation, OpenHandsTheParameterToTheOpener) {
    std::vector<Opened> opened;
    bool accept = true;
    server.set_opener([&](const std::filesystem::path& f, const std::vector<std::string>& a) {
        opened.push_back({f, a});
        return accept;
    });
    auto ok = request("98", "/opt/Programm mit Leerzeichen; rm -rf x");
    ASSERT_TRUE(ok);
    EXPECT_EQ(text(ok->message), "Anwendung erfolgreich gestartet.");
    accept = false;
    auto failed = request("98", "/nicht/da");
    ASSERT_TRUE(failed);
    EXPECT_EQ(text(failed->message), "Fehler Anwendung konnte nicht gestartet werden.");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].file, "/opt/Programm mit Leerzeichen; rm -rf x");
    EXPECT_TRUE(opened[0].args.empty());

    // Nothing to open: refused without a start.
    auto empty = request("98", "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(text(empty->message), "Fehler Anwendung konnte nicht gestartet werden.");
    EXPECT_EQ(opened.size(), 2u);
}

struct SetupCase {
    const char* name;
    std::string parameter;
    bool started;
    std::vector<std::string> args;
};

TEST_F(CommandStation, SetupRunsOnlyPlainFilesOfTheClientFolder) {
    const auto client = std::filesystem::path(ctx.install_folder) / "client";
    std::filesystem::create_directories(client / "ordner");
    ASSERT_TRUE(zv::test::write_text(client / "setup.sh", "#!/bin/sh\n"));
    ASSERT_TRUE(zv::test::write_text(client / "paket.deb", "!<arch>\n"));
    ASSERT_TRUE(zv::test::write_text(dir.path() / "draussen.sh", "#!/bin/sh\n"));
    std::filesystem::create_symlink(dir.path() / "draussen.sh", client / "link-raus.sh");
    std::filesystem::create_symlink(client / "setup.sh", client / "link-drin.sh");

    const std::vector<SetupCase> cases = {
        {"program", "setup.sh", true, {"/verysilent"}},
        {"symlink inside", "link-drin.sh", true, {"/verysilent"}},
        {"symlink out", "link-raus.sh", false, {}},
        {"parent", "../draussen.sh", false, {}},
        {"dot dot", "..", false, {}},
        {"slash", "ordner/../setup.sh", false, {}},
        {"absolute", "/bin/true", false, {}},
        {"folder", "ordner", false, {}},
        {"missing", "fehlt.sh", false, {}},
        {"empty", "", false, {}},
        {"nul", std::string("setup.sh\0x", 10), false, {}},
    };
    for (const auto& c : cases) {
        std::vector<Opened> opened;
        server.set_opener([&](const std::filesystem::path& f, const std::vector<std::string>& a) {
            opened.push_back({f, a});
            return true;
        });
        log_lines.clear();
        auto s = request("100", c.parameter);
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(text(s->message), c.started ? "Update erfolgreich durchgeführt."
                                              : "Fehler Update konnte nicht gestartet werden.")
            << c.name;
        ASSERT_EQ(opened.size(), c.started ? 1u : 0u) << c.name;
        if (c.started) {
            EXPECT_EQ(opened[0].args, c.args) << c.name;
            EXPECT_EQ(opened[0].file.parent_path(), std::filesystem::canonical(client)) << c.name;
        }
        EXPECT_TRUE(
            log_lines.contains("INFO  \"docmd\" Start Update.exe " + (client / "").string()))
            << c.name;
    }
}

TEST_F(CommandStation, SetupPackagesGoToAptWithoutQuestions) {
    const auto client = std::filesystem::path(ctx.install_folder) / "client";
    std::filesystem::create_directories(client);
    ASSERT_TRUE(zv::test::write_text(client / "-paket_1.0.deb", "!<arch>\n"));
    ASSERT_TRUE(zv::test::write_text(client / "GROSS.DEB", "!<arch>\n"));
    const auto real_client = std::filesystem::canonical(client).string();
    bool opened = false;
    server.set_opener([&](const std::filesystem::path&, const std::vector<std::string>&) {
        opened = true;
        return true;
    });
    std::vector<std::vector<std::string>> runs;
    bool accept = true;
    server.set_package_runner([&](const std::vector<std::string>& argv) {
        runs.push_back(argv);
        return accept;
    });
    const auto apt = [](const std::string& file) {
        return std::vector<std::string>{
            "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", file};
    };
    auto s = request("100", "-paket_1.0.deb");
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->message), "Update erfolgreich durchgeführt.");
    accept = false;
    s = request("100", "GROSS.DEB");
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->message), "Fehler Update konnte nicht gestartet werden.");
    ASSERT_EQ(runs.size(), 2u);
    // An absolute path: a name starting with "-" can never read as an option.
    EXPECT_EQ(runs[0], apt(real_client + "/-paket_1.0.deb"));
    EXPECT_EQ(runs[1], apt(real_client + "/GROSS.DEB"));
    EXPECT_FALSE(opened);
    // A package that is not there is not handed to apt.
    s = request("100", "fehlt.deb");
    EXPECT_EQ(runs.size(), 2u);
}

TEST_F(CommandStation, ProgramsReallyStartWithoutAShell) {
    // The client program writes its arguments next to itself; "98" starts a program as it is.
    const auto client = std::filesystem::path(ctx.install_folder) / "client";
    std::filesystem::create_directories(client);
    const auto marker = dir.path() / "marker";
    const std::string script = "#!/bin/sh\necho \"$0 $*\" >> " + marker.string() + "\n";
    ASSERT_TRUE(zv::test::write_text(client / "setup.sh", script));
    // As an FTP upload leaves it: no execute bit; "100" runs it all the same.
    std::filesystem::permissions(client / "setup.sh", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);

    auto s = request("100", "setup.sh");
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->message), "Update erfolgreich durchgeführt.");
    ASSERT_TRUE(zv::test::wait_until([&] { return std::filesystem::exists(marker); }, 5s));
    EXPECT_TRUE(zv::test::wait_until(
        [&] { return zv::test::read_text(marker).find("/verysilent\n") != std::string::npos; },
        5s));

    std::filesystem::remove(marker);
    s = request("98", (client / "setup.sh").string());
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->message), "Anwendung erfolgreich gestartet.");
    ASSERT_TRUE(zv::test::wait_until([&] { return std::filesystem::exists(marker); }, 5s));
    EXPECT_TRUE(zv::test::wait_until(
        [&] { return zv::test::read_text(marker) == (client / "setup.sh").string() + " \n"; }, 5s))
        << zv::test::read_text(marker);

    // A command line is a file name here, never run through a shell.
    s = request("98", (client / "setup.sh").string() + "; touch " + (dir.path() / "x").string());
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->message), "Fehler Anwendung konnte nicht gestartet werden.");
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
}

// ---- The command-line path ---------------------------------------------------------------

struct CommandLineCase {
    const char* name;
    std::uint32_t code;
    std::string parameter;
    std::string password;
    std::function<void(CommandStation&)> setup;
    std::string log_line;
    std::vector<PowerAction> power;
    std::function<void(CommandStation&)> check;
};

std::vector<CommandLineCase> command_line_cases() {
    auto selected = [](CommandStation& t) {
        t.with_volume('C', [](auto& d) {
            d.selection = ctl::drive_selection::kProtected;
            d.mode = raw(ctl::ProtectionMode::Off);
        });
    };
    auto mode_is = [](ctl::ProtectionMode m) {
        return [m](CommandStation& t) {
            t.with_volume('C', [m](auto& d) { EXPECT_EQ(d.mode, raw(m)); });
        };
    };
    auto password_set = [](CommandStation& t) {
        const auto d = PasswordDigest(Password::from_utf8("geheim"));
        t.with_volume('C', [&](auto& v) { std::copy(d.begin(), d.end(), v.digest.begin()); });
    };
    auto none = [](CommandStation&) {};
    // clang-format off
    return {
        {"Restart", 0, "", "kilp", none, "[dozvcmd] Reboot", {PowerAction::ForcedRestart}, none},
        {"ShutDown", 1, "", "kilp", none, "[dozvcmd] Shutdown", {PowerAction::PowerOff}, none},
        {"WrongPassword", 0, "", "falsch", none, "[dozvcmd] Wrong password", {}, none},
        {"DefaultPasswordOnceOneIsSet", 1, "", "kilp", password_set, "[dozvcmd] Wrong password", {},
         none},
        {"StoredPassword", 1, "", "geheim", password_set, "[dozvcmd] Shutdown",
         {PowerAction::PowerOff}, none},
        {"OnAndRestart", 2, "", "kilp", selected, "[dozvcmd] ZVon()", {PowerAction::ForcedRestart},
         mode_is(ctl::ProtectionMode::On)},
        {"OnWithoutRestart", 2, "NOREBOOT", "kilp", selected, "[dozvcmd] ZVon(NOREBOOT)", {},
         mode_is(ctl::ProtectionMode::On)},
        {"OffWithoutProtectedDrive", 3, "", "kilp",
         [](CommandStation& t) {
             t.with_volume('C', [](auto& d) { d.state = raw(ctl::FilterState::Passthrough); });
         },
         "[dozvcmd] ZVoff()", {}, mode_is(ctl::ProtectionMode::On)},
        {"OffAndRestart", 3, "", "kilp", none, "[dozvcmd] ZVoff()", {PowerAction::ForcedRestart},
         mode_is(ctl::ProtectionMode::Off)},
        {"OffWithoutRestart", 3, "NOREBOOT", "kilp", none, "[dozvcmd] ZVoff(NOREBOOT)", {},
         mode_is(ctl::ProtectionMode::Off)},
        {"UsbLevel", 4, "0", "kilp", none, "[dozvcmd] SetUSB", {},
         [](CommandStation& t) {
             EXPECT_EQ(platform::UsbDevice::open(t.paths)->level().value_or(99), 0u);
         }},
        {"UsbLevelOutOfRange", 4, "7", "kilp", none, "[dozvcmd] SetUSB", {},
         [](CommandStation& t) {
             EXPECT_EQ(platform::UsbDevice::open(t.paths)->level().value_or(99), 2u);
         }},
    };
    // clang-format on
}

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public CommandStation, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, RunsTheCodeWithoutAnswering) {
    const CommandLineCase& c = GetParam();
    ASSERT_TRUE(platform::UsbDevice::open(paths)->set_level(2));
    c.setup(*this);
    command_line(c.code, c.parameter, c.password);
    EXPECT_EQ(log_lines.lines(), std::vector<std::string>{c.log_line});
    EXPECT_EQ(power.calls(), c.power);
    EXPECT_TRUE(console.silent(0));
    c.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Codes, CommandLine, ::testing::ValuesIn(command_line_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandStation, CommandLineUpdateRunAnswersNothing) {
    int runs = 0;
    ctx.maintenance.run_updates = [&](const std::function<void(const std::string&)>* answer) {
        ++runs;
        EXPECT_EQ(answer, nullptr);
    };
    command_line(TCmdLineRecord::kWindowsUpdate, "", "kilp");
    command_line(77, "", "kilp");  // unknown code: nothing
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(log_lines.lines(), std::vector<std::string>{"[dozvcmd] WUA"});
}

TEST_F(CommandStation, ConsoleUpdateRunAnswersEachProgressText) {
    ctx.maintenance.run_updates = [](const std::function<void(const std::string&)>* answer) {
        ASSERT_NE(answer, nullptr);
        (*answer)("Suche nach Updates...");
        (*answer)("Keine Updates gefunden.");
    };
    server.on_console_datagram(wire(console_record("20")), "127.0.0.1");
    auto first = console.answer(500);
    auto second = console.answer(500);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->message, "Suche nach Updates...");
    EXPECT_EQ(second->message, "Keine Updates gefunden.");
}

TEST_F(CommandStation, NoRebootStillRestartsAtTheNextAnswer) {
    with_volume('C', [](auto& d) { d.selection = ctl::drive_selection::kProtected; });
    command_line(TCmdLineRecord::kProtectionOn, "NOREBOOT", "kilp");
    EXPECT_TRUE(power.calls().empty());
    auto s = request("99");
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->message), kRebooting);
    EXPECT_EQ(power.calls(), std::vector<PowerAction>{PowerAction::ForcedRestart});
}

}  // namespace
}  // namespace zv::service::cmdtest
