#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmdtool/cmdmain.h"
#include "cmdtool/installed_version.h"
#include "common/keys.h"
#include "common/records.h"
#include "common/text_cipher.h"
#include "loopback.h"
#include "stores/registry.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace zv::cmdtool {
namespace {

using testing::LoopbackReceiver;

const std::string kStoredKilp = encipher_text("kilp", key(KeyName::StoredPassword));

TCmdLineRecord decipher_datagram(std::vector<std::uint8_t> bytes) {
    EXPECT_EQ(bytes.size(), TCmdLineRecord::kSize);
    bytes.resize(TCmdLineRecord::kSize);
    decipher_record(bytes, KeyName::CommandLine);
    return TCmdLineRecord::decode(
        std::span<const std::uint8_t, TCmdLineRecord::kSize>(bytes.data(), bytes.size()));
}

// Resolves every name to 127.0.0.1 except those that end in ".invalid".
std::optional<Ipv4> loopback_resolver(const std::string& host) {
    if (host.ends_with(".invalid")) return std::nullopt;
    return Ipv4{127, 0, 0, 1};
}

using test::TempDir;

TEST(ZvcmdSend, OneEncipheredRecordPerDestinationAndUnresolvableHostsAreSkipped) {
    LoopbackReceiver rx;
    ASSERT_NE(rx.port(), 0);
    TempDir dir;
    const auto hosts = dir.path() / "raum 107.txt";
    std::ofstream(hosts) << "pc-a\r\n\\\\pc-a\r\nghost.invalid\r\n";

    Inputs in;
    Tzvcmd tool(in, std::make_unique<UdpSender>(loopback_resolver, rx.port()));
    std::ostringstream out;
    const int rc = tool.run(
        {"ZVOFF", "/NOREBOOT", "\\\\pc-b", "@\"" + hosts.string() + "\"", "PW:" + kStoredKilp},
        out);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out.str(),
              "Befehl [ZVOFF] fuer pc-a ausgefuehrt\n"
              "Befehl [ZVOFF] fuer pc-a ausgefuehrt\n"
              "Fehler: Rechner nicht gefunden.\n"
              "Befehl [ZVOFF] fuer pc-b ausgefuehrt\n");
    for (int i = 0; i < 3; ++i) {
        const auto bytes = rx.receive();
        ASSERT_EQ(bytes.size(), 532u) << i;
        // Bytes 528..531 are the unenciphered tail of the password slot.
        auto plain = TCmdLineRecord{3, "NOREBOOT", "kilp"}.encode();
        EXPECT_TRUE(std::equal(plain.end() - 4, plain.end(), bytes.end() - 4));
        EXPECT_FALSE(std::equal(plain.begin(), plain.begin() + 8, bytes.begin()));
        EXPECT_EQ(decipher_datagram(bytes), (TCmdLineRecord{3, "NOREBOOT", "kilp"}));
    }
    EXPECT_TRUE(rx.receive(50).empty());
}

// Only names /etc/hosts or the address form answer: tests make no outside lookups.
TEST(ZvcmdSend, TheSystemResolverRefusesEmptyNames) {
    EXPECT_EQ(system_resolve("127.0.0.1"), (Ipv4{127, 0, 0, 1}));
    EXPECT_EQ(system_resolve("localhost"), (Ipv4{127, 0, 0, 1}));
    EXPECT_FALSE(system_resolve(""));
    EXPECT_FALSE(system_resolve(std::string("127.0.0.1\0x", 11)));
}

TEST(ZvcmdSend, BlankHostFileLineIsNoCommandForThisPc) {
    LoopbackReceiver rx;
    TempDir dir;
    const auto hosts = dir.path() / "hosts.txt";
    std::ofstream(hosts) << "\n127.0.0.1\n";
    Tzvcmd tool(Inputs{}, std::make_unique<UdpSender>(system_resolve, rx.port()));
    std::ostringstream out;
    tool.run({"REBOOT", "@" + hosts.native(), "PW:x", "NOCRYPT"}, out);
    EXPECT_EQ(out.str(),
              "Fehler: Rechner nicht gefunden.\nBefehl [REBOOT] fuer 127.0.0.1 ausgefuehrt\n");
    EXPECT_EQ(rx.receive().size(), 532u);
    EXPECT_TRUE(rx.receive(50).empty());
}

TEST(ZvcmdVersion, ComesFromTheStationRegistryWhenThereIsOne) {
    TempDir dir;
    platform::StationPaths paths{dir.path(), dir.path() / "run"};
    EXPECT_EQ(installed_version(paths), "");
    EXPECT_FALSE(std::filesystem::exists(paths.registry_db()));  // reading creates nothing
    platform::Registry reg(paths.registry_db());
    ASSERT_TRUE(reg.write_string(platform::Hive::LocalMachine, "\\Software\\nlt-systems\\zorvik",
                                 "Version", "zorvik410"));
    EXPECT_EQ(installed_version(paths), "zorvik410");
}

// The real program, end to end: arguments in, lines out, datagrams on loopback.
struct RunResult {
    std::string output;
    int status;
};

RunResult run_zvcmd(const std::vector<std::string>& args, std::uint16_t port,
                    const std::filesystem::path& root) {
    std::vector<std::string> argv{ZVCMD_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r{"", -1};
    r.status = test::run(argv, &r.output, std::chrono::seconds(60), false,
                         {"ZVCMD_PORT=" + std::to_string(port), "ZORVIK_ROOT=" + root.string()});
    return r;
}

TEST(ZvcmdProgram, EndToEnd) {
    LoopbackReceiver rx;
    TempDir root;

    const RunResult enc = run_zvcmd({"PWENC", "kilp"}, rx.port(), root.path());
    EXPECT_EQ(enc.status, 0);
    const std::string prefix = "Das verschluesselte Kennwort lautet: ";
    ASSERT_EQ(enc.output.rfind(prefix, 0), 0u) << enc.output;
    const std::string text =
        enc.output.substr(prefix.size(), enc.output.find('\n') - prefix.size());
    EXPECT_EQ(decipher_text(text, key(KeyName::StoredPassword)), "kilp");
    EXPECT_EQ(enc.output.substr(enc.output.find('\n') + 1), "Wieder entschluesselt: kilp\n");

    // No destination: this PC, by the name "localhost".
    const RunResult usb = run_zvcmd({"SETUSB", "L:2x", "PW:" + text}, rx.port(), root.path());
    EXPECT_EQ(usb.output, "Befehl [SETUSB] ausgefuehrt\n");
    EXPECT_EQ(decipher_datagram(rx.receive()), (TCmdLineRecord{4, "2x", "kilp"}));

    const RunResult two =
        run_zvcmd({"REBOOT", "\\\\127.0.0.1", "\\\\127.0.0.2", "PW:tovrek", "NOCRYPT"}, rx.port(),
                  root.path());
    EXPECT_EQ(two.output,
              "Befehl [REBOOT] fuer 127.0.0.1 ausgefuehrt\n"
              "Befehl [REBOOT] fuer 127.0.0.2 ausgefuehrt\n");
    EXPECT_EQ(decipher_datagram(rx.receive()), (TCmdLineRecord{0, "", "tovrek"}));
    // 127.0.0.2 is loopback too, but nobody listens there on this port.
    EXPECT_TRUE(rx.receive(50).empty());

    const RunResult help = run_zvcmd({"-?"}, rx.port(), root.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("zorvik Kommandozeilensteuerung, Version 1.1 \n", 0), 0u);
    EXPECT_TRUE(help.output.ends_with("Befehl nicht gefunden\n"));
}

}  // namespace
}  // namespace zv::cmdtool
