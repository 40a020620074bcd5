#include "control/driver_client.h"

#include <gtest/gtest.h>

#include <deque>

#include "testing/fake_volume.h"
#include "testing/temp_dir.h"

using namespace zv;
namespace ctl = zv::ctl;

namespace {

// Answers each call with the next scripted result and keeps the requests it was given.
class ScriptedVolumes : public platform::VolumeControl {
  public:
    platform::ControlResult call(std::string_view, const platform::ControlRequest& r) override {
        requests.push_back(r);
        if (answers.empty()) return {};
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    void answer(NtStatus status, std::vector<std::uint8_t> output, std::uint32_t information = 0,
                platform::ControlOutcome outcome = platform::ControlOutcome::Answered) {
        answers.push_back({outcome, status, information, std::move(output)});
    }
    std::deque<platform::ControlResult> answers;
    std::vector<platform::ControlRequest> requests;
};

// Each typed query against a success answer one byte shorter than its record: a
// zero-padded record would read as a real value, so the client reports the length.
TEST(DriverClientTest, ShortSuccessAnswersAreErrors) {
    struct Case {
        const char* name;
        std::size_t record_size;
        std::function<NtStatus(DriverClient&)> query;
    };
    auto status_of = [](const auto& r) { return r ? STATUS_SUCCESS : r.error(); };
    const Case cases[] = {
        {"state", 4, [&](DriverClient& c) { return status_of(c.state("C:")); }},
        {"mode", 12, [&](DriverClient& c) { return status_of(c.mode("C:")); }},
        {"version", 4, [&](DriverClient& c) { return status_of(c.version("C:")); }},
        {"last error", 12, [&](DriverClient& c) { return status_of(c.last_error("C:")); }},
        {"selection", 4, [&](DriverClient& c) { return status_of(c.drive_selection("C:")); }},
        {"digest", 16, [&](DriverClient& c) { return status_of(c.digest("C:")); }},
        {"job flag", 4, [&](DriverClient& c) { return status_of(c.job_flag("C:")); }},
        {"usage", 20, [&](DriverClient& c) { return status_of(c.cluster_usage("C:")); }},
        {"spare", 4, [&](DriverClient& c) { return status_of(c.spare_value("C:", 1)); }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ScriptedVolumes v;
        DriverClient client(v);
        v.answer(STATUS_SUCCESS, std::vector<std::uint8_t>(tc.record_size - 1, 0xAB));
        v.answer(STATUS_SUCCESS, std::vector<std::uint8_t>(tc.record_size, 0xAB));
        EXPECT_EQ(tc.query(client), STATUS_INFO_LENGTH_MISMATCH);
        EXPECT_EQ(tc.query(client), STATUS_SUCCESS);
        ASSERT_EQ(v.requests.size(), 2u);
        // The client asks for exactly the record.
        EXPECT_EQ(v.requests[0].output_size, tc.record_size);
    }
}

TEST(DriverClientTest, OpenFailureAndBrokenConnection) {
    ScriptedVolumes v;
    DriverClient client(v);
    // Nobody serving: invalid handle, whatever status the layer carried along.
    v.answer(STATUS_SUCCESS, {}, 0, platform::ControlOutcome::InvalidHandle);
    EXPECT_EQ(client.commit("C:").error(), STATUS_INVALID_HANDLE);
    // A broken answer never passes for success.
    v.answer(STATUS_SUCCESS, {1, 0, 0, 0}, 4, platform::ControlOutcome::Transport);
    EXPECT_EQ(client.state("C:").error(), STATUS_UNSUCCESSFUL);
    // A refusal keeps the volume's own status; a warning is no success either.
    v.answer(STATUS_DEVICE_BUSY, {});
    EXPECT_EQ(client.commit("C:").error(), STATUS_DEVICE_BUSY);
}

TEST(DriverClientTest, ChangesSendTheirRecords) {
    ScriptedVolumes v;
    DriverClient client(v);
    for (int i = 0; i < 9; ++i) v.answer(STATUS_SUCCESS, {});
    ctl::DigestRecord digest;
    for (std::size_t i = 0; i < 16; ++i) digest.digest[i] = static_cast<std::uint8_t>(0xF0 + i);
    ASSERT_TRUE(client.protect_at_next_start("C:"));
    ASSERT_TRUE(client.unprotect("C:"));
    ASSERT_TRUE(client.set_drive_selection("C:", 2));
    ASSERT_TRUE(client.set_digest("C:", digest));
    ASSERT_TRUE(client.unprotect_for_restarts("C:", 0x01020304));
    ASSERT_TRUE(client.unprotect_until("C:", 0x0102030405060708ULL));
    ASSERT_TRUE(client.set_job_flag("C:", 7));
    ASSERT_TRUE(client.set_spare_value("C:", 1, 0xA0B0C0D0));
    ASSERT_TRUE(client.commit("C:"));
    using Bytes = std::vector<std::uint8_t>;
    const std::pair<std::uint32_t, Bytes> expected[] = {
        {ctl::kProtectAtNextStart, {}},
        {ctl::kUnprotect, {}},
        {ctl::kSetDriveSelection, {2, 0, 0, 0}},
        {ctl::kSetPasswordDigest, Bytes(digest.digest.begin(), digest.digest.end())},
        {ctl::kUnprotectForRestarts, {4, 3, 2, 1}},
        {ctl::kUnprotectUntil, {8, 7, 6, 5, 4, 3, 2, 1}},
        {ctl::kSetJobFlag, {7, 0, 0, 0}},
        {ctl::kSetSpareValue, {1, 0, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0}},
        {ctl::kCommit, {}},
    };
    ASSERT_EQ(v.requests.size(), std::size(expected));
    for (std::size_t i = 0; i < v.requests.size(); ++i) {
        EXPECT_EQ(v.requests[i].code, expected[i].first) << i;
        EXPECT_EQ(v.requests[i].input, expected[i].second) << i;
        EXPECT_EQ(v.requests[i].output_size, 0u) << i;
        EXPECT_EQ(v.requests[i].width, CallerWidth::Bits32) << i;
    }
}

TEST(DriverClientTest, SubscriptionRecordFollowsTheCallerWidth) {
    auto ev = platform::Event::create(platform::EventReset::Auto);
    ASSERT_TRUE(ev);
    for (const auto width : {CallerWidth::Bits32, CallerWidth::Bits64}) {
        ScriptedVolumes v;
        DriverClient client(v, width);
        v.answer(STATUS_SUCCESS, {});
        ASSERT_TRUE(client.subscribe("C:", *ev, ctl::EvCommitDone));
        ASSERT_EQ(v.requests.size(), 1u);
        const auto& r = v.requests[0];
        EXPECT_EQ(r.width, width);
        ASSERT_EQ(r.input.size(), ctl::SubscribeRecord::size_for(width));
        const auto rec = ctl::SubscribeRecord::decode(r.input, width);
        EXPECT_EQ(rec->handle, ev->handle());
        EXPECT_EQ(rec->mask, ctl::EvCommitDone);
        ASSERT_EQ(r.events.size(), 1u);
        EXPECT_EQ(r.events[0], ev.get());
    }
}

std::vector<std::uint8_t> utf16z(std::u16string_view s, bool zero = true) {
    std::vector<std::uint8_t> b;
    for (char16_t c : s) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    if (zero) b.insert(b.end(), {0, 0});
    return b;
}

TEST(DriverClientTest, NameIsAskedAgainAtItsFullLength) {
    const std::u16string long_name = u"\\Device\\" + std::u16string(200, u'x');
    const auto full = utf16z(long_name);
    ScriptedVolumes v;
    DriverClient client(v);
    // First answer: cut, with the full length; second: all of it.
    v.answer(STATUS_BUFFER_OVERFLOW, std::vector<std::uint8_t>(full.begin(), full.begin() + 256),
             static_cast<std::uint32_t>(full.size()));
    v.answer(STATUS_SUCCESS, full, static_cast<std::uint32_t>(full.size()));
    const auto name = client.name("C:", ctl::name_selector::kDeviceName);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, long_name);
    ASSERT_EQ(v.requests.size(), 2u);
    EXPECT_EQ(v.requests[0].input, (std::vector<std::uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(v.requests[1].output_size, full.size());

    // Bad answers: no terminating zero, an odd length, a cut that claims more than a frame.
    v.answer(STATUS_SUCCESS, utf16z(u"C", false), 2);
    EXPECT_EQ(client.name("C:", 0).error(), STATUS_INFO_LENGTH_MISMATCH);
    v.answer(STATUS_SUCCESS, {'C', 0, 0}, 3);
    EXPECT_EQ(client.name("C:", 0).error(), STATUS_INFO_LENGTH_MISMATCH);
    v.answer(STATUS_BUFFER_OVERFLOW, std::vector<std::uint8_t>(256), 0xFFFFFFFF);
    EXPECT_EQ(client.name("C:", 1).error(), STATUS_BUFFER_OVERFLOW);
    v.answer(STATUS_OBJECT_NAME_NOT_FOUND, {});
    EXPECT_EQ(client.name("C:", 2).error(), STATUS_OBJECT_NAME_NOT_FOUND);
}

// The client against a volume served on its socket, end to end through the frames.
TEST(DriverClientTest, AgainstAServedVolume) {
    test::TempDir dir;
    const platform::StationPaths paths{dir.path(), dir.path() / "run"};
    test::FakeVolume c;
    ASSERT_TRUE(c.serve(*paths.volume_socket('C')));
    platform::SocketVolumeControl volumes(paths);
    DriverClient client(volumes);

    EXPECT_EQ(*client.state("C:"), ctl::FilterState::Protected);
    EXPECT_EQ(*client.version("c"), ctl::kDriverVersion);
    ASSERT_TRUE(client.unprotect_for_restarts("C:", 3));
    EXPECT_EQ(client.mode("C:")->mode, raw(ctl::ProtectionMode::OffForRestarts));
    EXPECT_EQ(client.mode("C:")->argument, 3u);
    EXPECT_EQ(client.cluster_usage("C:")->used_clusters, 42u);
    EXPECT_EQ(client.state("D:").error(), STATUS_INVALID_HANDLE);
    {
        auto g = c.lock();
        c.data().state = raw(ctl::FilterState::Passthrough);
    }
    EXPECT_EQ(client.commit("C:").error(), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(client.cluster_usage("C:").error(), STATUS_INVALID_DEVICE_STATE);
}

}  // namespace
