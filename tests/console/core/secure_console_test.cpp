// Secure mode on the console over real sockets in a network namespace of the test's own:
// commands sealed to enrolled stations and legacy records to the others, the poll sealed
// under the site's broadcast key, and a table of answers judged by who signed them.
#include <sys/stat.h>

#include "common/command_words.h"
#include "console/presenters/remote_files.h"
#include "secure/enrolment.h"
#include "secure/sealed_record.h"
#include "secure/trust.h"
#include "testing/files.h"
#include "tests/console/console_fixture.h"
#include "transfer/sealed_files.h"

namespace zv::console::test {
namespace {

secure::KeyPair seeded(std::uint8_t n) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(n);
    return *secure::KeyPair::from_seed(seed);
}

class SecureConsoleTest : public ConsoleTest {
  protected:
    bool needs_network() const override { return true; }
    void SetUp() override {
        ConsoleTest::SetUp();
        if (IsSkipped()) return;
        settings.debug = [this](const std::string& line) {
            std::lock_guard g(lines_lock);
            lines.push_back(line);
        };
        make_console();
        open_and_show();
        ASSERT_TRUE(console->open_keys(true));
        ASSERT_TRUE(console->keys()->holds_site());
    }
    std::int64_t now() const {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    // A station known by a legacy answer, then enrolled with `key` in `mode`.
    void enrol(const std::string& address, const std::string& name, const secure::KeyPair& key,
               secure::Mode mode) {
        ASSERT_TRUE(send_tcp_from(address, kConsolePort, status_frame(pc(name))));
        ASSERT_TRUE(zv::test::wait_until([&] { return console->find_station(name) >= 0; }, 3s));
        ASSERT_TRUE(console->set_station_secure(name, key.public_key(), mode));
    }
    // What `station` sends back: its status sealed to the console key.
    std::vector<std::uint8_t> sealed_answer(const secure::KeyPair& station, TStatusRecord r,
                                            std::uint64_t counter) {
        const auto& console_key = console->keys()->console().public_key();
        const auto shared = secure::shared_key(station, console_key);
        const auto plain = r.encode();
        const auto wire = secure::seal_record(station, *shared,
                                              {.kind = secure::RecordKind::status,
                                               .target = console_key,
                                               .counter = counter,
                                               .grant = {},
                                               .payload = plain});
        return encode_frame(wire);
    }
    // Opens what a station received, as the station would.
    std::optional<secure::OpenedRecord> open_as(const secure::KeyPair& station,
                                                const std::vector<std::uint8_t>& wire,
                                                bool broadcast = false) {
        const auto trust = console->keys()->trust(now());
        auto opened = secure::open_record(
            wire, {.self = station,
                   .trust = trust,
                   .broadcast = broadcast ? console->keys()->broadcast() : std::nullopt,
                   .now = now(),
                   .replay = nullptr});
        if (!opened) return std::nullopt;
        return std::move(*opened);
    }
    std::size_t lines_with(const std::string& part) {
        std::lock_guard g(lines_lock);
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](auto& l) {
            return l.find(part) != std::string::npos;
        }));
    }

    std::mutex lines_lock;
    std::vector<std::string> lines;
};

TEST_F(SecureConsoleTest, CommandsAreSealedToEnrolledStationsAndLegacyToTheOthers) {
    UdpPeer legacy("127.0.0.2", kCommandPort), mixed("127.0.0.3", kCommandPort),
        strict("127.0.0.4", kCommandPort);
    ASSERT_TRUE(legacy.bound() && mixed.bound() && strict.bound());
    const auto mixed_key = seeded(3), strict_key = seeded(4);
    ASSERT_TRUE(send_tcp_from("127.0.0.2", kConsolePort, status_frame(pc("alt"))));
    enrol("127.0.0.3", "gemischt", mixed_key, secure::Mode::mixed);
    enrol("127.0.0.4", "sicher", strict_key, secure::Mode::secure);
    ASSERT_TRUE(zv::test::wait_until([&] { return console->find_station("alt") >= 0; }, 3s));

    ASSERT_TRUE(console->send_command("00", "", Target::Selection, {"alt", "gemischt", "sicher"}));
    auto plain = legacy.command();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->command, "00");
    for (auto [peer, key] : {std::pair{&mixed, &mixed_key}, std::pair{&strict, &strict_key}}) {
        const auto wire = peer->receive();
        ASSERT_TRUE(secure::looks_sealed(wire));
        const auto opened = open_as(*key, wire);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->kind, secure::RecordKind::command);
        EXPECT_EQ(opened->target, key->public_key());
        ASSERT_EQ(opened->payload.size(), TCmdRecord::kSize);
        const auto cmd = TCmdRecord::decode(std::span<const std::uint8_t, TCmdRecord::kSize>(
            opened->payload.data(), TCmdRecord::kSize));
        EXPECT_EQ(cmd.command, "00");
        EXPECT_EQ(cmd.reply_address, "127.0.0.1");
        EXPECT_EQ(cmd.session_id, console->session_id());
        // Bound to its target: the other station cannot open it.
        EXPECT_FALSE(open_as(key == &mixed_key ? strict_key : mixed_key, wire));
    }
    // Each record has a counter of its own: a station's replay window takes both.
    EXPECT_EQ(console->sealed_sent(), 2u);
}

TEST_F(SecureConsoleTest, ThePollGoesOutPlainAndSealedUnderTheBroadcastKey) {
    UdpPeer all("127.255.255.255", kCommandPort);
    ASSERT_TRUE(all.bound());
    const auto key = seeded(5);
    enrol("127.0.0.5", "sicher", key, secure::Mode::secure);
    console->broadcast_status();
    const auto legacy = all.receive();
    ASSERT_EQ(legacy.size(), TCmdRecord::kSize);
    const auto sealed = all.receive();
    ASSERT_TRUE(secure::looks_sealed(sealed));
    const auto opened = open_as(key, sealed, true);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->target, secure::kBroadcast);
    const auto cmd = TCmdRecord::decode(std::span<const std::uint8_t, TCmdRecord::kSize>(
        opened->payload.data(), TCmdRecord::kSize));
    EXPECT_EQ(cmd.command, "sendconf");
    EXPECT_EQ(cmd.session_id, console->session_id());
    // Without a broadcast key a station without the site's key cannot read it.
    EXPECT_FALSE(open_as(key, sealed, false));
}

TEST_F(SecureConsoleTest, AnswersAreTakenOnlyFromTheKeyOfAKnownStation) {
    const auto station = seeded(6), stranger = seeded(7);
    enrol("127.0.0.6", "sicher", station, secure::Mode::secure);
    ASSERT_TRUE(send_tcp_from("127.0.0.7", kConsolePort, status_frame(pc("alt"))));
    ASSERT_TRUE(zv::test::wait_until([&] { return console->find_station("alt") >= 0; }, 3s));

    auto answer = [&](const std::string& name, const std::string& message) {
        auto r = pc(name);
        r.message = message;
        return r;
    };
    auto flipped = sealed_answer(station, answer("sicher", "kippe"), 50);
    flipped[flipped.size() / 2] ^= 0x01;
    const auto first = sealed_answer(station, answer("falscher-name", "eins"), 10);
    struct Case {
        const char* what;
        std::string from;
        std::vector<std::uint8_t> frame;
        std::string station;  // whose row shows `message` when taken
        std::string message;
        const char* dropped;  // the debug line's reason, when dropped
    };
    const Case cases[] = {
        {"sealed by the known station, its name taken from its key", "127.0.0.6", first, "sicher",
         "eins", nullptr},
        {"the same again (a replay)", "127.0.0.6", first, "sicher", "eins-replay",
         "replayed sealed answer"},
        {"sealed by an unknown key", "127.0.0.8",
         sealed_answer(stranger, answer("sicher", "fremd"), 11), "sicher", "fremd",
         "signed by an unknown key"},
        {"one byte flipped", "127.0.0.6", flipped, "sicher", "kippe", "dropped: "},
        {"plain answer naming the station in secure mode", "127.0.0.9",
         status_frame(answer("sicher", "plain")), "sicher", "plain",
         "plain answer for a station in secure mode"},
        {"plain answer of a legacy station", "127.0.0.7", status_frame(answer("alt", "neu")), "alt",
         "neu", nullptr},
        {"a later sealed answer", "127.0.0.6", sealed_answer(station, answer("sicher", "zwei"), 12),
         "sicher", "zwei", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = lines.size();
        ASSERT_TRUE(send_tcp_from(c.from, kConsolePort, c.frame));
        if (c.dropped) {
            ASSERT_TRUE(zv::test::wait_until(
                [&] { return lines_with(c.dropped) > 0 && lines.size() > before; }, 3s));
            EXPECT_NE(console->station(c.station)->record.message, c.message);
        } else {
            ASSERT_TRUE(zv::test::wait_until(
                [&] { return console->station(c.station)->record.message == c.message; }, 3s));
        }
    }
    // A sealed answer counts as authenticated and comes from where it connected.
    const auto shown = console->station("sicher");
    EXPECT_TRUE(shown->record.authenticated);
    EXPECT_EQ(shown->record.station_address, "127.0.0.6");
    EXPECT_EQ(console->find_station("falscher-name"), -1);
}

TEST_F(SecureConsoleTest, DropLinesAreRateLimitedPerReason) {
    const auto stranger = seeded(8);
    for (std::uint64_t i = 0; i < 5; ++i)
        ASSERT_TRUE(
            send_tcp_from("127.0.0.8", kConsolePort, sealed_answer(stranger, pc("x"), 100 + i)));
    ASSERT_TRUE(zv::test::wait_until([&] { return lines_with("unknown key") > 0; }, 3s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(lines_with("unknown key"), 1u);
}

TEST_F(SecureConsoleTest, KeysAndModesSurviveInTheDatabase) {
    const auto key = seeded(9);
    enrol("127.0.0.9", "sicher", key, secure::Mode::secure);
    console->close();
    make_console();
    dialogs.answer(gui::Answer::yes);
    ASSERT_TRUE(database->open());
    console->load_station_table();
    const auto e = console->station("sicher");
    ASSERT_TRUE(e && e->key);
    EXPECT_EQ(*e->key, key.public_key());
    EXPECT_EQ(e->mode, secure::Mode::secure);
    EXPECT_EQ(e->fingerprint(), secure::fingerprint(key.public_key()));
}

TEST_F(SecureConsoleTest, EnrolmentAcceptModeAndTrustReachTheStation) {
    UdpPeer peer("127.0.0.10", kCommandPort);
    ASSERT_TRUE(peer.bound());
    const auto station = seeded(10);
    const auto request = secure::make_enrolment_request(
        station, {station.public_key(), "neu", "02:00:00:00:00:0a", "10.9.9.9"});
    auto forged = request;
    forged[10] ^= 1;
    ASSERT_TRUE(send_tcp_from("127.0.0.11", kConsolePort, encode_frame(forged)));
    ASSERT_TRUE(zv::test::wait_until([&] { return lines_with("enrolment request") > 0; }, 3s));
    ASSERT_TRUE(send_tcp_from("127.0.0.10", kConsolePort, encode_frame(request)));
    ASSERT_TRUE(zv::test::wait_until([&] { return console->pending().size() == 1; }, 3s));
    const auto p = console->pending().front();
    EXPECT_EQ(p.computer_name, "neu");
    EXPECT_EQ(p.address, "127.0.0.10");  // where it asked from, not what it claims
    EXPECT_EQ(p.fingerprint, secure::fingerprint(station.public_key()));

    EXPECT_FALSE(console->accept("niemand"));
    ASSERT_TRUE(console->accept("neu"));
    EXPECT_TRUE(console->pending().empty());
    const auto accept = secure::read_enrolment_accept(peer.receive(), station);
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->broadcast, *console->keys()->broadcast());
    EXPECT_EQ(accept->sites, console->keys()->trust(now()).sites);
    const auto e = console->station("neu");
    ASSERT_TRUE(e && e->key);
    EXPECT_EQ(e->mode, secure::Mode::mixed);
    EXPECT_EQ(e->record.station_address, "127.0.0.10");

    // Moving it to secure: a sealed "securemode" with the mode as its parameter.
    ASSERT_TRUE(console->move_to_mode({"neu"}, secure::Mode::secure));
    const auto opened = open_as(station, peer.receive());
    ASSERT_TRUE(opened);
    const auto cmd = TCmdRecord::decode(std::span<const std::uint8_t, TCmdRecord::kSize>(
        opened->payload.data(), TCmdRecord::kSize));
    EXPECT_EQ(cmd.command, command::kSecureMode);
    EXPECT_EQ(cmd.parameter, "secure");
    EXPECT_EQ(console->station("neu")->mode, secure::Mode::secure);
    EXPECT_FALSE(console->move_to_mode({"neu"}, secure::Mode::legacy));

    // A revocation reaches it as a trust update it takes over what the accept gave it.
    auto other = console->keys()->issue(seeded(11).public_key(), "anna", 5, {}, now());
    const auto serial = secure::parse_grant(*other)->serial;
    ASSERT_TRUE(console->keys()->revoke(serial));
    EXPECT_EQ(console->push_trust(), 1u);
    secure::StationTrust held;
    held.version = accept->version;
    for (const auto& k : accept->sites) held.sites.push_back({k, 0});
    held.broadcast = accept->broadcast;
    const auto updated = secure::apply_trust_update(held, peer.receive(), now());
    ASSERT_TRUE(updated);
    EXPECT_TRUE(updated->revoked.count(serial));
    EXPECT_EQ(secure::read_grant(*other, updated->at(now()), now()).error(),
              secure::GrantError::revoked);

    // A rotation: the update, signed by the key the station knows, brings the new one too.
    ASSERT_TRUE(console->keys()->rotate_site(now(), kRotationOverlapDays));
    EXPECT_EQ(console->push_trust(), 1u);
    const auto rotated = secure::apply_trust_update(*updated, peer.receive(), now());
    ASSERT_TRUE(rotated);
    EXPECT_TRUE(rotated->trusts(console->keys()->site()->public_key(), now()));
    EXPECT_TRUE(secure::read_grant(console->keys()->grant(), rotated->at(now()), now()));
}

// The window's file client: a station whose key the table holds gets the sealed channel
// (and never FTP, even when the channel fails); a station without a key gets FTP.
TEST_F(SecureConsoleTest, FilesMoveOverTheSealedChannelToStationsWhoseKeyTheConsoleKnows) {
    using namespace std::chrono_literals;
    const auto key = seeded(6);
    enrol("127.0.0.6", "gemischt", key, secure::Mode::mixed);
    ASSERT_TRUE(send_tcp_from("127.0.0.7", kConsolePort, status_frame(pc("alt"))));
    ASSERT_TRUE(wait_for_station("alt"));
    const auto root = tmp.path() / "station";
    std::filesystem::create_directories(root);
    ASSERT_TRUE(zv::test::write_text(root / "zvsrvdbg.log", "Zeile 1\n"));
    const secure::Trust trust = console->keys()->trust(now());
    auto server = platform::SealedFileServer::open(
        {.bind_address = "127.0.0.6", .port = platform::kSealedFilePort, .root = root},
        [&] {
            return std::optional(platform::StationKeys{key, trust});
        },
        [](std::string_view) {});
    ASSERT_TRUE(server) << server.error();

    platform::FtpSettings ftp = station_ftp_settings();
    ftp.connect_timeout = 2s;
    const auto files = console_file_client(*console, {.connect_timeout = 2s}, ftp);
    ASSERT_TRUE(files->connect("127.0.0.6"));
    const auto log = files->download("zvsrvdbg.log", {});
    ASSERT_TRUE(log) << log.error().text();
    EXPECT_EQ(std::string(log->begin(), log->end()), "Zeile 1\n");
    ASSERT_TRUE(files->make_directory("/tmp"));
    const std::vector<std::uint8_t> jobs = {1, 2, 3};
    ASSERT_TRUE(files->upload("/tmp/zvcons.jobs", jobs, {}));
    files->disconnect();
    EXPECT_EQ(zv::test::read_text(root / "tmp" / "zvcons.jobs"), "\x01\x02\x03");
    EXPECT_TRUE(std::filesystem::exists(root / "tmp" / "zvcons.jobs.zvseal"));

    // The station without a key: the FTP endpoint, where nobody listens here.
    const auto plain = files->connect("127.0.0.7");
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().class_name.rfind("Ftp", 0), 0u) << plain.error().text();
    // The keyed station's channel closed: refused, never FTP instead.
    (*server)->close();
    const auto closed = files->connect("127.0.0.6");
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().class_name, "SecureConnectError") << closed.error().text();
}

}  // namespace
}  // namespace zv::console::test
