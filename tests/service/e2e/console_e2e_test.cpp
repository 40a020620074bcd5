// The console's commands against the real service on a real protected volume: the status
// poll and every field of its answer, protection on and off, the commit, and the restart
// that must wait for an answer to arrive.
#include "common/md5.h"
#include "platform/system_info.h"
#include "tests/service/e2e/command_e2e_station.h"

namespace zv::service::cmdtest {
namespace {

std::string digest_hex(std::string_view password) {
    return DigestToHex(PasswordDigest(Password::from_utf8(password)));
}

TEST_F(ServiceE2E, StatusPollAndSettingsAnswerWithEveryField) {
    broadcast("sendconf", 11);
    auto s = answer();
    ASSERT_TRUE(s) << log_text();
    EXPECT_EQ(s->session_id, 11u);
    EXPECT_EQ(text(s->computer_name), platform::computer_name().substr(0, 30));
    EXPECT_EQ(s->station_address, "127.0.0.1");
    EXPECT_EQ(s->console_address, "127.0.0.1");
    const auto mac = platform::first_mac();  // loopback has none: the first adapter's
    EXPECT_EQ(s->mac_address, mac ? platform::mac_text(*mac) : "");
    EXPECT_EQ(s->product_version, "3.2.1.40");
    EXPECT_EQ(s->password_digest, digest_hex("kilp"));
    EXPECT_EQ(s->drive_list, "C:0;");
    EXPECT_EQ(s->protection_state, 0);
    EXPECT_EQ(s->usb_level, 0);
    EXPECT_EQ(s->message, "");

    // The same round again: no answer.
    broadcast("sendconf", 11);
    EXPECT_TRUE(console.silent(1000));

    struct Step {
        const char* word;
        const char* parameter;
        const char* message;
        const char* drive_list;
        std::int32_t usb_level;
    };
    const Step steps[] = {
        {"06", "C:", "Laufwerk C: geschützt", "C:2;", 0},
        {"07", "C:", "Laufwerk C: nicht geschützt", "C:1;", 0},
        {"08", "2", "USB-Level 2", "C:1;", 2},
        {"08", "4", "USB-Level 2", "C:1;", 2},  // not a level: nothing changes
        {"99", "", "USB-Level 2", "C:1;", 2},
    };
    for (const auto& step : steps) {
        auto a = ask(step.word, step.parameter);
        ASSERT_TRUE(a) << step.word << "\n" << log_text();
        EXPECT_EQ(text(a->message), step.message) << step.word;
        EXPECT_EQ(a->drive_list, step.drive_list) << step.word;
        EXPECT_EQ(a->usb_level, step.usb_level) << step.word;
        EXPECT_EQ(a->session_id, 11u) << "every answer carries the last round's id";
    }

    auto p = ask("05", "Schlüssel");
    ASSERT_TRUE(p);
    EXPECT_EQ(text(p->message), "Kennwort gesetzt.");
    EXPECT_EQ(p->password_digest, digest_hex("Schlüssel"));

    // The same over TCP 50001, two records on one connection.
    Fd tcp = connect_tcp("127.0.0.1", kCommandPort);
    ASSERT_GE(tcp.get(), 0);
    for (const char* word : {"stoptimer", "99"}) {
        const auto frame = encode_frame(wire(console_record(word)));
        ASSERT_TRUE(write_all(tcp.get(), frame.data(), frame.size()));
    }
    EXPECT_TRUE(answer());
    EXPECT_TRUE(answer());
    EXPECT_TRUE(power_calls().empty());
}

TEST_F(ServiceE2E, ProtectionOnAndOffRestartTheStation) {
    // Nothing selected: no answer, no restart.
    send("02");
    EXPECT_TRUE(console.silent(1500));

    ASSERT_TRUE(ask("06", "C:"));
    // Windows waits for a restart of its own: switching on is blocked.
    const auto registry = platform::station_registry(paths_);
    const char* pending =
        "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto "
        "Update\\RebootRequired";
    ASSERT_TRUE(registry.create_key(platform::Hive::LocalMachine, pending));
    auto blocked = ask("02");
    ASSERT_TRUE(blocked);
    EXPECT_EQ(text(blocked->message), "Neustart blockiert Aktivierung!");
    EXPECT_EQ(station_->mode()->first, raw(ctl::ProtectionMode::Off));
    ASSERT_TRUE(registry.delete_key(platform::Hive::LocalMachine, pending));

    auto on = ask("02");
    ASSERT_TRUE(on) << log_text();
    EXPECT_EQ(text(on->message), "PC wird neugestartet... (Rebooting).");
    EXPECT_EQ(on->protection_state, 99);
    ASSERT_TRUE(power_calls_reach(1));
    EXPECT_EQ(power_calls(), std::vector<std::string>{"forced_restart"});
    EXPECT_EQ(station_->mode()->first, raw(ctl::ProtectionMode::On));

    restart_station();
    EXPECT_EQ(station_->state(), raw(ctl::FilterState::Protected));
    auto off = ask("03");
    ASSERT_TRUE(off) << log_text();
    EXPECT_EQ(text(off->message), "PC wird neugestartet... (Rebooting).");
    ASSERT_TRUE(power_calls_reach(2));
    EXPECT_EQ(station_->mode()->first, raw(ctl::ProtectionMode::Off));

    restart_station();
    EXPECT_EQ(station_->state(), raw(ctl::FilterState::Passthrough));
    // Nothing protected: "03" does nothing and says nothing.
    send("03");
    EXPECT_TRUE(console.silent(1500));
    EXPECT_EQ(power_calls().size(), 2u);
}

TEST_F(ServiceE2E, CommitKeepsWhatWasWrittenWhileProtected) {
    ZV_REQUIRE_TOOLS("nbdfuse", "ntfs-3g", "fusermount3", "umount", "/dev/fuse");
    ASSERT_TRUE(ask("06", "C:"));
    ASSERT_TRUE(ask("02"));
    restart_station();
    ASSERT_EQ(station_->state(), raw(ctl::FilterState::Protected)) << station_->log_tail();

    const auto kept = zv::test::pattern(3u << 20, 7);
    {
        e2e::Mount mount(station_->nbd_socket(), tmp_.path() / "mount");
        std::string error;
        ASSERT_TRUE(mount.mount(false, &error)) << error;
        ASSERT_TRUE(zv::test::write_file(mount.root() / "behalten.bin", kept));
        fs::create_directories(mount.root() / "ordner");
        ASSERT_TRUE(zv::test::write_text(mount.root() / "ordner" / "notiz.txt", "bleibt\n"));
        ASSERT_TRUE(mount.unmount());
    }

    auto done = ask("09");
    ASSERT_TRUE(done) << log_text();
    EXPECT_EQ(text(done->message), "Änderungen wurden übernommen.");
    EXPECT_EQ(station_->state(), raw(ctl::FilterState::Passthrough));
    EXPECT_EQ(station_->mode()->first, raw(ctl::ProtectionMode::Off));

    restart_station();
    e2e::Mount mount(station_->nbd_socket(), tmp_.path() / "mount");
    std::string error;
    ASSERT_TRUE(mount.mount(true, &error)) << error;
    EXPECT_EQ(zv::test::read_file(mount.root() / "behalten.bin"), kept);
    EXPECT_EQ(zv::test::read_text(mount.root() / "ordner" / "notiz.txt"), "bleibt\n");
}

TEST_F(ServiceE2E, RestartWaitsForAnAnswerAndThenRepeats) {
    console.stop();
    send("00");
    EXPECT_TRUE(logged("answer to 127.0.0.1:50000 failed")) << log_text();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(power_calls().empty()) << "no console got the answer: no restart";

    ASSERT_TRUE(console.listen());
    auto first = ask("99");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->protection_state, 99);
    EXPECT_EQ(text(first->message), "PC wird neugestartet... (Rebooting).");
    ASSERT_TRUE(power_calls_reach(1));
    ASSERT_TRUE(ask("stoptimer"));
    ASSERT_TRUE(power_calls_reach(2));

    auto down = ask("01");
    ASSERT_TRUE(down);
    EXPECT_EQ(text(down->message), "PC fährt herunter... (Shutdown).");
    ASSERT_TRUE(power_calls_reach(3));
    EXPECT_EQ(power_calls(),
              (std::vector<std::string>{"forced_restart", "forced_restart", "poweroff"}));
    // The power commands were the only effect.
    EXPECT_EQ(station_->state(), raw(ctl::FilterState::Passthrough));
    EXPECT_EQ(station_->mode()->first, raw(ctl::ProtectionMode::Off));
    EXPECT_EQ(down->drive_list, "C:0;");
}

TEST_F(ServiceE2E, StopNoticeReachesTheLastConsole) {
    NoticeReceiver notices;
    ASSERT_TRUE(notices.ready());
    broadcast("sendconf", 21);
    ASSERT_TRUE(answer());
    stop_service();
    const auto datagram = notices.receive(5000);
    ASSERT_EQ(datagram.size(), TStatusRecord::kSize) << log_text();
    const auto s = decode_enciphered<TStatusRecord>(
        std::span<const std::uint8_t, TStatusRecord::kSize>(datagram.data(), TStatusRecord::kSize),
        kStatusRecordKey);
    EXPECT_EQ(s.protection_state, 99);
    EXPECT_EQ(s.session_id, 21u);
}

}  // namespace
}  // namespace zv::service::cmdtest
