// Device-control, plug-and-play and commit-hook routing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filter_rig.h"

namespace zv::drv {
namespace {

using namespace std::chrono_literals;
using testing::Io;
using testing::pattern;
using testing::Rig;

class FakeControls final : public ControlHandler {
  public:
    NtStatus handle(VolumeFilter&, Request& r) override {
        codes.push_back(r.control_code);
        r.information = 4;
        return answer;
    }
    NtStatus answer = STATUS_SUCCESS;
    std::vector<std::uint32_t> codes;
};

bool forwarded_code(const MemoryDevice& dev, std::uint32_t code) {
    for (auto& f : dev.forwarded())
        if (f.major == MajorFunction::DeviceControl && f.control_code == code) return true;
    return false;
}

NtStatus control(Rig& rig, std::uint32_t code, std::vector<std::uint8_t>& buffer,
                 std::uint32_t input_length, std::uint32_t output_length,
                 std::uint64_t* info = nullptr) {
    Request r(MajorFunction::DeviceControl);
    r.control_code = code;
    r.system_buffer = buffer.data();
    r.input_length = input_length;
    r.output_length = output_length;
    rig.filter->dispatch(r);
    EXPECT_TRUE(r.wait_for(5s));
    if (info) *info = r.information;
    return r.status;
}

TEST(Routing, OwnCodesGoToTheControlHandler) {
    Rig rig(8, 64);
    FakeControls controls;
    rig.filter->set_control_handler(&controls);
    std::vector<std::uint8_t> buf(16);
    std::uint64_t info = 0;

    EXPECT_EQ(control(rig, 0x77404, buf, 0, 4, &info), STATUS_SUCCESS);  // get state
    EXPECT_EQ(info, 4u);
    EXPECT_FALSE(forwarded_code(rig.dev, 0x77404));

    controls.answer = STATUS_BUFFER_TOO_SMALL;
    EXPECT_EQ(control(rig, 0x77408, buf, 0, 0), STATUS_BUFFER_TOO_SMALL);

    controls.answer = STATUS_INVALID_DEVICE_REQUEST;  // not one of its own: goes down
    rig.dev.set_control_result(0x777FC, STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(control(rig, 0x777FC, buf, 0, 0), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_TRUE(forwarded_code(rig.dev, 0x777FC));

    // Outside the range (other function numbers, other device types) never reaches it.
    control(rig, 0x73000 | (0xCFF << 2), buf, 0, 0);
    control(rig, 0x2D0000 | (0xD00 << 2), buf, 0, 0);
    EXPECT_EQ(controls.codes, (std::vector<std::uint32_t>{0x77404, 0x77408, 0x777FC}));
}

TEST(Routing, FailedOnlineBelowLeavesTheFilterFailed) {
    Rig rig(8, 64);
    rig.dev.set_control_result(kIoctlVolumeOnline, STATUS_IO_DEVICE_ERROR);
    bool loader_ran = false;
    rig.online([&](VolumeFilter&, Request&) { loader_ran = true; });
    ASSERT_TRUE(rig.online_request->wait_for(5s));
    EXPECT_EQ(rig.online_request->status, STATUS_IO_DEVICE_ERROR);
    EXPECT_FALSE(loader_ran);
    EXPECT_EQ(rig.filter->state(), FilterState::Failed);
    const LastError e = rig.filter->last_error();
    EXPECT_EQ(e.code, kErrOnlineFailed);
    EXPECT_EQ(e.detail1, raw(STATUS_IO_DEVICE_ERROR));
    rig.settle();
    EXPECT_FALSE(rig.filter->gate().closed());
    EXPECT_EQ(rig.write(0, pattern(8, 1)), STATUS_SUCCESS);  // passes through

    // A second online request in any other state just goes down.
    std::vector<std::uint8_t> buf(4);
    EXPECT_EQ(control(rig, kIoctlVolumeOnline, buf, 0, 0), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(rig.filter->state(), FilterState::Failed);
}

TEST(Routing, DeviceNameIsCapturedOnce) {
    Rig rig(8, 64);
    const std::u16string name = u"\\Device\\HarddiskVolume3";
    std::vector<std::uint8_t> answer(2 + name.size() * 2);
    answer[0] = std::uint8_t(name.size() * 2);
    std::memcpy(answer.data() + 2, name.data(), name.size() * 2);
    rig.dev.set_control_result(kIoctlMountdevQueryDeviceName, STATUS_SUCCESS, answer);

    std::vector<std::uint8_t> small(4);
    EXPECT_EQ(control(rig, kIoctlMountdevQueryDeviceName, small, 0, 4), STATUS_SUCCESS);
    EXPECT_EQ(rig.filter->device_name_length(), 0u);  // a truncated answer is not kept

    std::vector<std::uint8_t> out(256);
    EXPECT_EQ(control(rig, kIoctlMountdevQueryDeviceName, out, 0, 256), STATUS_SUCCESS);
    std::u16string got(rig.filter->device_name_length(), u'\0');
    rig.filter->device_name(got.data(), got.size());
    EXPECT_EQ(got, name);
}

std::vector<std::uint8_t> link(const std::u16string& s) {
    std::vector<std::uint8_t> v(2 + s.size() * 2);
    store_le16(v.data(), std::uint16_t(s.size() * 2));
    for (std::size_t i = 0; i < s.size(); ++i) store_le16(v.data() + 2 + 2 * i, s[i]);
    return v;
}

TEST(Routing, DriveLetterFollowsLinkNames) {
    struct Case {
        std::u16string name;
        std::uint8_t letter;
    };
    for (const Case& k : {Case{u"\\DosDevices\\E:", 'E'}, Case{u"\\DOSDEVICES\\f:", 'f'},
                          Case{u"\\dosdevices\\G:", 'G'}, Case{u"\\DosDevices\\EF:", 0},
                          Case{u"\\??\\Volume{1}", 0}, Case{u"\\DosDevices\\E;", 0}}) {
        Rig rig(8, 64);
        auto in = link(k.name);
        control(rig, kIoctlMountdevLinkCreated, in, std::uint32_t(in.size()), 0);
        EXPECT_EQ(rig.filter->drive_letter(), k.letter);
        EXPECT_TRUE(forwarded_code(rig.dev, kIoctlMountdevLinkCreated));
        control(rig, kIoctlMountdevLinkDeleted, in, std::uint32_t(in.size()), 0);
        EXPECT_EQ(rig.filter->drive_letter(), 0);
    }
    Rig rig(8, 64);
    auto in = link(u"\\DosDevices\\E:");
    control(rig, kIoctlMountdevLinkCreated, in, 10, 0);  // input cut short: ignored
    EXPECT_EQ(rig.filter->drive_letter(), 0);
}

TEST(Routing, StartCopiesCharacteristicsAndUsageNotificationGuardsHibernation) {
    Rig rig(8, 64);
    rig.dev.set_flags(kDoDirectIo, kFileRemovableMedia | 0x100);
    Request start(MajorFunction::Pnp, kPnpStartDevice);
    rig.filter->dispatch(start);
    EXPECT_EQ(rig.filter->characteristics(), kFileRemovableMedia);
    rig.protect({});

    Request hib(MajorFunction::Pnp, kPnpDeviceUsageNotification);
    hib.usage_type = DeviceUsageType::Hibernation;
    hib.in_path = true;
    EXPECT_EQ(rig.filter->dispatch(hib), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(hib.status, STATUS_INVALID_DEVICE_REQUEST);

    Request paging(MajorFunction::Pnp, kPnpDeviceUsageNotification);
    paging.usage_type = DeviceUsageType::Paging;
    paging.in_path = true;
    rig.filter->dispatch(paging);
    EXPECT_EQ(paging.status, STATUS_SUCCESS);
    EXPECT_EQ(rig.filter->device_flags() & kDoPowerPagable, 0u);  // the device below is not
    rig.dev.set_flags(kDoDirectIo | kDoPowerPagable, 0);
    Request again(MajorFunction::Pnp, kPnpDeviceUsageNotification);
    again.usage_type = DeviceUsageType::Paging;
    rig.filter->dispatch(again);
    EXPECT_NE(rig.filter->device_flags() & kDoPowerPagable, 0u);

    Rig plain(8, 64);
    plain.passthrough();
    Request hib2(MajorFunction::Pnp, kPnpDeviceUsageNotification);
    hib2.usage_type = DeviceUsageType::Hibernation;
    hib2.in_path = true;
    plain.filter->dispatch(hib2);
    EXPECT_EQ(hib2.status, STATUS_SUCCESS);
}

TEST(Routing, RemoveFreesEverythingAndRefusesLaterRequests) {
    Rig rig(8, 64);
    const std::u16string name = u"\\Device\\V1";
    auto answer = link(name);
    rig.dev.set_control_result(kIoctlMountdevQueryDeviceName, STATUS_SUCCESS, answer);
    std::vector<std::uint8_t> out(64);
    control(rig, kIoctlMountdevQueryDeviceName, out, 0, 64);
    rig.protect_range(0, 8);
    const BitmapRun runs[] = {{100, 2}, {300, 1}};
    ASSERT_TRUE(rig.filter->set_bitmap_runs(runs, 2));
    ASSERT_EQ(rig.write(3, pattern(9, 1)), STATUS_SUCCESS);
    EXPECT_GT(rig.pool.outstanding(), 0u);

    Request remove(MajorFunction::Pnp, kPnpRemoveDevice);
    rig.filter->dispatch(remove);
    EXPECT_TRUE(remove.completed());
    EXPECT_TRUE(rig.filter->removed());
    EXPECT_TRUE(rig.events.released);
    EXPECT_EQ(rig.pool.outstanding(), 0u);
    Io late(MajorFunction::Read, 0, 8);
    EXPECT_EQ(rig.filter->dispatch(*late.request), STATUS_DELETE_PENDING);
    EXPECT_EQ(late.request->status, STATUS_DELETE_PENDING);
}

// A commit stand-in: one copy through a commit-copy record, one retry, then done.
class StepCommit final : public CommitHandler {
  public:
    void commit_step(VolumeFilter& f) override {
        std::lock_guard g(m);
        steps.push_back(waiting_seen = f.gate().waiting());
        if (steps.size() == 1) {
            IoRequest* io = f.create_io_request(kIoWrite, nullptr, true);
            ASSERT_NE(io, nullptr);
            ASSERT_TRUE(f.allocate_buffer(*io, 512));
            ASSERT_EQ(send_sub_request(
                          f, false, io->buffer, 0, 512,
                          [](IoRequest& r, NtStatus, std::size_t) {
                              r.owner->release_io_request(&r);  // next step
                          },
                          *io),
                      STATUS_SUCCESS);
        } else if (steps.size() == 2) {
            f.schedule_retry(1ms);  // keeps the unit
        } else {
            f.set_state(FilterState::Protected);
            f.gate().release();
        }
    }
    std::size_t count() {
        std::lock_guard g(m);
        return steps.size();
    }
    std::mutex m;
    std::vector<std::size_t> steps;
    std::size_t waiting_seen = 0;
};

TEST(Routing, CommitStepsRunFromTheGateBetweenWaitingRequests) {
    Rig rig(8, 64, MemoryDevice::Mode::Held);
    StepCommit commit;
    rig.filter->set_commit_handler(&commit);
    rig.protect({});
    Io inflight(MajorFunction::Write, 0, 8);
    rig.filter->dispatch(*inflight.request);
    ASSERT_EQ(rig.dev.held_count(), 1u);

    rig.filter->set_state(FilterState::Committing);
    rig.filter->gate().close_for_commit();
    rig.settle();
    EXPECT_EQ(commit.count(), 0u);  // waits for the write in flight

    Io waiting(MajorFunction::Write, 16, 8);
    rig.filter->dispatch(*waiting.request);
    rig.dev.release_one(0);  // the write in flight ends; the waiting one runs first
    rig.settle();
    EXPECT_EQ(commit.count(), 0u);
    ASSERT_EQ(rig.dev.held_count(), 1u);
    rig.dev.release_one(0);
    rig.settle();
    ASSERT_EQ(commit.count(), 1u);  // first step: its copy is held
    rig.dev.release_all();
    for (int i = 0; i < 200 && commit.count() < 3; ++i) {
        std::this_thread::sleep_for(2ms);
        rig.settle();
    }
    EXPECT_EQ(commit.count(), 3u);
    EXPECT_EQ(rig.filter->state(), FilterState::Protected);
    EXPECT_FALSE(rig.filter->gate().closed());
    EXPECT_EQ(rig.filter->gate().in_flight(), 0);
    EXPECT_EQ(waiting.request->status, STATUS_SUCCESS);
}

}  // namespace
}  // namespace zv::drv

namespace zv::drv {
namespace {

TEST(Routing, AddDeviceAttachesOrReportsNoDevice) {
    CountingPool pool;
    std::unique_ptr<VolumeFilter> f;
    EXPECT_EQ(VolumeFilter::add_device(pool, nullptr, f), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(f, nullptr);

    MemoryDevice dev(4096, 1 << 20);
    dev.set_flags(kDoDirectIo | kDoPowerPagable | 0x40000, 0);
    ASSERT_EQ(VolumeFilter::add_device(pool, &dev, f), STATUS_SUCCESS);
    EXPECT_EQ(f->kind, 2u);
    EXPECT_EQ(f->state(), FilterState::WaitOnline);
    EXPECT_EQ(f->sector_size(), 4096u);
    EXPECT_EQ(f->device_flags(), kDoDirectIo | kDoPowerPagable);
    EXPECT_TRUE(f->gate().closed());
    EXPECT_EQ(f->gate().in_flight(), 0);
    EXPECT_EQ(f->last_error().code, zv::drv::kNoError);
    EXPECT_EQ(f->settings().reserved76, (std::array<std::uint8_t, 255>{}));
    f.reset();
    EXPECT_EQ(pool.outstanding(), 0u);
}

TEST(Routing, MisshapenReadsAndWritesAreInvalidInEveryState) {
    struct Case {
        const char* what;
        std::uint64_t offset;
        std::uint32_t length;
        bool buffer;
    };
    const Case cases[] = {
        {"offset", 100, 512, true}, {"length", 512, 100, true}, {"no buffer", 0, 512, false}};
    for (int protect = 0; protect < 3; ++protect) {
        Rig rig(8, 64);
        if (protect == 1) rig.protect({});
        if (protect == 2) rig.passthrough();
        for (const Case& k : cases)
            for (MajorFunction m : {MajorFunction::Read, MajorFunction::Write}) {
                std::vector<std::uint8_t> buf(1024);
                Request r(m);
                r.offset = k.offset;
                r.length = k.length;
                r.buffer = k.buffer ? buf.data() : nullptr;
                EXPECT_EQ(rig.filter->dispatch(r), STATUS_INVALID_PARAMETER) << k.what;
                EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER) << k.what;
            }
        EXPECT_TRUE(rig.dev.log().empty());
    }
}

TEST(Routing, RequestsPastTheVolumeEndAreNotRedirected) {
    Rig rig(8, 64);
    rig.protect({});
    EXPECT_EQ(rig.write(64 * 8 - 8, pattern(16, 1)), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(rig.dev.log().empty());
    std::lock_guard g(rig.filter->store().map_lock);
    EXPECT_TRUE(rig.filter->store().extents.empty());
}

TEST(Routing, OtherRequestsPassDown) {
    Rig rig(8, 64);
    rig.protect({});
    for (auto [major, minor] : {std::pair{MajorFunction::Create, 0},
                                {MajorFunction::FlushBuffers, 0},
                                {MajorFunction::Power, 2},
                                {MajorFunction::Pnp, kPnpStopDevice},
                                {MajorFunction::Pnp, 0x07}}) {
        Request r(major, std::uint8_t(minor));
        r.status = STATUS_PENDING;
        rig.filter->dispatch(r);
        EXPECT_TRUE(r.completed());
        EXPECT_EQ(r.status, STATUS_SUCCESS);
    }
    EXPECT_EQ(rig.dev.forwarded().size(), 6u);          // online + the five
    EXPECT_EQ(rig.filter->remove_lock().holders(), 1);  // only the device's own hold
}

}  // namespace
}  // namespace zv::drv

namespace zv::drv {
namespace {

TEST(Routing, EmptyReadsAndWritesCompleteWithNothingMoved) {
    Rig rig(8, 64);
    rig.protect({});
    for (MajorFunction m : {MajorFunction::Read, MajorFunction::Write}) {
        std::uint8_t byte = 0;
        Request r(m);
        r.offset = 8 * 512;
        r.length = 0;
        r.buffer = &byte;
        rig.filter->dispatch(r);
        ASSERT_TRUE(r.wait_for(5s));
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_EQ(r.information, 0u);
    }
    EXPECT_TRUE(rig.dev.log().empty());
}

}  // namespace
}  // namespace zv::drv
