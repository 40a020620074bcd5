// The control requests: the order of their checks, the records they answer with, changes
// written to the header sector, get name with short outputs, and event subscriptions.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/loader_codes.h"
#include "driver/notifications.h"
#include "driver/protection_header.h"
#include "testing/counting_pool.h"
#include "tests/driver/control/stack_rig.h"

namespace zv::drv::testing {
namespace {

enum class Start { WaitOnline, Loading, Passthrough, Protected, Committing, Failed };

struct CheckCase {
    const char* name;
    std::uint32_t code;
    std::vector<std::uint8_t> input;
    std::uint32_t output;
    Start start;
    NtStatus status;
    std::uint64_t information;
};

void bring_to(StackRig& rig, Start s) {
    switch (s) {
        case Start::WaitOnline:
            return;
        case Start::Passthrough:
            return rig.passthrough();
        case Start::Protected:
            return rig.protect({});
        case Start::Committing:
            rig.protect({});
            return rig.filter().set_state(FilterState::Committing);  // a commit that never steps
        case Start::Loading:
            rig.protect({});
            return rig.filter().set_state(FilterState::Loading);
        case Start::Failed:
            rig.protect({});
            return rig.filter().enter_failed(loader_code::kHeaderVersionWrong);
    }
}

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
class Checks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Checks, AnswerInTheirOrder) {
    const CheckCase& c = GetParam();
    StackRig rig(8, 64);
    bring_to(rig, c.start);
    const Answer a = rig.control(c.code, c.input, c.output);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.information, c.information);
    rig.filter().set_state(FilterState::Protected);
}

const std::vector<std::uint8_t> k4 = u32(0);
const std::vector<std::uint8_t> k3 = {0, 0, 0};
const std::vector<std::uint8_t> k15(15, 0);

INSTANTIATE_TEST_SUITE_P(
    ControlRequests, Checks,
    ::testing::Values(
        CheckCase{"VersionShortOutput",
                  ctl::kGetVersion,
                  {},
                  3,
                  Start::WaitOnline,
                  STATUS_BUFFER_TOO_SMALL,
                  0},
        CheckCase{
            "VersionBeforeLoading", ctl::kGetVersion, {}, 4, Start::WaitOnline, STATUS_SUCCESS, 4},
        CheckCase{"StateShortOutput",
                  ctl::kGetState,
                  {},
                  2,
                  Start::Protected,
                  STATUS_BUFFER_TOO_SMALL,
                  0},
        CheckCase{"LastErrorShortOutput",
                  ctl::kGetLastError,
                  {},
                  3,
                  Start::Failed,
                  STATUS_BUFFER_TOO_SMALL,
                  0},
        CheckCase{"LastErrorCodeOnly", ctl::kGetLastError, {}, 7, Start::Failed, STATUS_SUCCESS, 4},
        CheckCase{
            "LastErrorOneDetail", ctl::kGetLastError, {}, 11, Start::Failed, STATUS_SUCCESS, 8},
        CheckCase{
            "LastErrorBothDetails", ctl::kGetLastError, {}, 64, Start::Failed, STATUS_SUCCESS, 12},
        CheckCase{"UsageShortOutput",
                  ctl::kGetClusterUsage,
                  {},
                  19,
                  Start::Passthrough,
                  STATUS_BUFFER_TOO_SMALL,
                  0},
        CheckCase{"UsagePassthrough",
                  ctl::kGetClusterUsage,
                  {},
                  20,
                  Start::Passthrough,
                  STATUS_INVALID_DEVICE_STATE,
                  0},
        CheckCase{
            "UsageFailed", ctl::kGetClusterUsage, {}, 20, Start::Failed, STATUS_INTERNAL_ERROR, 0},
        CheckCase{"UsageWaitOnline",
                  ctl::kGetClusterUsage,
                  {},
                  20,
                  Start::WaitOnline,
                  STATUS_INTERNAL_ERROR,
                  0},
        CheckCase{
            "UsageProtected", ctl::kGetClusterUsage, {}, 20, Start::Protected, STATUS_SUCCESS, 20},
        CheckCase{"UsageCommitting",
                  ctl::kGetClusterUsage,
                  {},
                  20,
                  Start::Committing,
                  STATUS_SUCCESS,
                  20},
        CheckCase{"NameShortInput", ctl::kGetName, k3, 64, Start::Protected,
                  STATUS_INVALID_PARAMETER, 0},
        CheckCase{"NameSelectorThree", ctl::kGetName, u32(3), 64, Start::Protected,
                  STATUS_INVALID_PARAMETER, 0},
        CheckCase{"NameSelectorTwo", ctl::kGetName, u32(2), 64, Start::Protected,
                  STATUS_OBJECT_NAME_NOT_FOUND, 0},
        CheckCase{"NoLetterYet", ctl::kGetName, u32(0), 64, Start::Protected,
                  STATUS_OBJECT_NAME_NOT_FOUND, 0},
        CheckCase{"NoNameYet", ctl::kGetName, u32(1), 64, Start::Protected,
                  STATUS_OBJECT_NAME_NOT_FOUND, 0},
        CheckCase{"SelectionShortOutput",
                  ctl::kGetDriveSelection,
                  {},
                  3,
                  Start::WaitOnline,
                  STATUS_BUFFER_TOO_SMALL,
                  0},
        CheckCase{"SelectionBeforeLoading",
                  ctl::kGetDriveSelection,
                  {},
                  4,
                  Start::WaitOnline,
                  STATUS_INTERNAL_ERROR,
                  0},
        CheckCase{"SelectionWhileLoading",
                  ctl::kGetDriveSelection,
                  {},
                  4,
                  Start::Loading,
                  STATUS_INTERNAL_ERROR,
                  0},
        CheckCase{"SelectionCommitting",
                  ctl::kGetDriveSelection,
                  {},
                  4,
                  Start::Committing,
                  STATUS_SUCCESS,
                  4},
        CheckCase{"DigestShortOutput",
                  ctl::kGetPasswordDigest,
                  {},
                  15,
                  Start::Protected,
                  STATUS_BUFFER_TOO_SMALL,
                  0},
        CheckCase{"DigestFailed",
                  ctl::kGetPasswordDigest,
                  {},
                  16,
                  Start::Failed,
                  STATUS_INTERNAL_ERROR,
                  0},
        CheckCase{"DigestPassthrough",
                  ctl::kGetPasswordDigest,
                  {},
                  16,
                  Start::Passthrough,
                  STATUS_SUCCESS,
                  16},
        CheckCase{
            "ModeShortOutput", ctl::kGetMode, {}, 11, Start::Protected, STATUS_BUFFER_TOO_SMALL, 0},
        CheckCase{
            "ModeBeforeLoading", ctl::kGetMode, {}, 12, Start::WaitOnline, STATUS_SUCCESS, 12},
        CheckCase{"ModeFailed", ctl::kGetMode, {}, 12, Start::Failed, STATUS_SUCCESS, 12},
        CheckCase{
            "JobFlagFailed", ctl::kGetJobFlag, {}, 4, Start::Failed, STATUS_INTERNAL_ERROR, 0},
        CheckCase{"SpareShortInputFirst", ctl::kGetSpareValue, k3, 3, Start::Failed,
                  STATUS_INVALID_PARAMETER, 0},
        CheckCase{"SpareShortOutput", ctl::kGetSpareValue, k4, 3, Start::Failed,
                  STATUS_BUFFER_TOO_SMALL, 0},
        CheckCase{"SpareStateBeforeIndex", ctl::kGetSpareValue, u32(2), 4, Start::Failed,
                  STATUS_INTERNAL_ERROR, 0},
        CheckCase{"SpareIndexTwo", ctl::kGetSpareValue, u32(2), 4, Start::Protected,
                  STATUS_INVALID_PARAMETER, 0},
        CheckCase{"SpareIndexOne", ctl::kGetSpareValue, u32(1), 4, Start::Protected, STATUS_SUCCESS,
                  4},
        CheckCase{"ProgressShortOutput",
                  ctl::kGetCommitProgress,
                  {},
                  31,
                  Start::Protected,
                  STATUS_BUFFER_TOO_SMALL,
                  0},
        CheckCase{"ProgressBeforeLoading",
                  ctl::kGetCommitProgress,
                  {},
                  32,
                  Start::WaitOnline,
                  STATUS_SUCCESS,
                  32},
        CheckCase{"ProtectBeforeLoading",
                  ctl::kProtectAtNextStart,
                  {},
                  0,
                  Start::WaitOnline,
                  STATUS_INTERNAL_ERROR,
                  0},
        CheckCase{"FlagShortInputFirst", ctl::kSetProtectFlag, k3, 0, Start::Failed,
                  STATUS_INVALID_PARAMETER, 0},
        CheckCase{"FlagFailed", ctl::kSetProtectFlag, k4, 0, Start::Failed, STATUS_INTERNAL_ERROR,
                  0},
        CheckCase{"SetDigestShortInput", ctl::kSetPasswordDigest, k15, 0, Start::Protected,
                  STATUS_INVALID_PARAMETER, 0},
        CheckCase{"UntilShortInput", ctl::kUnprotectUntil, k4, 0, Start::Protected,
                  STATUS_INVALID_PARAMETER, 0},
        CheckCase{"SetSpareShortInput", ctl::kSetSpareValue, k4, 0, Start::Protected,
                  STATUS_INVALID_PARAMETER, 0},
        CheckCase{"SetSpareIndexTwo", ctl::kSetSpareValue,
                  std::vector<std::uint8_t>{2, 0, 0, 0, 1, 0, 0, 0}, 0, Start::Protected,
                  STATUS_INVALID_PARAMETER, 0},
        CheckCase{"SetSpareLoading", ctl::kSetSpareValue,
                  std::vector<std::uint8_t>{2, 0, 0, 0, 1, 0, 0, 0}, 0, Start::Loading,
                  STATUS_INTERNAL_ERROR, 0},
        CheckCase{"SetJobFlagProtected", ctl::kSetJobFlag, k4, 0, Start::Protected, STATUS_SUCCESS,
                  0},
        CheckCase{"CommitPassthrough",
                  ctl::kCommit,
                  {},
                  0,
                  Start::Passthrough,
                  STATUS_INVALID_DEVICE_STATE,
                  0},
        CheckCase{
            "CommitCommitting", ctl::kCommit, {}, 0, Start::Committing, STATUS_DEVICE_BUSY, 0},
        CheckCase{"CommitFailed", ctl::kCommit, {}, 0, Start::Failed, STATUS_INTERNAL_ERROR, 0},
        CheckCase{"CommitBeforeLoading",
                  ctl::kCommit,
                  {},
                  0,
                  Start::WaitOnline,
                  STATUS_INTERNAL_ERROR,
                  0}),
    [](const ::testing::TestParamInfo<CheckCase>& i) { return std::string(i.param.name); });

TEST(ControlRequests, RecordsAreLittleEndianAndPacked) {
    StackRig rig(8, 64);
    rig.protect_range(0, 10);
    EXPECT_EQ(rig.get_u32(ctl::kGetVersion), 0x00020064u);
    EXPECT_EQ(rig.get_u32(ctl::kGetState), 1u);

    rig.filter().set_last_error(kErrCommitNoCopy, 0xA1B2C3D4, 7);
    Answer a = rig.control(ctl::kGetLastError, {}, 12);
    EXPECT_EQ(load_le32(a.out.data()), 0xE117u);
    EXPECT_EQ(load_le32(a.out.data() + 4), 0xA1B2C3D4u);
    EXPECT_EQ(load_le32(a.out.data() + 8), 7u);

    // 64 clusters in the FreeMap; 10 in use plus the header cluster.
    a = rig.control(ctl::kGetClusterUsage, {}, 20);
    EXPECT_EQ(load_le32(a.out.data()), 8u);
    EXPECT_EQ(load_le64(a.out.data() + 4), 64u);
    EXPECT_EQ(load_le64(a.out.data() + 12), 11u);

    rig.filter().change_settings([](PersistedSettings& s) {
        s.mode = ProtectionMode::OffUntilDate;
        s.mode_argument = 0x0102030405060708ull;
    });
    a = rig.control(ctl::kGetMode, {}, 12);
    EXPECT_EQ(load_le32(a.out.data()), 3u);
    EXPECT_EQ(load_le64(a.out.data() + 4), 0x0102030405060708ull);  // unaligned, at offset 4
}

// Each change: its value in memory, in the header sector on the device, and the request
// answered only when that write has finished.
TEST(ControlRequests, ChangesAreWrittenToTheHeaderSector) {
    StackRig rig(8, 64, MemoryDevice::Mode::Held);
    rig.protect({});
    std::array<std::uint8_t, 16> digest{};
    for (std::size_t i = 0; i < 16; ++i) digest[i] = std::uint8_t(0xA0 + i);

    struct Change {
        std::uint32_t code;
        std::vector<std::uint8_t> input;
    };
    const std::vector<Change> changes = {
        {ctl::kSetDriveSelection, u32(2)},
        {ctl::kSetPasswordDigest, std::vector<std::uint8_t>(digest.begin(), digest.end())},
        {ctl::kSetJobFlag, u32(1)},
        {ctl::kSetSpareValue, std::vector<std::uint8_t>{1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}},
        {ctl::kUnprotectForRestarts, u32(3)},
    };
    for (const Change& c : changes) {
        std::vector<std::uint8_t> buffer = c.input;
        Request r(MajorFunction::DeviceControl);
        r.control_code = c.code;
        r.system_buffer = buffer.data();
        r.input_length = std::uint32_t(buffer.size());
        EXPECT_EQ(rig.stack.dispatch(r), STATUS_PENDING);
        EXPECT_TRUE(r.pending());
        EXPECT_FALSE(r.completed());  // the header write is held
        ASSERT_EQ(rig.dev.held_count(), 1u);
        rig.dev.release_all();
        ASSERT_TRUE(r.wait_for(10s));
        EXPECT_EQ(r.status, STATUS_SUCCESS);
    }

    std::vector<std::uint8_t> sector(512);
    rig.dev.peek(std::uint64_t(rig.header_cluster()) * 8 * 512, sector.data(), sector.size());
    ProtectionHeader h;
    ASSERT_EQ(ProtectionHeader::decode(sector, h), kNoError);
    EXPECT_EQ(h.drive_selection, 2u);
    EXPECT_EQ(h.digest, digest);
    EXPECT_EQ(h.job_flag, 1u);
    EXPECT_EQ(h.spare[1], 0x11223344u);
    EXPECT_EQ(h.mode, ProtectionMode::OffForRestarts);
    EXPECT_EQ(h.argument, 3u);

    // Mode changes: the last one wins, on disk and in get mode; the state stays.
    rig.dev.set_mode(MemoryDevice::Mode::Inline);
    EXPECT_EQ(rig.control(ctl::kUnprotectUntil, u64(0x01D9000000000000ull)).status, STATUS_SUCCESS);
    EXPECT_EQ(rig.control(ctl::kSetProtectFlag, u32(7)).status, STATUS_SUCCESS);
    EXPECT_EQ(rig.filter().settings().mode, ProtectionMode::On);
    EXPECT_EQ(rig.control(ctl::kUnprotect).status, STATUS_SUCCESS);
    rig.dev.peek(std::uint64_t(rig.header_cluster()) * 8 * 512, sector.data(), sector.size());
    ASSERT_EQ(ProtectionHeader::decode(sector, h), kNoError);
    EXPECT_EQ(h.mode, ProtectionMode::Off);
    EXPECT_EQ(h.drive_selection, 2u);
    EXPECT_EQ(rig.filter().state(), FilterState::Protected);
    const Answer m = rig.control(ctl::kGetMode, {}, 12);
    EXPECT_EQ(load_le32(m.out.data()), 0u);
    EXPECT_EQ(rig.get_u32(ctl::kGetDriveSelection), 2u);
    EXPECT_EQ(rig.get_u32(ctl::kGetJobFlag), 1u);
    const Answer spare = rig.control(ctl::kGetSpareValue, u32(1), 4);
    EXPECT_EQ(load_le32(spare.out.data()), 0x11223344u);
}

TEST(ControlRequests, ChangeWhoseHeaderWriteCannotStartFailsAtOnceAndKeepsTheValue) {
    StackRig rig(8, 64);
    rig.protect({});
    rig.pool.fail(kIoRequestTag, 0, 1);
    EXPECT_EQ(rig.control(ctl::kSetDriveSelection, u32(1)).status, STATUS_INSUFFICIENT_RESOURCES);
    rig.pool.clear_failures();
    EXPECT_EQ(rig.filter().last_error().code, loader_code::kHeaderWriteNoRequest);
    EXPECT_EQ(rig.filter().settings().drive_selection, 1u);
}

TEST(ControlRequests, GetNameCopiesWhatFits) {
    StackRig rig(8, 64);
    rig.protect({});
    // The volume's links and name, as the mount manager hands them down.
    auto counted = [](const std::u16string& s) {
        std::vector<std::uint8_t> b(2 + 2 * s.size());
        store_le16(b.data(), std::uint16_t(2 * s.size()));
        for (std::size_t i = 0; i < s.size(); ++i) store_le16(b.data() + 2 + 2 * i, s[i]);
        return b;
    };
    const std::u16string name = u"\\Device\\HarddiskVolume7";
    rig.dev.set_control_result(kIoctlMountdevQueryDeviceName, STATUS_SUCCESS, counted(name));
    EXPECT_EQ(rig.control(kIoctlMountdevQueryDeviceName, {}, 256).status, STATUS_SUCCESS);
    rig.control(kIoctlMountdevLinkCreated, counted(u"\\DosDevices\\K:"));
    ASSERT_EQ(rig.filter().drive_letter(), 'K');

    struct NameCase {
        std::uint32_t selector, output;
        NtStatus status;
        std::uint64_t information;
        std::size_t copied;  // bytes of the text written
    };
    const std::size_t full = name.size() * 2 + 2;
    const NameCase cases[] = {
        {0, 4, STATUS_SUCCESS, 4, 4},
        {0, 2, STATUS_BUFFER_OVERFLOW, 4, 2},
        {0, 0, STATUS_BUFFER_OVERFLOW, 4, 0},
        {1, std::uint32_t(full), STATUS_SUCCESS, full, full},
        {1, 4, STATUS_BUFFER_OVERFLOW, full, 4},
        {1, std::uint32_t(full - 1), STATUS_BUFFER_OVERFLOW, full, full - 2},
        {1, std::uint32_t(full - 2), STATUS_BUFFER_OVERFLOW, full, full - 2},
    };
    std::vector<std::uint8_t> text = counted(name);
    text.erase(text.begin(), text.begin() + 2);
    text.push_back(0);
    text.push_back(0);
    const std::vector<std::uint8_t> letter = {'K', 0, 0, 0};
    for (const NameCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "selector " << c.selector << " output " << c.output);
        // The input shares the buffer; only the output's bytes may be touched.
        const std::vector<std::uint8_t> in = u32(c.selector);
        std::vector<std::uint8_t> buffer(std::max<std::size_t>(4, c.output) + 8, 0xCC);
        std::memcpy(buffer.data(), in.data(), 4);
        Request r(MajorFunction::DeviceControl);
        r.control_code = ctl::kGetName;
        r.system_buffer = buffer.data();
        r.input_length = 4;
        r.output_length = c.output;
        rig.stack.dispatch(r);
        ASSERT_TRUE(r.wait_for(10s));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.information, c.information);
        const std::vector<std::uint8_t>& want = c.selector == 0 ? letter : text;
        for (std::size_t i = 0; i < c.copied; ++i) EXPECT_EQ(buffer[i], want[i]) << i;
        for (std::size_t i = std::max<std::size_t>(c.output, 4); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], 0xCC) << "written past the output at " << i;
    }
}

TEST(ControlRequests, UnknownCodesOfTheRangeGoDown) {
    StackRig rig(8, 64);
    rig.protect({});
    const std::uint32_t unused = ctl::query_code(0xD80);
    const std::uint32_t version_with_read_access = ctl::query_code(3328);
    for (std::uint32_t code : {unused, version_with_read_access}) {
        rig.dev.set_control_result(code, STATUS_INVALID_DEVICE_REQUEST);
        EXPECT_EQ(rig.control(code, {}, 4).status, STATUS_INVALID_DEVICE_REQUEST);
    }
    std::size_t down = 0;
    for (auto& f : rig.dev.forwarded())
        down += f.control_code == unused || f.control_code == version_with_read_access;
    EXPECT_EQ(down, 2u);
}

// --- event subscriptions -------------------------------------------------------------------

TEST(Subscriptions, RecordWidthFollowsTheCaller) {
    StackRig rig(8, 64);
    rig.protect({});
    auto e = rig.handles.add(0xFFFFFFFFFFFFFFF4ull);  // a negative handle of a 32-bit process
    auto e64 = rig.handles.add(0x1234567890ull);

    std::vector<std::uint8_t> rec32(8), rec64(12);
    ctl::SubscribeRecord{0xFFFFFFF4u, 8}.encode(rec32, CallerWidth::Bits32);
    ctl::SubscribeRecord{0x1234567890ull, 8}.encode(rec64, CallerWidth::Bits64);

    EXPECT_EQ(rig.control(ctl::kSubscribeEvents, rec32, 0, true).status, STATUS_SUCCESS);
    EXPECT_EQ(
        rig.control(ctl::kSubscribeEvents, {rec32.begin(), rec32.begin() + 7}, 0, true).status,
        STATUS_INVALID_PARAMETER);
    EXPECT_EQ(rig.control(ctl::kSubscribeEvents, rec32, 0, false).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(rig.control(ctl::kSubscribeEvents, rec64, 0, false).status, STATUS_SUCCESS);
    EXPECT_EQ(rig.stack.notifications().size(), 2u);

    // Unknown handle, no handle table, mask 0.
    std::vector<std::uint8_t> bad(12);
    ctl::SubscribeRecord{77, 8}.encode(bad, CallerWidth::Bits64);
    EXPECT_EQ(rig.control(ctl::kSubscribeEvents, bad).status, STATUS_INVALID_HANDLE);
    ctl::SubscribeRecord{0x1234567890ull, 0}.encode(bad, CallerWidth::Bits64);
    EXPECT_EQ(rig.control(ctl::kSubscribeEvents, bad).status, STATUS_INVALID_PARAMETER);
    Request r(MajorFunction::DeviceControl);
    r.control_code = ctl::kSubscribeEvents;
    r.system_buffer = rec64.data();
    r.input_length = 12;
    rig.stack.dispatch(r);
    EXPECT_EQ(r.status, STATUS_INVALID_HANDLE);
    EXPECT_EQ(rig.stack.notifications().size(), 2u);

    rig.filter().notify(EvCommitDone);
    EXPECT_TRUE(e->signalled());
    EXPECT_TRUE(e64->signalled());
    EXPECT_EQ(rig.stack.notifications().size(), 0u);
}

TEST(Subscriptions, FirstMatchingSignalConsumesThemInOrder) {
    CountingPool pool;
    std::vector<int> order;
    class Recording final : public KernelEvent {
      public:
        Recording(std::vector<int>& order, int id) : order_(order), id_(id) {}
        void set() override { order_.push_back(id_); }
        void reset() override {}
        bool signalled() const override { return false; }
        bool wait_for(std::chrono::milliseconds) override { return false; }

      private:
        std::vector<int>& order_;
        int id_;
    };
    {
        NotificationList list(pool, 2);
        ASSERT_EQ(list.subscribe(std::make_shared<Recording>(order, 1), EvCommitDone),
                  STATUS_SUCCESS);
        ASSERT_EQ(list.subscribe(std::make_shared<Recording>(order, 2), EvCommitStarted),
                  STATUS_SUCCESS);
        ASSERT_EQ(
            list.subscribe(std::make_shared<Recording>(order, 3), EvCommitDone | EvCommitAborted),
            STATUS_SUCCESS);
        ASSERT_EQ(list.subscribe(std::make_shared<Recording>(order, 4), EvStateChanged),
                  STATUS_SUCCESS);

        list.signal(EvStateChanged | EvCommitStarted);
        EXPECT_EQ(order, (std::vector<int>{2, 4}));
        list.signal(EvStateChanged | EvCommitStarted);  // consumed: nothing more
        EXPECT_EQ(order, (std::vector<int>{2, 4}));
        list.signal(EvStateChanged | EvCommitDone);
        EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3}));
        EXPECT_EQ(list.size(), 0u);
        // Entries go back to the lookaside list, up to its depth.
        EXPECT_EQ(list.lookaside_depth(), 2u);
        EXPECT_EQ(pool.outstanding(kNotifyEntryTag), 2u);

        // A subscription that can get no entry drops its event.
        ASSERT_EQ(list.subscribe(std::make_shared<Recording>(order, 5), 1), STATUS_SUCCESS);
        ASSERT_EQ(list.subscribe(std::make_shared<Recording>(order, 6), 1), STATUS_SUCCESS);
        pool.fail(kNotifyEntryTag, 0, 1);
        auto dropped = std::make_shared<Recording>(order, 7);
        EXPECT_EQ(list.subscribe(dropped, 1), STATUS_INSUFFICIENT_RESOURCES);
        EXPECT_EQ(dropped.use_count(), 1);
        pool.clear_failures();

        list.release_all();  // removal: nothing signalled, everything back to the pool
        EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3}));
        EXPECT_EQ(pool.outstanding(), 0u);
    }
    EXPECT_EQ(pool.tag_mismatches(), 0u);
}

TEST(Subscriptions, RemovalDropsThemUnsignalled) {
    StackRig rig(8, 64);
    rig.protect({});
    auto e = rig.handles.add(5);
    ASSERT_EQ(rig.subscribe(5, 8), STATUS_SUCCESS);
    Request remove(MajorFunction::Pnp, kPnpRemoveDevice);
    rig.stack.dispatch(remove);
    EXPECT_EQ(rig.stack.notifications().size(), 0u);
    EXPECT_FALSE(e->signalled());
    EXPECT_EQ(e.use_count(), 2);  // the rig's table and ours
    EXPECT_EQ(rig.pool.outstanding(), 0u);
}

}  // namespace
}  // namespace zv::drv::testing
