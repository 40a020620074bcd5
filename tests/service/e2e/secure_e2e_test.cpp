// Secure mode in the real nltzvsrv: the installer's site key in ROOT/secure/site, enrolment on
// the first poll, then ROOT/secure/mode set to secure. Sealed commands are answered sealed,
// legacy ones dropped with their line, and a recorded sealed datagram stays dead after the
// station restarts.
#include <chrono>

#include "secure/enrolment.h"
#include "secure/grant.h"
#include "secure/replay_window.h"
#include "secure/sealed_record.h"
#include "secure/trust.h"
#include "testing/secure_site.h"
#include "tests/service/e2e/command_e2e_station.h"

namespace zv::service::cmdtest {
namespace {

using secure::KeyPair;

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class SecureServiceE2E : public ServiceE2E {
  protected:
    fs::path folder() const { return paths_.root / "secure"; }

    // The administrator's steps on the station: the site key as the installer leaves it,
    // and the mode.
    void configure(const std::string& mode, bool with_site) {
        stop_service();
        fs::create_directories(folder());
        if (with_site) {
            ASSERT_TRUE(zv::test::write_text(folder() / "site",
                                             secure::site_key_text(site.public_key()) + "\n"));
        }
        ASSERT_TRUE(zv::test::write_text(folder() / "mode", mode + "\n"));
        start_service();
    }

    // The station asks on the console's legacy poll (mixed); the site accepts that key.
    void enrol() {
        broadcast("sendconf", 21);
        ASSERT_TRUE(answer()) << log_text();
        const auto asked = console.frame(10000);
        ASSERT_TRUE(asked) << log_text();
        const auto request = secure::read_enrolment_request(*asked);
        ASSERT_TRUE(request);
        station_key = request->station;
        secure::SharedKey to_all{};
        to_all.fill(0x5a);
        const auto accept = secure::make_enrolment_accept(
            site,
            {.station = station_key, .signer = {}, .version = 1, .sites = {}, .broadcast = to_all});
        ASSERT_TRUE(send_datagram("127.0.0.1", kCommandPort, accept));
        ASSERT_TRUE(logged("enrolled with site key " + secure::fingerprint(site.public_key())))
            << log_text();
        EXPECT_EQ(log_text().find("trusted on first use"), std::string::npos)
            << "the installer's key was pinned";
    }

    std::vector<std::uint8_t> sealed(const std::string& word, std::uint32_t session) {
        const auto record = console_record(word, {}, session).encode();
        counter = secure::next_counter(counter, static_cast<std::uint64_t>(unix_now()) * 1000);
        return secure::seal_record(console_key, *secure::shared_key(console_key, station_key),
                                   {.kind = secure::RecordKind::command,
                                    .target = station_key,
                                    .counter = counter,
                                    .grant = grant,
                                    .payload = record});
    }

    // The next frame on TCP 50000, opened as the console: a status sealed by the station.
    std::optional<TStatusRecord> sealed_answer(int timeout_ms = 10000) {
        const auto frame = console.frame(timeout_ms);
        if (!frame) return std::nullopt;
        return zv::test::sealed_status(*frame, console_key, station_key, unix_now());
    }

    std::size_t count_of(const std::string& part) const {
        const std::string all = log_text();
        std::size_t n = 0;
        for (auto at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
        return n;
    }

    KeyPair site = KeyPair::generate();
    KeyPair console_key = KeyPair::generate();
    std::vector<std::uint8_t> grant = issue_grant(site, {.console = console_key.public_key(),
                                                         .name = "Pult 1",
                                                         .serial = 1,
                                                         .not_after = unix_now() + 86400,
                                                         .allowed = {}});
    secure::PublicKey station_key{};
    std::uint64_t counter = 0;
};

TEST_F(SecureServiceE2E, SealedAnsweredSealedLegacyDroppedReplayDeadAfterRestart) {
    ASSERT_NO_FATAL_FAILURE(configure("mixed", true));
    ASSERT_NO_FATAL_FAILURE(enrol());
    // What the administrator sees on the station is the key that asked.
    std::string shown;
    ASSERT_EQ(zv::test::run({ZV_ZVCTL_PATH, "--root", paths_.root.string(), "secure"}, &shown), 0);
    EXPECT_NE(shown.find("Stationsschlüssel: " + secure::fingerprint(station_key)),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Angemeldet: ja"), std::string::npos) << shown;

    ASSERT_NO_FATAL_FAILURE(configure("secure", false));
    ASSERT_TRUE(logged("secure mode: secure, station key " + secure::fingerprint(station_key)))
        << log_text();

    const auto recorded = sealed("99", 22);
    ASSERT_TRUE(send_datagram("127.0.0.1", kCommandPort, recorded));
    const auto status = sealed_answer();
    ASSERT_TRUE(status) << log_text();
    EXPECT_EQ(status->drive_list, "C:0;");

    // A legacy "98" would open a program: dropped, logged, unanswered, nothing run.
    const fs::path opened = paths_.root / "opened";
    send("98", "/usr/bin/touch " + opened.string());
    EXPECT_TRUE(console.silent(1500));
    EXPECT_TRUE(logged("dropped, legacy command \"98\" in secure mode")) << log_text();
    EXPECT_FALSE(fs::exists(opened));

    // The whole station restarts (volume and service); the recorded datagram stays dead.
    restart_station();
    ASSERT_TRUE(send_datagram("127.0.0.1", kCommandPort, recorded));
    EXPECT_TRUE(console.silent(1500));
    EXPECT_TRUE(logged("UDP 50001: dropped, replayed or stale sealed record")) << log_text();
    EXPECT_EQ(count_of("replayed or stale sealed record"), 1u);
    // A fresh one from the same console still goes through.
    ASSERT_TRUE(send_datagram("127.0.0.1", kCommandPort, sealed("99", 23)));
    EXPECT_TRUE(sealed_answer()) << log_text();
    EXPECT_TRUE(power_calls().empty());
}

}  // namespace
}  // namespace zv::service::cmdtest
