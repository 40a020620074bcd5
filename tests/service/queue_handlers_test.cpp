// The service's queue handlers, called as the transport calls them: exact bytes out, the
// effects on the volumes and the power facility, refusals of short records and of senders
// that are no local administrators.
#include "service/queue_handlers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <thread>

#include "common/md5.h"
#include "control/ufunc.h"
#include "service_station.h"

namespace zv::service {
namespace {

using test_support::ServiceStation;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

const platform::PeerCredentials kRoot{100, 0, 0};
const platform::PeerCredentials kNobody{200, 65534, 65534};

Bytes text(std::string_view t, bool zero = true) {
    Bytes b(t.begin(), t.end());
    if (zero) b.push_back(0);
    return b;
}
template <std::size_t N>
Bytes bytes(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

class ServiceQueuesTest : public ::testing::Test {
  protected:
    ServiceQueuesTest() {
        station.ctx->send_queue = [this](std::string_view queue, std::span<const std::uint8_t> m) {
            sent.push_back({std::string(queue), Bytes(m.begin(), m.end())});
        };
        station.ctx->maintenance.reload_jobs = [this] { ++reloads; };
        queues = std::make_unique<ServiceQueues>(
            *station.ctx,
            [this](std::string_view queue, std::span<const std::uint8_t> m,
                   std::size_t answer_size) -> std::optional<Bytes> {
                sent.push_back({std::string(queue), Bytes(m.begin(), m.end())});
                EXPECT_EQ(answer_size, 1u);
                auto it = answers.find(std::string(queue));
                if (it == answers.end()) return std::nullopt;  // nobody serves it
                return it->second;
            },
            [](const platform::PeerCredentials& peer) { return peer.uid == 0; });
    }

    struct Sent {
        std::string queue;
        Bytes message;
    };

    ServiceStation station;
    std::vector<Sent> sent;
    std::map<std::string, Bytes> answers;
    int reloads = 0;
    std::unique_ptr<ServiceQueues> queues;
};

TEST_F(ServiceQueuesTest, TrayRequestSendsOneRecordWhateverItCarries) {
    ServiceStation::set(station.d, ctl::FilterState::Passthrough, ctl::ProtectionMode::Off);
    for (const Bytes& message : {text("zvk"), Bytes{}, Bytes(9000, 0xFF)}) {
        sent.clear();
        EXPECT_TRUE(queues->on_tray_request(message, kNobody).empty());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].queue, "statq2");
        ASSERT_EQ(sent[0].message.size(), 7952u);
        const auto r = TrayStatusRecord::decode(sent[0].message);
        EXPECT_EQ(r->driver_version, station.driver->DriverVersionText());
        EXPECT_NE(r->driver_version, "Nix wissen");
        EXPECT_EQ(r->overall_status, "Aktiviert");
        EXPECT_EQ(r->drive_slots[0], "C: Aktiviert");
        EXPECT_EQ(r->drive_slots[1], "D: Deaktiviert");
        EXPECT_EQ(r->drive_slots[2], "");
        EXPECT_EQ(sent[0].message[7936], 2);
    }

    // C: goes away and D: is unprotected: one slot filled, the second keeps its old text.
    station.c.stop();
    std::filesystem::remove(*station.paths.volume_socket('C'));
    sent.clear();
    queues->on_tray_request(text("zvk"), kRoot);
    ASSERT_EQ(sent.size(), 1u);
    const auto r = TrayStatusRecord::decode(sent[0].message);
    EXPECT_EQ(r->driver_version, "Nix wissen");
    EXPECT_EQ(r->overall_status, "Deaktiviert");
    EXPECT_EQ(r->drive_count, 1);
    EXPECT_EQ(r->drive_slots[0], "D: Deaktiviert");
    EXPECT_EQ(r->drive_slots[1], "D: Deaktiviert");
}

TEST_F(ServiceQueuesTest, StatusQueryLwsSetsOnlyItsByteAndSendsTheWholeRecord) {
    answers["zvkset"] = {1};
    const auto query = StatusQueryRecord{"lws", "D:"}.encode();
    EXPECT_EQ(queues->on_status_query(query, kNobody), Bytes{1});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].queue, "zvkset");
    Bytes want(1025, 0);
    want[256] = 1;  // D: is protected as the fake volume starts
    EXPECT_EQ(sent[0].message, want);

    // An answer byte 0 from the receiver leaves the caller's byte 0; nobody serving too.
    answers["zvkset"] = {0};
    EXPECT_EQ(queues->on_status_query(query, kNobody), Bytes{0});
    answers.erase("zvkset");
    EXPECT_EQ(queues->on_status_query(query, kNobody), Bytes{0});
    EXPECT_EQ(sent.size(), 3u);
}

TEST_F(ServiceQueuesTest, StatusQueryFieldsKeepTheirValuesPerQueue) {
    answers["zvkset"] = {7};
    answers["cnq1"] = {1};
    {
        auto lock = station.c.lock();
        station.c.data().selection = 2;
    }
    struct Step {
        bool second_queue;
        StatusQueryRecord query;
    } const steps[] = {
        {false, {"pass", ""}},
        {false, {"protect", "C:"}},
        {false, {"version", ""}},
        {true, {"version", ""}},
    };
    for (const auto& s : steps) {
        const auto q = s.query.encode();
        EXPECT_EQ(
            s.second_queue ? queues->on_status_query2(q, kRoot) : queues->on_status_query(q, kRoot),
            Bytes{1});
    }
    ASSERT_EQ(sent.size(), 4u);
    const auto first = StatusAnswerRecord::decode(sent[2].message);
    // No password set: the service vouches for the default password's digest.
    EXPECT_EQ(first->password_digest, DigestToHex(DefaultPasswordDigest()));
    EXPECT_EQ(first->selection, "2");
    EXPECT_EQ(first->version, station.driver->DriverVersionText());
    EXPECT_EQ(first->drive_protected, 0);
    EXPECT_EQ(sent[3].queue, "cnq1");
    const auto second = StatusAnswerRecord::decode(sent[3].message);
    EXPECT_EQ(second->password_digest, "");
    EXPECT_EQ(second->selection, "");
    EXPECT_EQ(second->version, first->version);
}

TEST_F(ServiceQueuesTest, StatusQueryUnknownOrShortSendsNothing) {
    answers["zvkset"] = {1};
    const auto unknown = StatusQueryRecord{"zvk", "C:"}.encode();
    const auto valid = StatusQueryRecord{"version", ""}.encode();
    Bytes longer(valid.begin(), valid.end());
    longer.resize(2000, 0xAB);
    struct Case {
        Bytes message;
        Bytes answer;
        std::size_t sends;
    } const cases[] = {
        {bytes(unknown), {0}, 0},
        {Bytes(valid.begin(), valid.begin() + 511), {0}, 0},
        {Bytes{}, {0}, 0},
        {longer, {1}, 1},
    };
    for (const auto& c : cases) {
        sent.clear();
        EXPECT_EQ(queues->on_status_query(c.message, kRoot), c.answer) << c.message.size();
        EXPECT_EQ(sent.size(), c.sends) << c.message.size();
    }
    EXPECT_TRUE(station.log_lines.contains("too short"));
}

TEST_F(ServiceQueuesTest, PowerTextRestartsOnlyForDoubleZeroFromAnAdministrator) {
    struct Case {
        Bytes message;
        platform::PeerCredentials peer;
        bool acts;
    } const cases[] = {
        {text("01"), kRoot, false}, {text("000"), kRoot, false},  {text(""), kRoot, false},
        {text("0"), kRoot, false},  {text("00"), kNobody, false}, {text("00", false), kRoot, true},
        {text("00"), kRoot, true},
    };
    for (const auto& c : cases) {
        ServiceStation::set(station.c, ctl::FilterState::Protected, ctl::ProtectionMode::On);
        ServiceStation::set(station.d, ctl::FilterState::Protected, ctl::ProtectionMode::On);
        const auto calls_before = station.power.calls().size();
        EXPECT_TRUE(queues->on_power_text(c.message, c.peer).empty());
        for (auto* v : {&station.c, &station.d}) {
            auto lock = v->lock();
            EXPECT_EQ(v->data().mode,
                      raw(c.acts ? ctl::ProtectionMode::Off : ctl::ProtectionMode::On))
                << queue_message_text(c.message);
        }
        const auto calls = station.power.calls();
        ASSERT_EQ(calls.size(), calls_before + (c.acts ? 1 : 0));
        if (c.acts) {
            EXPECT_EQ(calls.back(), platform::PowerAction::ForcedRestart);
        }
    }
    EXPECT_TRUE(station.log_lines.contains("no local administrator"));
}

SettingsCommandRecord settings(std::string word) {
    SettingsCommandRecord r;
    r.command = std::move(word);
    return r;
}

TEST_F(ServiceQueuesTest, SettingsCommandsTheirEffects) {
    using S = ServiceStation;
    auto selection = [](test::FakeVolume& v) {
        auto lock = v.lock();
        return v.data().selection;
    };
    auto mode = [](test::FakeVolume& v) {
        auto lock = v.lock();
        return std::pair(v.data().mode, v.data().argument);
    };

    // counter 3: 3 goes to every fixed drive.
    auto counter = settings("counter");
    counter.restart_count = 3;
    EXPECT_EQ(queues->on_settings(counter.encode(), kRoot), Bytes{1});
    for (auto* v : {&station.c, &station.d}) {
        EXPECT_EQ(S::requests(*v, ctl::kUnprotectForRestarts), (std::vector<Bytes>{{3, 0, 0, 0}}));
        EXPECT_EQ(mode(*v), std::pair(raw(ctl::ProtectionMode::OffForRestarts), std::uint64_t{3}));
    }

    // protect / unprotect: the selection of the named drive only.
    auto protect = settings("protect");
    protect.drive = "D:";
    EXPECT_EQ(queues->on_settings(protect.encode(), kRoot), Bytes{1});
    EXPECT_EQ(selection(station.d), ctl::drive_selection::kProtected);
    EXPECT_EQ(selection(station.c), ctl::drive_selection::kUnconfigured);
    auto unprotect = settings("unprotect");
    unprotect.drive = "D:";
    EXPECT_EQ(queues->on_settings(unprotect.encode(), kRoot), Bytes{1});
    EXPECT_EQ(selection(station.d), ctl::drive_selection::kUnprotected);

    // status: only drives selected "2" follow the flag; the restart flag restarts, not forced.
    {
        auto lock = station.c.lock();
        station.c.data().selection = ctl::drive_selection::kProtected;
    }
    S::set(station.c, ctl::FilterState::Passthrough, ctl::ProtectionMode::Off);
    S::set(station.d, ctl::FilterState::Passthrough, ctl::ProtectionMode::Off);
    auto status = settings("status");
    status.protect_flag = 1;
    EXPECT_EQ(queues->on_settings(status.encode(), kRoot), Bytes{1});
    EXPECT_EQ(mode(station.c).first, raw(ctl::ProtectionMode::On));
    EXPECT_EQ(mode(station.d).first, raw(ctl::ProtectionMode::Off));
    EXPECT_TRUE(station.power.calls().empty());
    status.protect_flag = 0;
    status.restart_flag = 1;
    EXPECT_EQ(queues->on_settings(status.encode(), kRoot), Bytes{1});
    EXPECT_EQ(mode(station.c).first, raw(ctl::ProtectionMode::Off));
    EXPECT_EQ(station.power.calls(), std::vector{platform::PowerAction::Restart});

    // passwort: the digest of the field's 8-bit text on C:.
    auto password = settings("passwort");
    password.password = "Gr\xFCn";
    EXPECT_EQ(queues->on_settings(password.encode(), kRoot), Bytes{1});
    EXPECT_EQ(station.driver->DigestHex(), md5_hex(std::string_view("Gr\xFCn")));
}

// Unknown words, short records and senders without rights: answer 0, nothing changes.
TEST_F(ServiceQueuesTest, SettingsRefusedChangeNothing) {
    auto password = settings("passwort");
    password.password = "x";
    auto counter = settings("counter");
    counter.restart_count = 5;
    auto protect = settings("protect");
    protect.drive = "C:";
    auto status = settings("status");
    status.protect_flag = 0;
    status.restart_flag = 1;
    const auto full = counter.encode();
    struct Case {
        Bytes message;
        platform::PeerCredentials peer;
    } const cases[] = {
        {bytes(settings("Passwort").encode()), kRoot},
        {bytes(settings("").encode()), kRoot},
        {Bytes(full.begin(), full.begin() + 783), kRoot},
        {text("counter"), kRoot},
        {bytes(password.encode()), kNobody},
        {bytes(counter.encode()), kNobody},
        {bytes(protect.encode()), kNobody},
        {bytes(status.encode()), kNobody},
    };
    {
        auto lock = station.c.lock();
        station.c.data().selection = ctl::drive_selection::kProtected;
    }
    for (const auto& c : cases) {
        EXPECT_EQ(queues->on_settings(c.message, c.peer), Bytes{0});
    }
    for (auto* v : {&station.c, &station.d}) {
        auto lock = v->lock();
        for (const auto& [code, input] : v->data().requests) {
            EXPECT_TRUE(code == ctl::kGetState || code == ctl::kGetDriveSelection ||
                        code == ctl::kGetVersion)
                << std::hex << code;
        }
        EXPECT_EQ(v->data().mode, raw(ctl::ProtectionMode::On));
    }
    EXPECT_TRUE(station.power.calls().empty());
    EXPECT_TRUE(station.log_lines.contains("too short"));
    EXPECT_TRUE(station.log_lines.contains("no local administrator"));

    // A longer record is read by its leading bytes.
    Bytes longer(full.begin(), full.end());
    longer.resize(1000, 0xEE);
    EXPECT_EQ(queues->on_settings(longer, kRoot), Bytes{1});
    EXPECT_EQ(ServiceStation::requests(station.c, ctl::kUnprotectForRestarts),
              (std::vector<Bytes>{{5, 0, 0, 0}}));
}

// While one "zvkgetset" message waits for its receiver, a second one on the same queue waits
// too; "srvq1", with a record of its own, goes ahead.
TEST(ServiceQueuesConcurrency, OneMessagePerQueueAtATime) {
    ServiceStation station;
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    std::vector<std::string> entered;
    ServiceQueues queues(
        *station.ctx,
        [&](std::string_view queue, std::span<const std::uint8_t>,
            std::size_t) -> std::optional<Bytes> {
            std::unique_lock lock(mutex);
            entered.emplace_back(queue);
            changed.notify_all();
            if (queue == "zvkset") changed.wait(lock, [&] { return release; });
            return Bytes{1};
        },
        [](const platform::PeerCredentials&) { return true; });
    const auto query = StatusQueryRecord{"version", ""}.encode();
    std::thread first([&] { EXPECT_EQ(queues.on_status_query(query, kRoot), Bytes{1}); });
    std::thread second;
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return entered.size() == 1; }));
        lock.unlock();
        second = std::thread([&] { EXPECT_EQ(queues.on_status_query(query, kRoot), Bytes{1}); });
        EXPECT_EQ(queues.on_status_query2(query, kRoot), Bytes{1});
        std::this_thread::sleep_for(100ms);  // time for the second to get in, were it let in
        lock.lock();
        EXPECT_EQ(entered, (std::vector<std::string>{"zvkset", "cnq1"}));
        release = true;
        changed.notify_all();
    }
    first.join();
    second.join();
    EXPECT_EQ(entered, (std::vector<std::string>{"zvkset", "cnq1", "zvkset"}));
}

TEST_F(ServiceQueuesTest, MessageKeptAndJobReload) {
    EXPECT_TRUE(queues->on_message(text("Hallo"), kNobody).empty());
    EXPECT_EQ(queues->kept_message(), "Hallo");
    queues->on_message(text("", false), kNobody);
    EXPECT_EQ(queues->kept_message(), "");
    EXPECT_TRUE(queues->on_job_reload(text("reload"), kNobody).empty());
    queues->on_job_reload({}, kNobody);
    EXPECT_EQ(reloads, 2);
    EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace zv::service
