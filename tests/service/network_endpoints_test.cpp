// The service's ports on a loop of their own, reached over loopback inside the test's own
// network: broadcast reception, records on a TCP stream, lying length prefixes, senders that
// stop half-way, and the command-line port.
#include "service/network.h"

#include <algorithm>
#include <asio.hpp>
#include <future>
#include <thread>

#include "testing/process.h"
#include "tests/service/command_fixture.h"

namespace zv::service::cmdtest {
namespace {

using namespace std::chrono_literals;

std::array<std::uint8_t, 4> prefix(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

class NetworkStation : public CommandStation {
  public:
    void SetUp() override {
        CommandStation::SetUp();
        if (HasFatalFailure()) return;
        NetworkEndpoints::Options options;
        options.mid_record_limit = 300ms;
        auto opened = NetworkEndpoints::open(io, server, log, options);
        ASSERT_TRUE(opened) << opened.error();
        endpoints = std::move(*opened);
        loop = std::thread([this] { io.run(); });
    }
    void TearDown() override {
        if (!loop.joinable()) return;
        // Closing ends every operation, so the loop runs out of work by itself.
        asio::post(io, [this] {
            endpoints->close();
            work.reset();
        });
        loop.join();
    }

    bool logged(std::string_view part, std::chrono::milliseconds within = 2s) {
        return zv::test::wait_until([&] { return log_lines.contains(part); }, within);
    }

    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{
        asio::make_work_guard(io)};
    std::unique_ptr<NetworkEndpoints> endpoints;
    std::thread loop;
};

TEST_F(NetworkStation, BroadcastStatusRequestIsAnswered) {
    const auto bytes = wire(console_record("sendconf", "nix", 12));
    ASSERT_TRUE(send_datagram("127.255.255.255", kCommandPort, bytes, true));
    auto s = console.answer(2000);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->session_id, 12u);
    // The address the broadcast came in on.
    EXPECT_EQ(s->station_address, "127.0.0.1");
    EXPECT_EQ(s->console_address, "127.0.0.1");
}

TEST_F(NetworkStation, OneConnectionCarriesSeveralRecordsInAnyPieces) {
    Fd tcp = connect_tcp("127.0.0.1", kCommandPort);
    ASSERT_GE(tcp.get(), 0);
    std::vector<std::uint8_t> stream;
    for (const char* word : {"06", "07"}) {
        const auto p = prefix(TCmdRecord::kSize);
        const auto r = wire(console_record(word, "C:"));
        stream.insert(stream.end(), p.begin(), p.end());
        stream.insert(stream.end(), r.begin(), r.end());
    }
    // Pieces that cut the prefix and the record.
    std::size_t off = 0;
    for (std::size_t piece : {2u, 3u, 600u, 200u}) {
        ASSERT_TRUE(write_all(tcp.get(), stream.data() + off, piece));
        off += piece;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(write_all(tcp.get(), stream.data() + off, stream.size() - off));

    auto first = console.answer(2000);
    auto second = console.answer(2000);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(ansi_to_utf8(first->message), "Laufwerk C: geschützt");
    EXPECT_EQ(ansi_to_utf8(second->message), "Laufwerk C: nicht geschützt");
    EXPECT_FALSE(peer_closed(tcp.get(), 100)) << "the connection stays open for more";
    const auto lines = log_lines.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "127.0.0.1"), 2);
}

TEST_F(NetworkStation, LyingLengthPrefixClosesTheConnection) {
    for (std::uint32_t n : {std::uint32_t{533}, std::uint32_t{0x7fffffff}, std::uint32_t{0},
                            std::uint32_t{0xffffffff}}) {
        log_lines.clear();
        Fd tcp = connect_tcp("127.0.0.1", kCommandPort);
        ASSERT_GE(tcp.get(), 0);
        const auto p = prefix(n);
        const auto r = wire(console_record("00"));
        ASSERT_TRUE(write_all(tcp.get(), p.data(), p.size()));
        write_all(tcp.get(), r.data(), r.size());  // may already meet a closed connection
        EXPECT_TRUE(peer_closed(tcp.get(), 2000)) << n;
        EXPECT_TRUE(logged("length prefix refused")) << n;
    }
    EXPECT_EQ(server.pending_power(), 0u);
    EXPECT_TRUE(console.silent(100));
    // The listener goes on serving.
    ASSERT_TRUE(send_datagram("127.0.0.1", kCommandPort, wire(console_record("99"))));
    EXPECT_TRUE(console.answer(2000));
}

TEST_F(NetworkStation, ShortFrameIsIgnoredAndTheStreamGoesOn) {
    Fd tcp = connect_tcp("127.0.0.1", kCommandPort);
    ASSERT_GE(tcp.get(), 0);
    const auto r = wire(console_record("99"));
    const auto short_prefix = prefix(100);
    const auto full_prefix = prefix(TCmdRecord::kSize);
    ASSERT_TRUE(write_all(tcp.get(), short_prefix.data(), 4));
    ASSERT_TRUE(write_all(tcp.get(), r.data(), 100));
    ASSERT_TRUE(write_all(tcp.get(), full_prefix.data(), 4));
    ASSERT_TRUE(write_all(tcp.get(), r.data(), r.size()));
    EXPECT_TRUE(console.answer(2000));
    EXPECT_TRUE(console.silent(100));
    EXPECT_TRUE(logged("record of 100 bytes ignored"));
}

TEST_F(NetworkStation, SenderThatStopsInsideARecordIsDropped) {
    const auto p = prefix(TCmdRecord::kSize);
    const auto r = wire(console_record("00"));
    {
        // Closes half-way.
        Fd tcp = connect_tcp("127.0.0.1", kCommandPort);
        ASSERT_GE(tcp.get(), 0);
        ASSERT_TRUE(write_all(tcp.get(), p.data(), p.size()));
        ASSERT_TRUE(write_all(tcp.get(), r.data(), 200));
    }
    EXPECT_TRUE(logged("connection ended inside a record"));
    // Stays silent half-way: dropped after the limit.
    Fd tcp = connect_tcp("127.0.0.1", kCommandPort);
    ASSERT_GE(tcp.get(), 0);
    ASSERT_TRUE(write_all(tcp.get(), p.data(), 3));
    EXPECT_TRUE(peer_closed(tcp.get(), 3000));
    EXPECT_TRUE(logged("record not completed in time"));
    EXPECT_EQ(server.pending_power(), 0u);
    EXPECT_TRUE(console.silent(100));
}

TEST_F(NetworkStation, CommandLinePortRunsTheCode) {
    TCmdLineRecord r;
    r.command_code = TCmdLineRecord::kShutDown;
    r.password = "kilp";
    const auto bytes = wire(r);
    // Garbage after the record changes nothing.
    std::vector<std::uint8_t> datagram(bytes.begin(), bytes.end());
    datagram.resize(datagram.size() + 300, 0xEE);
    ASSERT_TRUE(send_datagram("127.0.0.1", kCommandLinePort, datagram));
    ASSERT_TRUE(zv::test::wait_until([&] { return !power.calls().empty(); }, 2s));
    EXPECT_EQ(power.calls(), std::vector<PowerAction>{PowerAction::PowerOff});
    EXPECT_TRUE(console.silent(100));

    ASSERT_TRUE(send_datagram("127.0.0.1", kCommandLinePort, std::span(bytes).first(20)));
    EXPECT_TRUE(logged("UDP 50002: datagram of 20 bytes ignored"));
}

TEST_F(NetworkStation, ClosedEndpointsServeNothing) {
    std::promise<void> closed;
    asio::post(io, [&] {
        endpoints->close();
        closed.set_value();
    });
    closed.get_future().wait();
    EXPECT_LT(connect_tcp("127.0.0.1", kCommandPort).get(), 0);
    ASSERT_TRUE(send_datagram("127.0.0.1", kCommandPort, wire(console_record("99"))));
    EXPECT_TRUE(console.silent(300));
}

TEST(NetworkEndpoints, APortInUseIsNamed) {
    ASSERT_EQ(zv::test::enter_private_network(), "");
    Fd taken(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const auto a = ipv4_address("127.0.0.1", kCommandLinePort);
    ASSERT_EQ(::bind(taken.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);

    zv::test::TempDir dir;
    platform::StationPaths paths{dir.path(), dir.path() / "run"};
    platform::SocketVolumeControl volumes{paths};
    DriverEnvironment env;
    env.volumes = &volumes;
    DriverCalls driver(ProgramKind::Service, env);
    DebugLog log({});
    ServiceContext ctx{paths, platform::station_registry(paths), driver, log, {}, "zorvik", {}, {}};
    CommandServer server(ctx);
    asio::io_context io;
    NetworkEndpoints::Options options;
    options.bind_address = "127.0.0.1";
    auto opened = NetworkEndpoints::open(io, server, log, options);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("UDP 50002"), std::string::npos) << opened.error();
    // The port opened before the failure is free again.
    auto again = NetworkEndpoints::open(io, server, log, {"127.0.0.1", kCommandPort, 50102});
    EXPECT_TRUE(again) << (again ? "" : again.error());

    options.bind_address = "kein.name";
    EXPECT_FALSE(NetworkEndpoints::open(io, server, log, options));
}

}  // namespace
}  // namespace zv::service::cmdtest
