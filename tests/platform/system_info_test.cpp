#include "platform/system_info.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "testing/files.h"
#include "testing/temp_dir.h"

using namespace zv;
using namespace zv::platform;

namespace {

void make_socket(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
}

}  // namespace

TEST(SystemInfo, FixedDrivesAreTheLettersWithAControlSocket) {
    zv::test::TempDir dir;
    StationPaths paths{dir.path(), dir.path() / "run"};
    EXPECT_TRUE(fixed_drives(paths).empty());
    make_socket(paths.volumes_dir() / "D.sock");
    make_socket(paths.volumes_dir() / "C.sock");
    make_socket(paths.volumes_dir() / "x.sock");  // not how a host names its socket
    test::write_text(paths.volumes_dir() / "E.sock", "a file, not a socket");
    make_socket(paths.volumes_dir() / "CD.sock");
    EXPECT_EQ(fixed_drives(paths), (std::vector<std::string>{"C:", "D:"}));
}

TEST(SystemInfo, NamesComeFromHostAndEnvironment) {
    EXPECT_FALSE(computer_name().empty());
    auto env = [](const char* n) -> std::optional<std::string> {
        if (std::string_view(n) == "USER") return "schueler";
        return std::nullopt;
    };
    EXPECT_EQ(user_name(env), "schueler");
    EXPECT_EQ(user_domain(env), computer_name());
    auto none = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    EXPECT_EQ(user_name(none), "");
    auto dom = [](const char* n) -> std::optional<std::string> {
        if (std::string_view(n) == "USERDOMAIN") return "SCHULE";
        return std::nullopt;
    };
    EXPECT_EQ(user_domain(dom), "SCHULE");
}

TEST(SystemInfo, LoopbackAddressIsFoundWithItsInterface) {
    auto lo = interface_of_ipv4("127.0.0.1");
    ASSERT_TRUE(lo);
    EXPECT_EQ(ipv4_of_interface(*lo), "127.0.0.1");
    EXPECT_FALSE(ipv4_of_interface("no-such-if0"));
    EXPECT_FALSE(interface_of_ipv4("192.0.2.1"));
    EXPECT_FALSE(mac_of_ipv4("192.0.2.1"));
    // The bound address leads to its interface's MAC (loopback's is all zero).
    zv::test::TempDir sys;
    test::write_text(sys.path() / *lo / "address", "00:00:00:00:00:00\n");
    auto mac = mac_of_ipv4("127.0.0.1", sys.path());
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac_text(*mac), "00-00-00-00-00-00");
    EXPECT_FALSE(local_ipv4().empty());
}

TEST(SystemInfo, MacAddressesFromSysfs) {
    zv::test::TempDir dir;
    test::write_text(dir.path() / "lo" / "address", "00:00:00:00:00:00\n");
    test::write_text(dir.path() / "lo" / "type", "772\n");
    test::write_text(dir.path() / "lo" / "ifindex", "1\n");
    test::write_text(dir.path() / "eth1" / "address", "0A:0b:0c:0d:0e:0f\n");
    test::write_text(dir.path() / "eth1" / "ifindex", "3\n");
    test::write_text(dir.path() / "eth0" / "address", "52:54:00:12:34:56\n");
    test::write_text(dir.path() / "eth0" / "ifindex", "2\n");
    test::write_text(dir.path() / "bad" / "address", "52:54:00:12:34\n");

    auto m = mac_of_interface("eth1", dir.path());
    ASSERT_TRUE(m);
    EXPECT_EQ(mac_text(*m), "0a-0b-0c-0d-0e-0f");
    EXPECT_EQ(mac_text(*m, true), "0A-0B-0C-0D-0E-0F");
    EXPECT_FALSE(mac_of_interface("bad", dir.path()));
    EXPECT_FALSE(mac_of_interface("../eth0", dir.path()));
    EXPECT_FALSE(mac_of_interface("", dir.path()));
    auto first = first_mac(dir.path());
    ASSERT_TRUE(first);
    EXPECT_EQ(mac_text(*first), "52-54-00-12-34-56");
}

TEST(SystemInfo, MacTextParsing) {
    struct Case {
        std::string_view text;
        bool ok;
    };
    for (Case c :
         {Case{"aa:bb:cc:dd:ee:ff", true}, Case{"aa:bb:cc:dd:ee:ff\r\n", true},
          Case{"aa-bb-cc-dd-ee-ff", false}, Case{"aa:bb:cc:dd:ee:f", false},
          Case{"aa:bb:cc:dd:ee:fff", false}, Case{"gg:bb:cc:dd:ee:ff", false}, Case{"", false}})
        EXPECT_EQ(parse_mac(c.text).has_value(), c.ok) << c.text;
}

TEST(SystemInfo, ArpTableIsParsedDefensively) {
    const std::string table =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "10.0.0.7         0x1         0x2         52:54:00:aa:bb:cc     *        br0\n"
        "10.0.0.8         0x1         0x0         00:00:00:00:00:00     *        br0\n"
        "10.0.0.9         0x1         0x2         00:00:00:00:00:00     *        br0\n"
        "10.0.0.300       0x1         0x2         52:54:00:aa:bb:cd     *        br0\n"
        "garbage\n"
        "10.0.0.10 0x1 0x6 52:54:00:aa:bb:ce\n"
        "\n"
        "10.0.0.11        0x1         0xZZ        52:54:00:aa:bb:cf     *        br0";
    auto entries = parse_arp_table(table);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].address, "10.0.0.7");
    EXPECT_EQ(mac_text(entries[0].mac), "52-54-00-aa-bb-cc");
    EXPECT_EQ(entries[0].device, "br0");
    EXPECT_EQ(entries[1].address, "10.0.0.10");
    EXPECT_EQ(entries[1].device, "");
    EXPECT_TRUE(parse_arp_table("").empty());
}

TEST(SystemInfo, ArpLookupReadsTheGivenTable) {
    zv::test::TempDir dir;
    test::write_text(dir.path() / "arp",
                     "IP address HW type Flags HW address Mask Device\n"
                     "10.0.0.7 0x1 0x2 52:54:00:aa:bb:cc * br0\n");
    ArpOptions o;
    o.table = dir.path() / "arp";
    o.probe = false;
    auto m = arp_lookup("10.0.0.7", o);
    ASSERT_TRUE(m);
    EXPECT_EQ(mac_text(*m, true), "52-54-00-AA-BB-CC");
    EXPECT_FALSE(arp_lookup("10.0.0.70", o));
    EXPECT_FALSE(arp_lookup("0.0.0.0", o));
    EXPECT_FALSE(arp_lookup("not an address", o));
    // The probe goes to loopback only here; loopback has no neighbour entry.
    o.probe = true;
    o.wait = std::chrono::milliseconds(0);
    EXPECT_FALSE(arp_lookup("127.0.0.1", o));
}
