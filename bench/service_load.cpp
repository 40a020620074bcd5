// Load on the service's network face (a measurement, not a test): inside a network of its
// own, the real nltzvsrv over a fake volume C: gets status requests ("99") from loopback,
// first as UDP datagrams at a fixed rate, then over concurrent TCP connections, while this
// program is the console that takes the answers on TCP 50000. Prints answers per second and
// the service's CPU time and resident memory before and after each phase.
//
//   bench_service_load [--seconds N] [--rate PER_SECOND] [--connections N] [--rounds N]
//                      [--service PATH]
//
// Defaults: 30 s of 1000 datagrams per second, then 50 connections sharing the same rate for
// a third of that time, once (more rounds show whether memory keeps growing). Every loop is
// bounded by its phase's end.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_usage.h"
#include "control/ufunc.h"
#include "stores/registry.h"
#include "testing/fake_volume.h"
#include "testing/files.h"
#include "testing/netns.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "tests/service/command_console.h"

namespace {

using namespace std::chrono_literals;
using namespace zv::service::cmdtest;
using Clock = std::chrono::steady_clock;

struct Usage {
    double cpu_seconds = 0;
    long rss_kib = 0;
};

Usage usage_of(pid_t pid) {
    return {zv::bench::process_cpu_seconds(pid), zv::bench::process_status_kib(pid, "VmRSS:")};
}

void print_usage(const char* when, const Usage& u) {
    std::printf("  %-22s CPU %7.2f s   VmRSS %7ld KiB\n", when, u.cpu_seconds, u.rss_kib);
}

// The console: accepts answers until told to stop, counting the well-formed ones.
class AnswerCounter {
  public:
    bool start() {
        listen_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int on = 1;
        ::setsockopt(listen_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const auto a = ipv4_address("127.0.0.1", zv::kConsolePort);
        if (::bind(listen_.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_.get(), 4096) != 0)
            return false;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    long answers() const { return answers_; }
    long bad() const { return bad_; }

  private:
    void run() {
        while (!stop_) {
            pollfd p{listen_.get(), POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) continue;
            Fd conn(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            std::array<std::uint8_t, 4 + zv::TStatusRecord::kSize> frame{};
            if (read_exactly(conn.get(), frame.data(), frame.size(), 2000) && frame[2] == 0x04 &&
                frame[3] == 0x08)
                ++answers_;
            else
                ++bad_;
        }
    }
    Fd listen_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> answers_{0};
    std::atomic<long> bad_{0};
};

// Sends `per_second` requests spread evenly until `end`, by `send_one`. The count sent.
template <class Send>
long paced(double per_second, Clock::time_point end, Send send_one) {
    const auto gap = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / per_second));
    auto next = Clock::now();
    long sent = 0;
    while (next < end) {
        if (send_one()) ++sent;
        next += gap;
        std::this_thread::sleep_until(next);
    }
    return sent;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 30;
    double rate = 1000;
    int connections = 50;
    int rounds = 1;
    std::string service = ZV_NLTZVSRV_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--seconds")
            seconds = std::atoi(argv[i + 1]);
        else if (a == "--rate")
            rate = std::atof(argv[i + 1]);
        else if (a == "--connections")
            connections = std::atoi(argv[i + 1]);
        else if (a == "--rounds")
            rounds = std::atoi(argv[i + 1]);
        else if (a == "--service")
            service = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (seconds <= 0 || rate <= 0 || connections <= 0 || rounds <= 0 || rounds > 100) return 2;

    if (auto err = zv::test::enter_private_network(); !err.empty()) {
        std::fprintf(stderr, "no network of our own: %s\n", err.c_str());
        return 1;
    }
    zv::test::TempDir dir;
    const zv::platform::StationPaths paths{dir.path(), dir.path() / "run"};
    zv::test::FakeVolume c;
    if (!c.serve(*paths.volume_socket('C'))) return 1;
    const auto registry = zv::platform::station_registry(paths);
    (void)registry.write_string(zv::platform::Hive::LocalMachine, zv::kProductKey, "Version",
                                "zorvik3.2.1.40");
    zv::test::write_text(
        dir.path() / "actions.conf",
        "disable_updates =\nenable_updates =\nboot_status_policy =\nstart_companion =\n");
    zv::test::write_text(
        dir.path() / "power.conf",
        "restart = true\npoweroff = true\nforced_restart = true\nforced_poweroff = true\n");

    AnswerCounter console;
    if (!console.start()) return 1;
    zv::test::Child nltzvsrv;
    if (!nltzvsrv.spawn({service, "--root", paths.root.string(), "--run", paths.run.string()},
                        dir.path() / "nltzvsrv.log",
                        {"NOTIFY_SOCKET=" + (dir.path() / "none").string()}))
        return 1;
    if (!zv::test::wait_until([&] { return connect_tcp("127.0.0.1", zv::kCommandPort).get() >= 0; },
                              20s)) {
        std::fprintf(stderr, "nltzvsrv did not come up:\n%s\n",
                     zv::test::read_text(dir.path() / "nltzvsrv.log").c_str());
        return 1;
    }
    const pid_t pid = nltzvsrv.pid();
    const auto request = wire(console_record("99"));
    std::printf("nltzvsrv load: %d s of %.0f datagrams/s, then %d TCP connections for %d s\n",
                seconds, rate, connections, std::max(1, seconds / 3));
    print_usage("before", usage_of(pid));

    for (int round = 1; round <= rounds; ++round) {
        const long answered_before = console.answers();
        // Phase 1: datagrams at the rate.
        const Usage before_udp = usage_of(pid);
        Fd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const auto to = ipv4_address("127.0.0.1", zv::kCommandPort);
        auto t0 = Clock::now();
        long sent = paced(rate, t0 + std::chrono::seconds(seconds), [&] {
            return ::sendto(udp.get(), request.data(), request.size(), 0,
                            reinterpret_cast<const sockaddr*>(&to),
                            sizeof to) == static_cast<ssize_t>(request.size());
        });
        std::this_thread::sleep_for(2s);  // the last answers
        double took = std::chrono::duration<double>(Clock::now() - t0).count() - 2.0;
        const long udp_answers = console.answers() - answered_before;
        const Usage after_udp = usage_of(pid);
        std::printf("UDP: %ld sent, %ld answered (%.0f answers/s), CPU %.0f%% of one core\n", sent,
                    udp_answers, static_cast<double>(udp_answers) / took,
                    100.0 * (after_udp.cpu_seconds - before_udp.cpu_seconds) / took);
        print_usage(("round " + std::to_string(round) + ", datagrams").c_str(), after_udp);

        // Phase 2: the same rate spread over concurrent connections.
        const int tcp_seconds = std::max(1, seconds / 3);
        std::atomic<long> tcp_sent{0};
        std::atomic<int> refused{0};
        const auto frame = zv::encode_frame(request);
        t0 = Clock::now();
        const auto end = t0 + std::chrono::seconds(tcp_seconds);
        std::vector<std::thread> senders;
        for (int i = 0; i < connections; ++i) {
            senders.emplace_back([&] {
                Fd tcp = connect_tcp("127.0.0.1", zv::kCommandPort);
                if (tcp.get() < 0) {
                    ++refused;
                    return;
                }
                tcp_sent += paced(rate / connections, end,
                                  [&] { return write_all(tcp.get(), frame.data(), frame.size()); });
            });
        }
        for (auto& t : senders) t.join();
        std::this_thread::sleep_for(2s);
        took = std::chrono::duration<double>(Clock::now() - t0).count() - 2.0;
        const long tcp_answers = console.answers() - answered_before - udp_answers;
        const Usage after_tcp = usage_of(pid);
        std::printf(
            "TCP: %d connections (%d refused), %ld sent, %ld answered (%.0f answers/s), CPU %.0f%% "
            "of "
            "one core\n",
            connections, refused.load(), tcp_sent.load(), tcp_answers,
            static_cast<double>(tcp_answers) / took,
            100.0 * (after_tcp.cpu_seconds - after_udp.cpu_seconds) / took);
        print_usage(("round " + std::to_string(round) + ", connections").c_str(), after_tcp);
    }
    std::printf("malformed answers: %ld; service alive: %s\n", console.bad(),
                nltzvsrv.alive() ? "yes" : "no");

    nltzvsrv.stop();
    console.stop();
    return 0;
}
