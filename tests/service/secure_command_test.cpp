// The command server in secure mode: a station enrolled by a site's console takes sealed
// commands from it, answers them sealed, and drops everything else with one log line and
// no answer; in mixed mode the harmless legacy polls still work.
#include <filesystem>
#include <sstream>

#include "base/hex.h"
#include "cmdtool/cmdmain.h"
#include "secure/enrolment.h"
#include "secure/grant.h"
#include "secure/sealed_record.h"
#include "secure/trust.h"
#include "service/secure_station.h"
#include "stores/key_store.h"
#include "testing/files.h"
#include "testing/secure_site.h"
#include "tests/service/command_fixture.h"

namespace zv::service::cmdtest {
namespace {

using secure::KeyPair;
using secure::PublicKey;
using secure::RecordKind;

constexpr std::int64_t kStart = 1'800'000'000;

std::vector<std::uint8_t> to_vector(std::span<const std::uint8_t> b) {
    return {b.begin(), b.end()};
}

class SecureCommands : public CommandStation {
  public:
    void SetUp() override {
        CommandStation::SetUp();
        if (HasFailure()) return;
        broadcast.fill(0x42);
        trust.sites.push_back(site.public_key());
        grant = issue_grant(site, {.console = console_key.public_key(),
                                   .name = "Pult 1",
                                   .serial = 1,
                                   .not_after = kStart + 86400,
                                   .allowed = {}});
        reopen();
        ASSERT_TRUE(station);
        ASSERT_TRUE(station->set_mode(secure::Mode::mixed));
    }

    // The service as it starts: its state read from the folder again.
    void reopen() {
        server.set_secure(nullptr);
        station.reset();
        auto opened = SecureStation::open(folder(), "zorvik", log, [this] { return now; });
        ASSERT_TRUE(opened) << opened.error();
        station = std::move(*opened);
        server.set_secure(station.get());
    }
    std::filesystem::path folder() const { return SecureStation::folder_of(dir.path()); }

    // The console's half of enrolment: a legacy poll makes the station ask, the console
    // accepts what it asked with.
    void enrol() {
        const auto polled = request("sendconf", "nix", 31);
        ASSERT_TRUE(polled);
        const auto asked = console.frame(2000);
        ASSERT_TRUE(asked);
        const auto req = secure::read_enrolment_request(*asked);
        ASSERT_TRUE(req);
        EXPECT_EQ(req->station, station->public_key());
        const auto accept = secure::make_enrolment_accept(site, {.station = req->station,
                                                                 .signer = {},
                                                                 .version = 1,
                                                                 .sites = {},
                                                                 .broadcast = broadcast});
        server.on_console_datagram(accept, "127.0.0.1");
        ASSERT_FALSE(station->needs_enrolment());
    }

    std::vector<std::uint8_t> sealed(const std::string& word, const std::string& parameter = {},
                                     const KeyPair* from = nullptr,
                                     const std::vector<std::uint8_t>* with_grant = nullptr,
                                     std::optional<PublicKey> to = std::nullopt) {
        const KeyPair& sender = from ? *from : console_key;
        const PublicKey target = to.value_or(station->public_key());
        const auto record = console_record(word, utf8_to_ansi(parameter), 9).encode();
        counter = secure::next_counter(counter, 0);
        return secure::seal_record(sender, *secure::shared_key(sender, target),
                                   {.kind = RecordKind::command,
                                    .target = target,
                                    .counter = counter,
                                    .grant = with_grant ? *with_grant : grant,
                                    .payload = record});
    }

    // The sealed answer opened with the console's key.
    std::optional<TStatusRecord> sealed_answer(int timeout_ms = 1000) {
        const auto frame = console.frame(timeout_ms);
        if (!frame) return std::nullopt;
        return zv::test::sealed_status(*frame, console_key, station->public_key(), now);
    }

    std::size_t errors_with(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& line : log_lines.lines())
            if (line.rfind("ERROR", 0) == 0 && line.find(text) != std::string::npos) ++n;
        return n;
    }

    std::int64_t now = kStart;
    std::uint64_t counter = 0;
    KeyPair site = KeyPair::generate();
    KeyPair console_key = KeyPair::generate();
    secure::SharedKey broadcast{};
    secure::Trust trust;
    std::vector<std::uint8_t> grant;
    std::unique_ptr<SecureStation> station;
};

TEST_F(SecureCommands, MixedAnswersLegacyPollsAndRefusesLegacyCommands) {
    ASSERT_NO_FATAL_FAILURE(enrol());
    const auto refresh = request("99");
    ASSERT_TRUE(refresh);
    EXPECT_FALSE(request("98", "/bin/true"));
    EXPECT_EQ(errors_with("legacy command \"98\" in mixed mode"), 1u);
    EXPECT_FALSE(request("00"));
    EXPECT_TRUE(power.calls().empty());
    // The command-line tool's records change the station: secure only in mixed mode.
    command_line(TCmdLineRecord::kRestart, "", "");
    EXPECT_TRUE(power.calls().empty());
    EXPECT_EQ(errors_with("legacy command-line record in mixed mode"), 1u);
}

TEST_F(SecureCommands, SealedCommandsAreAnsweredSealedAndActedOn) {
    ASSERT_NO_FATAL_FAILURE(enrol());
    server.on_console_datagram(sealed("99"), "127.0.0.1");
    const auto answer = sealed_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->session_id, 31u);  // the round of the poll that enrolled it
    server.on_console_datagram(sealed("00"), "127.0.0.1");
    ASSERT_TRUE(sealed_answer());
    EXPECT_EQ(power.calls(), std::vector<PowerAction>{PowerAction::ForcedRestart});
    // Over TCP the frame's length tells the sealed record from a legacy one.
    const auto frame = sealed("99");
    server.on_console_frame(frame, "127.0.0.1");
    EXPECT_TRUE(sealed_answer());
}

// The update run answers several times, after the request: each answer is sealed to the
// console that asked, none goes out legacy.
TEST_F(SecureCommands, EveryLaterAnswerOfASealedUpdateRunIsSealed) {
    ASSERT_NO_FATAL_FAILURE(enrol());
    ASSERT_TRUE(station->set_mode(secure::Mode::secure));
    const std::vector<std::string> said = {"Starte...", "Suche nach Updates...",
                                           "Keine Updates gefunden."};
    ctx.maintenance.run_updates = [&](const std::function<void(const std::string&)>* answer) {
        ASSERT_NE(answer, nullptr);
        for (const auto& m : said) (*answer)(m);
    };
    server.on_console_datagram(sealed("20"), "127.0.0.1");
    for (const auto& m : said) {
        const auto a = sealed_answer();
        ASSERT_TRUE(a) << m;
        EXPECT_EQ(ansi_to_utf8(a->message), m);
    }
    EXPECT_TRUE(console.silent(200));
    // The next legacy poll gets no answer sealed to that console, nor any at all.
    EXPECT_FALSE(request("99"));
}

TEST_F(SecureCommands, TheConsoleSwitchesAnEnrolledStationToSecureOnlySealed) {
    ASSERT_NO_FATAL_FAILURE(enrol());
    EXPECT_FALSE(request("securemode", "secure"));
    EXPECT_EQ(station->mode(), secure::Mode::mixed);
    server.on_console_datagram(sealed("securemode", "secure"), "127.0.0.1");
    ASSERT_TRUE(sealed_answer());
    EXPECT_EQ(station->mode(), secure::Mode::secure);
    reopen();
    EXPECT_EQ(station->mode(), secure::Mode::secure);
    // Now even the legacy poll goes unanswered.
    EXPECT_FALSE(request("sendconf", "nix", 44));
    EXPECT_EQ(errors_with("legacy command \"sendconf\" in secure mode"), 1u);
}

TEST_F(SecureCommands, InSecureModeEveryFaultyRecordIsDroppedWithALineAndNoAnswer) {
    ASSERT_NO_FATAL_FAILURE(enrol());
    ASSERT_TRUE(station->set_mode(secure::Mode::secure));
    const KeyPair stranger_site = KeyPair::generate();
    const KeyPair other_station = KeyPair::generate();
    const auto foreign_grant = issue_grant(stranger_site, {.console = console_key.public_key(),
                                                           .name = "x",
                                                           .serial = 2,
                                                           .not_after = kStart + 86400,
                                                           .allowed = {}});
    const auto expired_grant = issue_grant(site, {.console = console_key.public_key(),
                                                  .name = "x",
                                                  .serial = 3,
                                                  .not_after = kStart - 1,
                                                  .allowed = {}});
    const auto revoked_grant = issue_grant(site, {.console = console_key.public_key(),
                                                  .name = "x",
                                                  .serial = 4,
                                                  .not_after = kStart + 86400,
                                                  .allowed = {}});
    const auto revoke = secure::issue_trust_update(
        site, {.version = 2, .signer = {}, .sites = {{site.public_key(), 0}}, .revoked = {4}});
    server.on_console_datagram(revoke, "127.0.0.1");
    ASSERT_EQ(station->trust().revoked, std::set<std::uint64_t>{4});

    // A command taken once, to be replayed below.
    const auto recorded = sealed("00");
    server.on_console_datagram(recorded, "127.0.0.1");
    ASSERT_TRUE(sealed_answer());
    ASSERT_EQ(power.calls().size(), 1u);
    auto flipped = sealed("00");
    flipped[flipped.size() / 2] ^= 0x01;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> wire;
        const char* logged;
        bool restart_first = false;
    };
    const std::vector<Case> cases = {
        {"legacy record", to_vector(wire(console_record("00"))),
         "legacy command \"00\" in secure mode"},
        {"replay", recorded, "replayed or stale sealed record"},
        {"replay after a restart", recorded, "replayed or stale sealed record", true},
        {"grant of a site not trusted", sealed("00", {}, nullptr, &foreign_grant),
         "console grant of an unknown site"},
        {"expired grant", sealed("00", {}, nullptr, &expired_grant), "expired console grant"},
        {"revoked grant", sealed("00", {}, nullptr, &revoked_grant), "revoked console grant"},
        {"for another station", sealed("00", {}, nullptr, nullptr, other_station.public_key()),
         "sealed record for another target"},
        {"one byte flipped", flipped, "dropped, "},
    };
    for (const Case& c : cases) {
        if (c.restart_first) reopen();
        now += 11;  // past the log's rate limit: each drop gets its line
        const std::size_t before = errors_with(c.logged);
        server.on_console_datagram(c.wire, "127.0.0.1");
        EXPECT_EQ(errors_with(c.logged), before + 1) << c.what;
        EXPECT_TRUE(console.silent(200)) << c.what;
        EXPECT_EQ(power.calls().size(), 1u) << c.what;
    }
}

TEST_F(SecureCommands, DropsOfOneReasonAreLoggedOnceInTenSeconds) {
    ASSERT_NO_FATAL_FAILURE(enrol());
    ASSERT_TRUE(station->set_mode(secure::Mode::secure));
    for (int i = 0; i < 5; ++i) server.on_console_datagram(wire(console_record("00")), "127.0.0.1");
    EXPECT_EQ(errors_with("in secure mode"), 1u);
    now += 10;
    server.on_console_datagram(wire(console_record("00")), "127.0.0.1");
    EXPECT_EQ(errors_with("(4 more since the last line)"), 1u);
    EXPECT_TRUE(power.calls().empty());
}

TEST_F(SecureCommands, AnAcceptIsTakenOnlyWhileAskedAndItsKeyPersists) {
    const auto unasked = secure::make_enrolment_accept(site, {.station = station->public_key(),
                                                              .signer = {},
                                                              .version = 1,
                                                              .sites = {},
                                                              .broadcast = broadcast});
    server.on_console_datagram(unasked, "127.0.0.1");
    EXPECT_TRUE(station->needs_enrolment());
    EXPECT_EQ(errors_with("enrolment accept the station did not ask for"), 1u);
    const PublicKey before = station->public_key();
    ASSERT_NO_FATAL_FAILURE(enrol());
    reopen();
    EXPECT_EQ(station->public_key(), before);
    EXPECT_FALSE(station->needs_enrolment());
    EXPECT_EQ(station->trust().broadcast, broadcast);
    // Enrolled, it takes a broadcast sealed under the site's key.
    const auto record = console_record("99", {}, 9).encode();
    const auto to_all = secure::seal_record(console_key, broadcast,
                                            {.kind = RecordKind::command,
                                             .target = secure::kBroadcast,
                                             .counter = secure::next_counter(counter, 0),
                                             .grant = grant,
                                             .payload = record});
    server.on_console_datagram(to_all, "127.0.0.1");
    EXPECT_TRUE(sealed_answer());
}

// zvcmd's records reach the command server as its datagrams would.
class ToServer final : public cmdtool::DatagramSender {
  public:
    explicit ToServer(CommandServer& s) : server(s) {}
    bool send(const std::string&, std::span<const std::uint8_t> datagram) override {
        server.on_command_line_datagram(datagram);
        return true;
    }
    CommandServer& server;
};

// zvcmd with its key and grant (files as an administrator makes them: `zvcmd --key FILE
// --show-key`, then `zvcons-cli grant` on the site's console): sealed to the station's key
// or under the site's broadcast key it restarts the station; without them, or with a grant
// that does not allow the code, a station in secure mode drops the record with a line.
TEST_F(SecureCommands, ZvcmdWithItsKeyRestartsAndItsLegacyRecordsAreDropped) {
    // The site console's broadcast key file, handed to zvcmd; the station learns the key
    // at enrolment.
    const auto broadcast_file = dir.path() / "zvcmd" / "broadcast.key";
    std::filesystem::create_directories(broadcast_file.parent_path());
    const auto site_broadcast = stores::load_or_make_key(broadcast_file, "zorvik");
    ASSERT_TRUE(site_broadcast) << site_broadcast.error();
    std::copy_n(site_broadcast->secret().begin(), broadcast.size(), broadcast.begin());
    ASSERT_NO_FATAL_FAILURE(enrol());
    ASSERT_TRUE(station->set_mode(secure::Mode::secure));
    const auto key_file = dir.path() / "zvcmd" / "zvcmd.key";
    const auto own = stores::load_or_make_key(key_file, "zorvik");
    ASSERT_TRUE(own) << own.error();
    const auto grant_file = [&](const char* name, std::vector<std::string> allowed) {
        const auto g = issue_grant(site, {.console = own->public_key(),
                                          .name = "zvcmd",
                                          .serial = 7,
                                          .not_after = kStart + 86400,
                                          .allowed = std::move(allowed)});
        const auto file = dir.path() / "zvcmd" / name;
        EXPECT_TRUE(zv::test::write_text(file, hex_bytes_text(g) + "\n"));
        return file.string();
    };
    const std::string restart_only = grant_file("restart.grant", {"0"});
    const std::string usb_only = grant_file("usb.grant", {"4"});
    const std::string station_key = secure::public_key_text(station->public_key());

    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* logged;  // nullptr: the station restarts
    };
    const Case cases[] = {
        {"sealed to the station",
         {"--key", key_file.string(), "--grant", restart_only, "--station-key", station_key},
         nullptr},
        {"under the broadcast key",
         {"--key", key_file.string(), "--grant", restart_only, "--broadcast-key",
          broadcast_file.string()},
         nullptr},
        {"legacy record", {}, "legacy command-line record in secure mode"},
        {"code the grant does not allow",
         {"--key", key_file.string(), "--grant", usb_only, "--station-key", station_key},
         "command-line code 0 not allowed to console zvcmd"},
        {"for another station",
         {"--key", key_file.string(), "--grant", restart_only, "--station-key",
          secure::public_key_text(KeyPair::generate().public_key())},
         "sealed record for another target"},
    };
    std::size_t restarts = 0;
    for (const Case& c : cases) {
        now += 11;
        std::vector<std::string> args = c.options;
        auto options = cmdtool::take_key_args(args);
        ASSERT_TRUE(options) << c.what;
        auto keys = cmdtool::load_sealing_keys(*options);
        ASSERT_TRUE(keys) << c.what << ": " << keys.error();
        cmdtool::Tzvcmd tool({}, std::make_unique<ToServer>(server), std::move(*keys));
        std::ostringstream out;
        const std::size_t before = c.logged ? errors_with(c.logged) : 0;
        tool.run({"REBOOT", "\\\\127.0.0.1", "PW:x", "NOCRYPT"}, out);
        EXPECT_EQ(out.str(), "Befehl [REBOOT] fuer 127.0.0.1 ausgefuehrt\n") << c.what;
        if (c.logged) {
            EXPECT_EQ(errors_with(c.logged), before + 1) << c.what;
        } else {
            ++restarts;
        }
        EXPECT_EQ(power.calls().size(), restarts) << c.what;
    }
    EXPECT_EQ(power.calls(), std::vector<PowerAction>(2, PowerAction::ForcedRestart));
}

}  // namespace
}  // namespace zv::service::cmdtest
