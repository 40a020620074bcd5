#include "driver/kernel_env.h"
#include "testing/counting_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "testing/memory_device.h"

namespace zv::drv {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kTagA = pool_tag('T', 's', 't', 'A');
constexpr std::uint32_t kTagB = pool_tag('T', 's', 't', 'B');

TEST(CountingPool, CountsPerTagAndFailsOnDemand) {
    CountingPool pool;
    void* a = pool.allocate(16, kTagA);
    void* b = pool.allocate(32, kTagB);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(pool.outstanding(), 2u);
    EXPECT_EQ(pool.outstanding(kTagA), 1u);
    EXPECT_EQ(pool.outstanding_bytes(), 48u);

    pool.fail(kTagB, 1, 2);  // one B succeeds, the next two fail, then B works again
    void* c = pool.allocate(8, kTagA);
    void* d = pool.allocate(8, kTagB);
    EXPECT_NE(c, nullptr);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(pool.allocate(8, kTagB), nullptr);
    EXPECT_EQ(pool.allocate(8, kTagB), nullptr);
    void* e = pool.allocate(8, kTagB);
    EXPECT_NE(e, nullptr);
    EXPECT_EQ(pool.failures(), 2u);

    pool.fail(0, 0, -1);  // everything fails until cleared
    EXPECT_EQ(pool.allocate(1, kTagA), nullptr);
    pool.clear_failures();
    void* f = pool.allocate(1, kTagA);
    EXPECT_NE(f, nullptr);

    for (void* p : {a, c, f}) pool.release(p, kTagA);
    for (void* p : {b, d, e}) pool.release(p, kTagB);
    EXPECT_EQ(pool.outstanding(), 0u);
    EXPECT_EQ(pool.tag_mismatches(), 0u);
    int x;
    pool.release(&x, kTagA);
    EXPECT_EQ(pool.tag_mismatches(), 1u);
}

TEST(ThreadDpcQueue, RunsOneAtATimeAndQueuesOnce) {
    ThreadDpcQueue q;
    std::atomic<int> runs{0}, inside{0}, overlap{0};
    struct Ctx {
        std::atomic<int>* runs;
        std::atomic<int>* inside;
        std::atomic<int>* overlap;
    } ctx{&runs, &inside, &overlap};
    auto routine = [](Dpc&, void* c) {
        auto* x = static_cast<Ctx*>(c);
        if (x->inside->fetch_add(1) != 0) x->overlap->fetch_add(1);
        std::this_thread::sleep_for(1ms);
        x->inside->fetch_sub(1);
        x->runs->fetch_add(1);
    };
    std::vector<std::unique_ptr<Dpc>> dpcs;
    for (int i = 0; i < 8; ++i) dpcs.push_back(std::make_unique<Dpc>(routine, &ctx));
    for (auto& d : dpcs) EXPECT_TRUE(q.insert(*d));
    q.flush();
    EXPECT_EQ(runs.load(), 8);
    EXPECT_EQ(overlap.load(), 0);

    // A DPC that is still queued is not queued twice.
    std::atomic<bool> release{false};
    Dpc blocker(
        [](Dpc&, void* c) {
            while (!static_cast<std::atomic<bool>*>(c)->load()) std::this_thread::yield();
        },
        &release);
    ASSERT_TRUE(q.insert(blocker));
    EXPECT_TRUE(q.insert(*dpcs[0]));
    EXPECT_FALSE(q.insert(*dpcs[0]));
    release = true;
    q.flush();
    EXPECT_EQ(runs.load(), 9);
}

TEST(ThreadTimer, FiresOnceAndCanBeCancelled) {
    ThreadDpcQueue q;
    ThreadTimer timer(q);
    LocalEvent fired(EventType::Synchronization);
    Dpc dpc([](Dpc&, void* c) { static_cast<LocalEvent*>(c)->set(); }, &fired);
    timer.set(5ms, dpc);
    EXPECT_TRUE(fired.wait_for(5s));
    EXPECT_FALSE(fired.wait_for(30ms));  // one shot

    timer.set(10s, dpc);
    EXPECT_TRUE(timer.cancel());
    EXPECT_FALSE(timer.cancel());
    EXPECT_FALSE(fired.wait_for(20ms));
}

TEST(LocalEvent, ManualAndAutoReset) {
    LocalEvent manual(EventType::Notification);
    EXPECT_FALSE(manual.wait_for(0ms));
    manual.set();
    EXPECT_TRUE(manual.wait_for(0ms));
    EXPECT_TRUE(manual.wait_for(0ms));
    manual.reset();
    EXPECT_FALSE(manual.signalled());

    LocalEvent automatic(EventType::Synchronization);
    std::thread t([&] { automatic.set(); });
    EXPECT_TRUE(automatic.wait_for(5s));
    t.join();
    EXPECT_FALSE(automatic.signalled());
}

TEST(Request, LowerCompletionCanKeepTheRequest) {
    Request r(MajorFunction::DeviceControl);
    int calls = 0;
    r.set_lower_completion(
        [](Request& req, void* c) {
            ++*static_cast<int*>(c);
            EXPECT_EQ(req.status, STATUS_IO_DEVICE_ERROR);
            return STATUS_MORE_PROCESSING_REQUIRED;
        },
        &calls);
    r.complete(STATUS_IO_DEVICE_ERROR, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(r.completed());
    r.complete(STATUS_SUCCESS, 7);  // the driver that kept it completes it for good
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(r.completed());
    EXPECT_EQ(r.information, 7u);
}

// A waiter may free the request as soon as wait() returns, whether it found the request
// completed or slept until another thread completed it; requests that share a wake-up slot
// do not wake each other for good. The sanitizer builds check that nothing touches a freed
// request.
TEST(Request, WaitersWakeAndMayFreeTheRequestAtOnce) {
    constexpr int kRounds = 2000;
    std::vector<std::unique_ptr<Request>> requests;
    for (int i = 0; i < kRounds; ++i)
        requests.push_back(std::make_unique<Request>(MajorFunction::Write));
    std::atomic<int> next{0};
    std::thread completer([&] {
        for (int i = 0; i < kRounds; ++i) {
            while (next.load() <= i) std::this_thread::yield();
            requests[i]->complete(STATUS_SUCCESS, std::uint64_t(i));
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        Request* r = requests[i].get();
        next.store(i + 1);  // now the completer may race this wait
        if (i % 3 == 0) {
            ASSERT_TRUE(r->wait_for(10s));
        } else {
            r->wait();
        }
        EXPECT_TRUE(r->completed());
        EXPECT_EQ(r->information, std::uint64_t(i));
        requests[i].reset();
    }
    completer.join();

    // A wait that times out leaves the request waitable; its completion wakes the next wait.
    Request late(MajorFunction::Read);
    EXPECT_FALSE(late.wait_for(1ms));
    EXPECT_FALSE(late.completed());
    std::thread t([&] { late.complete(STATUS_SUCCESS, 1); });
    late.wait();
    EXPECT_TRUE(late.completed());
    t.join();
}

TEST(Request, CancelRunsTheCancelRoutineOnce) {
    Request r(MajorFunction::Read);
    static int cancels;
    cancels = 0;
    r.set_cancel_routine([](Request& req) {
        ++cancels;
        req.complete(STATUS_CANCELLED, 0);
    });
    r.cancel();
    r.cancel();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(r.cancelled());
    EXPECT_EQ(r.status, STATUS_CANCELLED);
}

TEST(RemoveLock, RemovalWaitsForHoldersAndRefusesNewOnes) {
    RemoveLock lock;
    ASSERT_EQ(lock.acquire(), STATUS_SUCCESS);  // the remover's own hold
    ASSERT_EQ(lock.acquire(), STATUS_SUCCESS);  // a request in flight
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        lock.release_and_wait();
        removed = true;
    });
    while (lock.acquire() != STATUS_DELETE_PENDING) {
        lock.release();
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(removed.load());
    lock.release();
    remover.join();
    EXPECT_TRUE(removed.load());
    EXPECT_EQ(lock.holders(), 0);
}

// ---------------------------------------------------------------------------------------

struct Done {
    std::atomic<int> calls{0};
    NtStatus status = STATUS_SUCCESS;
    std::size_t bytes = 0;
    static void cb(void* c, NtStatus s, std::size_t b) {
        auto* d = static_cast<Done*>(c);
        d->status = s;
        d->bytes = b;
        d->calls.fetch_add(1);
    }
};

TEST(MemoryDevice, InlineTransfersAndFaults) {
    MemoryDevice dev(512, 8192);
    std::vector<std::uint8_t> w(1024, 0xAB), r(1024, 0);
    Done d;
    dev.write(512, w.data(), w.size(), Done::cb, &d);
    EXPECT_EQ(d.calls.load(), 1);  // completed inside write()
    EXPECT_EQ(d.status, STATUS_SUCCESS);
    EXPECT_EQ(d.bytes, 1024u);
    dev.read(512, r.data(), r.size(), Done::cb, &d);
    EXPECT_EQ(r, w);

    dev.set_fault_rule([](const MemoryDevice::Transfer& t) {
        MemoryDevice::Fault f;
        if (t.write)
            f.status = STATUS_IO_DEVICE_ERROR;
        else
            f.max_bytes = 512;
        return f;
    });
    dev.write(0, w.data(), 512, Done::cb, &d);
    EXPECT_EQ(d.status, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(d.bytes, 0u);
    std::fill(r.begin(), r.end(), 0);
    dev.read(512, r.data(), r.size(), Done::cb, &d);
    EXPECT_EQ(d.status, STATUS_SUCCESS);
    EXPECT_EQ(d.bytes, 512u);  // shortened
    EXPECT_EQ(r[511], 0xAB);
    EXPECT_EQ(r[512], 0);

    // A delayed transfer completes no earlier than asked.
    dev.set_fault_rule([](const MemoryDevice::Transfer&) {
        MemoryDevice::Fault f;
        f.delay = std::chrono::milliseconds(5);
        return f;
    });
    const auto t0 = std::chrono::steady_clock::now();
    dev.read(0, r.data(), 512, Done::cb, &d);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(5));
    EXPECT_EQ(d.status, STATUS_SUCCESS);

    dev.set_fault_rule(nullptr);
    dev.read(8192 - 512, r.data(), 1024, Done::cb, &d);  // past the end
    EXPECT_EQ(d.status, STATUS_INVALID_PARAMETER);
}

TEST(MemoryDevice, HeldTransfersCompleteInTheOrderReleased) {
    MemoryDevice dev(512, 4096, MemoryDevice::Mode::Held);
    std::vector<std::uint8_t> a(512, 1), b(512, 2);
    Done da, db;
    dev.write(0, a.data(), 512, Done::cb, &da);
    dev.write(0, b.data(), 512, Done::cb, &db);
    EXPECT_EQ(dev.held_count(), 2u);
    EXPECT_EQ(da.calls.load() + db.calls.load(), 0);
    ASSERT_TRUE(dev.release_one(1));  // the second write lands first
    ASSERT_TRUE(dev.release_one(0));
    std::uint8_t x;
    dev.peek(0, &x, 1);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(dev.log().size(), 2u);
}

TEST(MemoryDevice, WorkerCompletesOnAnotherThreadShuffled) {
    // Queue everything first, so the worker has a choice to make.
    MemoryDevice dev(512, 64 * 512, MemoryDevice::Mode::Held, 7);
    std::vector<Done> done(32);
    std::vector<std::uint8_t> data(512 * 32);
    for (std::size_t i = 0; i < 32; ++i) {
        std::fill_n(data.begin() + std::ptrdiff_t(i * 512), 512, std::uint8_t(i));
        dev.write(i * 512, data.data() + i * 512, 512, Done::cb, &done[i]);
    }
    dev.set_mode(MemoryDevice::Mode::Worker);
    dev.wait_idle();
    for (auto& d : done) EXPECT_EQ(d.calls.load(), 1);
    auto log = dev.log();
    bool reordered = false;
    for (std::size_t i = 1; i < log.size(); ++i) reordered |= log[i].offset < log[i - 1].offset;
    EXPECT_TRUE(reordered);
    auto snap = dev.snapshot();
    for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(snap[i * 512], i);
}

TEST(MemoryDevice, ForwardedControlsAnswerAsConfigured) {
    MemoryDevice dev(512, 4096);
    dev.set_control_result(0x4D0008, STATUS_SUCCESS, {4, 0, 'X', 0, 'Y', 0});
    std::uint8_t out[4] = {};
    Request r(MajorFunction::DeviceControl);
    r.control_code = 0x4D0008;
    r.system_buffer = out;
    r.output_length = sizeof out;
    dev.forward(r);
    EXPECT_TRUE(r.completed());
    EXPECT_EQ(r.information, 4u);
    EXPECT_EQ(out[2], 'X');
    ASSERT_EQ(dev.forwarded().size(), 1u);
    EXPECT_EQ(dev.forwarded()[0].control_code, 0x4D0008u);
}

}  // namespace
}  // namespace zv::drv
