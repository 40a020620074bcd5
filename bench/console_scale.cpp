// The console against thousands of PCs (a measurement program, not a Google Benchmark).
// In a network namespace of its own: the console core on the real ports, and in a second
// process simulated stations that answer each status poll from their own loopback address
// (127.1.x.y) with an enciphered status record over TCP, and count the commands they get.
//
// For 500, 2,000 and 5,000 stations (or the counts given as arguments) it reports:
//   - the time from the poll until every record is applied, for new stations (each one a
//     database row) and for known ones (each one an ARP lookup);
//   - the console's CPU time for those rounds and its memory (resident, peak), and the CPU
//     time the simulated stations took meanwhile (they share the machine's cores with it);
//   - the time to send one command to every station, and how many arrived.
// Each size runs twice, side by side: with legacy records, and in secure mode, where the
// stations (enrolled with keys of their own after the first round) take only sealed
// records and answer sealed, so the console opens and judges every answer and seals every
// command to its station's key. The last table gives secure mode's cost as ratios.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_usage.h"
#include "common/framing.h"
#include "common/md5.h"
#include "common/records.h"
#include "console/core/console.h"
#include "console/presenters/database_presenter.h"
#include "secure/sealed_record.h"
#include "testing/netns.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"

namespace {

using namespace zv;
using namespace zv::console;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSenderThreads = 16;

std::string station_address(int i) {
    std::string a = "127.1.";
    a += std::to_string(i / 250);
    a += '.';
    a += std::to_string(i % 250 + 1);
    return a;
}

// Appended piecewise: GCC 12 at -O3 warns (wrongly) about "literal" + std::string.
std::string pc_name(int i) {
    std::string s = "PC-";
    s += std::to_string(i);
    return s;
}
std::string round_text(int round) {
    std::string s = "r";
    s += std::to_string(round);
    return s;
}

zv::secure::KeyPair station_key(int i) {
    std::array<std::uint8_t, 32> seed{};
    seed[0] = static_cast<std::uint8_t>(i);
    seed[1] = static_cast<std::uint8_t>(i >> 8);
    seed[2] = static_cast<std::uint8_t>(i >> 16);
    seed[31] = 0x5a;
    return *zv::secure::KeyPair::from_seed(seed);
}

// What the simulated stations of a secure run know: their keys, the site's trust and
// broadcast key, and the console key they answer to.
struct SecureSide {
    std::vector<zv::secure::KeyPair> keys;
    zv::secure::Trust trust;
    zv::secure::SharedKey broadcast{};
    zv::secure::PublicKey console{};
};

// One status record, enciphered and framed, from station i's own address.
bool answer_from(int i, const std::vector<std::uint8_t>& frame) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    ::inet_pton(AF_INET, station_address(i).c_str(), &from.sin_addr);
    to.sin_port = htons(kConsolePort);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    bool ok = false;
    for (int attempt = 0; attempt < 50 && !ok; ++attempt) {  // bounded: a full backlog retries
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 && errno != EINVAL)
            break;
        ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        if (!ok) std::this_thread::sleep_for(1ms);
    }
    ok = ok &&
         ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
    ::close(fd);
    return ok;
}

// The stations: wait for datagrams on UDP 50001; every new poll round is answered by all of
// them at once, every other command is counted. Reports "commands N" on `report`.
[[noreturn]] void run_stations(int count, int report, const SecureSide* secure_side) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1, size = 16 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kCommandPort);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(3);
    (void)!::write(report, "ready\n", 6);
    std::uint32_t last_session = 100000;
    int round = 0;
    long commands = 0;
    std::vector<std::uint8_t> buf(4096);
    // Secure run: after "gosecure" only sealed records count, each opened by its station.
    bool secure_now = false;
    std::map<zv::secure::PublicKey, int> by_key;
    std::vector<zv::secure::SharedKey> answer_keys;
    if (secure_side) {
        for (int i = 0; i < count; ++i) {
            by_key[secure_side->keys[static_cast<std::size_t>(i)].public_key()] = i;
            answer_keys.push_back(*zv::secure::shared_key(
                secure_side->keys[static_cast<std::size_t>(i)], secure_side->console));
        }
    }
    const auto now_s = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) {
            if (commands > 0) {
                std::string line = "commands ";
                line += std::to_string(commands);
                line += '\n';
                (void)!::write(report, line.data(), line.size());
                commands = 0;
            }
            continue;
        }
        const auto n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) continue;
        const std::span<const std::uint8_t> wire(buf.data(), static_cast<std::size_t>(n));
        TCmdRecord cmd;
        bool sealed = false;
        if (secure_side && zv::secure::looks_sealed(wire)) {
            // The target key says which station it is for (broadcast: any can open it).
            constexpr std::size_t kTargetAt = 4 + 1 + 32;
            if (wire.size() < kTargetAt + 32) continue;
            zv::secure::PublicKey target{};
            std::copy_n(wire.begin() + kTargetAt, 32, target.begin());
            const int who = target == zv::secure::kBroadcast ? 0
                            : by_key.count(target)           ? by_key[target]
                                                             : -1;
            if (who < 0) continue;
            const auto opened = zv::secure::open_record(
                wire, {.self = secure_side->keys[static_cast<std::size_t>(who)],
                       .trust = secure_side->trust,
                       .broadcast = secure_side->broadcast,
                       .now = now_s(),
                       .replay = nullptr});
            if (!opened || opened->payload.size() != TCmdRecord::kSize) continue;
            cmd = TCmdRecord::decode(std::span<const std::uint8_t, TCmdRecord::kSize>(
                opened->payload.data(), TCmdRecord::kSize));
            sealed = true;
        } else {
            if (n != static_cast<ssize_t>(TCmdRecord::kSize)) continue;
            cmd = decode_enciphered<TCmdRecord>(
                std::span<const std::uint8_t, TCmdRecord::kSize>(buf.data(), TCmdRecord::kSize),
                kCmdRecordKey);
        }
        if (cmd.command == "quit") _exit(0);
        if (cmd.command == "gosecure") {
            secure_now = true;
            continue;
        }
        // A station in secure mode acts on nothing plain.
        if (secure_now && !sealed) continue;
        if (cmd.command != "sendconf") {
            ++commands;
            continue;
        }
        if (cmd.session_id == last_session) continue;
        last_session = cmd.session_id;
        ++round;
        std::vector<std::thread> senders;
        for (int t = 0; t < kSenderThreads; ++t)
            senders.emplace_back([=] {
                for (int i = t; i < count; i += kSenderThreads) {
                    TStatusRecord r;
                    r.session_id = cmd.session_id;
                    r.computer_name = pc_name(i);
                    r.station_address = station_address(i);
                    r.console_address = cmd.reply_address;
                    r.mac_address = "02-00-00-00-00-01";
                    r.product_version = "Build-510";
                    r.protection_state = 1;
                    r.drive_list = "C:2;";
                    r.password_digest = md5_hex("kilp");
                    r.message = round_text(round);
                    std::vector<std::uint8_t> frame;
                    if (secure_now) {
                        const auto plain = r.encode();
                        auto& key = secure_side->keys[static_cast<std::size_t>(i)];
                        const auto sealed_answer =
                            zv::secure::seal_record(key, answer_keys[static_cast<std::size_t>(i)],
                                                    {.kind = zv::secure::RecordKind::status,
                                                     .target = secure_side->console,
                                                     .counter = static_cast<std::uint64_t>(round),
                                                     .grant = {},
                                                     .payload = plain});
                        frame = encode_frame(sealed_answer);
                    } else {
                        const auto wire = encode_enciphered(r, kStatusRecordKey);
                        frame = encode_frame(wire);
                    }
                    answer_from(i, frame);
                }
            });
        for (auto& s : senders) s.join();
    }
}

double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// One size and mode, in a process of its own so the memory figures are this size's.
FILE* figures = nullptr;

int run_size(int count, bool secure_run) {
    zv::test::TempDir tmp;
    testing::ScriptedDialogs dialogs;
    testing::ManualClock manual;
    ConsoleSettings settings;
    settings.database = tmp.path() / "stations.db";
    settings.reply_address = "127.0.0.1";
    settings.status_broadcast = {"127.255.255.255", kCommandPort};
    settings.listener.address = "127.0.0.1";
    Console console(settings, manual);
    DatabasePresenter database(console, dialogs);
    dialogs.answer(gui::Answer::yes);
    if (!database.open()) return 1;
    console.signed_in("kilp");
    SecureSide side;
    if (secure_run) {
        if (auto k = console.open_keys(true); !k) {
            std::fprintf(stderr, "console keys: %s\n", k.error().c_str());
            return 1;
        }
        for (int i = 0; i < count; ++i) side.keys.push_back(station_key(i));
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        side.trust = console.keys()->trust(now);
        side.broadcast = *console.keys()->broadcast();
        side.console = console.keys()->console().public_key();
    }

    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return 1;
    std::fflush(stdout);
    const pid_t stations = ::fork();
    if (stations == 0) {
        ::close(pipe_fds[0]);
        run_stations(count, pipe_fds[1], secure_run ? &side : nullptr);
    }
    ::close(pipe_fds[1]);
    FILE* report = ::fdopen(pipe_fds[0], "r");
    char line[128];
    if (!std::fgets(line, sizeof line, report)) return 1;  // "ready"
    std::string why;
    if (!console.show(&why)) {
        std::fprintf(stderr, "console: %s\n", why.c_str());
        return 1;
    }
    const long rss_start = zv::bench::process_status_kib(::getpid(), "VmRSS:");

    // Waits (bounded) until every station's record of `round` is applied.
    auto applied = [&](const std::string& round, double* ms, double* cpu, double* station_cpu) {
        const auto t0 = Clock::now();
        const double c0 = cpu_seconds();
        const double s0 = zv::bench::process_cpu_seconds(stations);
        console.broadcast_status();
        while (ms_since(t0) < 30000) {
            if (console.count_stations([&](const StationEntry& e) {
                    return e.record.message == round;
                }) == static_cast<std::size_t>(count))
                break;
            std::this_thread::sleep_for(2ms);
        }
        *ms = ms_since(t0);
        *cpu = cpu_seconds() - c0;
        *station_cpu = zv::bench::process_cpu_seconds(stations) - s0;
        return console.count_stations(
            [&](const StationEntry& e) { return e.record.message == round; });
    };
    double new_ms = 0, new_cpu = 0, new_station_cpu = 0, known_ms = 0, known_cpu = 0,
           known_station_cpu = 0;
    const auto new_applied = applied("r1", &new_ms, &new_cpu, &new_station_cpu);
    if (secure_run) {
        // Enrolled and moved to secure mode (as accepts and the mode command would leave
        // them); from now on they take and send sealed records only.
        for (int i = 0; i < count; ++i)
            console.set_station_secure(pc_name(i),
                                       side.keys[static_cast<std::size_t>(i)].public_key(),
                                       zv::secure::Mode::secure);
        console.send_command("gosecure", "127.0.0.1", Target::Address);
        std::this_thread::sleep_for(100ms);
    }
    console.refresh();
    const auto known_applied = applied("r2", &known_ms, &known_cpu, &known_station_cpu);

    std::vector<std::string> all;
    for (int i = 0; i < count; ++i) all.push_back(pc_name(i));
    const auto t0 = Clock::now();
    const double c0 = cpu_seconds();
    console.send_command("99", "", Target::Selection, all);
    const double send_ms = ms_since(t0);
    const double send_cpu = cpu_seconds() - c0;
    long delivered = 0;
    if (std::fgets(line, sizeof line, report)) std::sscanf(line, "commands %ld", &delivered);

    const long rss = zv::bench::process_status_kib(::getpid(), "VmRSS:");
    const long hwm = zv::bench::process_status_kib(::getpid(), "VmHWM:");
    console.send_command("quit", "127.0.0.1", Target::Address);
    console.close();
    ::waitpid(stations, nullptr, 0);
    std::printf(
        "| %5d %-6s | %5zu in %7.1f ms (CPU %6.1f ms, stations %6.1f ms) | %5zu in %7.1f ms (CPU "
        "%6.1f "
        "ms, stations %6.1f ms) | %7.1f ms (CPU %5.1f ms), %5ld arrived | %6.1f MB (start %5.1f, "
        "peak %6.1f) |\n",
        count, secure_run ? "secure" : "legacy", new_applied, new_ms, new_cpu * 1000,
        new_station_cpu * 1000, known_applied, known_ms, known_cpu * 1000, known_station_cpu * 1000,
        send_ms, send_cpu * 1000, delivered, rss / 1024.0, rss_start / 1024.0, hwm / 1024.0);
    // For the ratio table: the known round and the command to all, in this mode.
    std::fprintf(figures, "%d %d %.3f %.3f %.3f %.3f %ld\n", count, secure_run ? 1 : 0, known_ms,
                 known_cpu * 1000, send_ms, send_cpu * 1000, delivered);
    std::fflush(figures);
    std::fflush(stdout);
    return new_applied == static_cast<std::size_t>(count) &&
                   known_applied == static_cast<std::size_t>(count)
               ? 0
               : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool number =
            !a.empty() && a.size() <= 5 && a.find_first_not_of("0123456789") == std::string::npos;
        const int n = number ? std::stoi(a) : 0;
        if (n < 1 || n > 60000) {
            std::fprintf(stderr,
                         "usage: bench_console_scale [STATIONS ...]   (1 to 60000 each; default "
                         "500 2000 5000)\n"
                         "Runs as root, in a network namespace of its own.\n");
            return a == "-h" || a == "--help" ? 0 : 2;
        }
        sizes.push_back(n);
    }
    if (sizes.empty()) sizes = {500, 2000, 5000};
    const auto why = zv::test::enter_private_network();
    if (!why.empty()) {
        std::fprintf(stderr, "console_scale: %s (run as root)\n", why.c_str());
        return 1;
    }
    std::printf(
        "| PCs, records | new stations applied | known stations applied | command to all | console "
        "memory |\n");
    std::printf("|---|---|---|---|---|\n");
    std::fflush(stdout);
    figures = std::tmpfile();
    int rc = 0;
    for (int n : sizes)
        for (bool secure_run : {false, true}) {
            const pid_t child = ::fork();
            if (child == 0) _exit(run_size(n, secure_run));
            int status = 0;
            ::waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) rc = 1;
        }
    // Secure mode beside legacy, per size: commands per second and the console's CPU.
    std::rewind(figures);
    struct Figures {
        double known_ms = 0, known_cpu = 0, send_ms = 0, send_cpu = 0;
        long delivered = 0;
    };
    std::map<int, std::array<Figures, 2>> by_size;
    int count, secure_run;
    Figures f;
    while (std::fscanf(figures, "%d %d %lf %lf %lf %lf %ld", &count, &secure_run, &f.known_ms,
                       &f.known_cpu, &f.send_ms, &f.send_cpu, &f.delivered) == 7)
        by_size[count][secure_run ? 1 : 0] = f;
    std::printf(
        "\n| PCs | commands/s legacy | commands/s secure | secure/legacy | console CPU per "
        "command legacy / secure (us) | poll round CPU legacy / secure (ms) | ratio |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const auto& [n, pair] : by_size) {
        const auto& l = pair[0];
        const auto& s = pair[1];
        const double lps = l.send_ms > 0 ? n * 1000.0 / l.send_ms : 0;
        const double sps = s.send_ms > 0 ? n * 1000.0 / s.send_ms : 0;
        std::printf("| %5d | %9.0f | %9.0f | %5.2f | %6.2f / %6.2f | %7.1f / %7.1f | %5.2f |\n", n,
                    lps, sps, lps > 0 ? sps / lps : 0, l.send_cpu * 1000 / n, s.send_cpu * 1000 / n,
                    l.known_cpu, s.known_cpu, l.known_cpu > 0 ? s.known_cpu / l.known_cpu : 0);
    }
    return rc;
}
