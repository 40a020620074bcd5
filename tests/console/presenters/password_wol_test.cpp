// The new-password dialog's logic and Wake-on-LAN: the datagram byte by byte and who
// receives it.
#include "console/presenters/new_password_presenter.h"
#include "testing/files.h"
#include "tests/console/console_fixture.h"

namespace zv::console::test {
namespace {

class PasswordAndWakeTest : public ConsoleTest {
  protected:
    bool needs_network() const override { return true; }
    void add(const std::string& name, const std::string& mac,
             const std::string& password = "kilp") {
        auto r = pc(name, password);
        r.mac_address = mac;
        console->apply_status_record(r);  // new: the MAC as the PC reported it
    }
};

TEST_F(PasswordAndWakeTest, NewPasswordChecksTheConsolePasswordThenTheConfirmation) {
    open_and_show();
    UdpPeer peer("127.0.0.2", kCommandPort);
    auto r = pc("PC");
    console->apply_status_record(r);
    // The PC's address as the listener would have set it.
    r.station_address = "127.0.0.2";
    console->apply_status_record(r);

    NewPasswordDialog d(*console, dialogs);
    d.open();
    EXPECT_EQ(d.focus, NewPasswordDialog::Field::ConsolePassword);
    struct Case {
        const char* fresh;
        const char* confirm;
        const char* console_pw;
        bool sent;
        const char* message;
        NewPasswordDialog::Field focus;
        bool cleared;
    };
    const Case cases[] = {
        {"neu1", "neu2", "falsch", false, "Falsches ZvCons Kennwort!",
         NewPasswordDialog::Field::ConsolePassword, false},
        {"neu1", "neu1", "falsch", false, "Falsches ZvCons Kennwort!",
         NewPasswordDialog::Field::ConsolePassword, false},
        {"neu1", "neu2", "kilp", false,
         "Kennwörter stimmen nicht überein.\nBitte wiederholen Sie die Eingabe!",
         NewPasswordDialog::Field::NewPassword, true},
        {"Schlüssel", "Schlüssel", "kilp", true, nullptr, NewPasswordDialog::Field::ConsolePassword,
         false},
    };
    for (const auto& c : cases) {
        dialogs.shown.clear();
        d.new_password = c.fresh;
        d.confirmation = c.confirm;
        d.console_password = c.console_pw;
        d.focus = NewPasswordDialog::Field::ConsolePassword;
        EXPECT_EQ(d.save({"PC"}), c.sent) << c.fresh << "/" << c.confirm << "/" << c.console_pw;
        if (c.message) {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].text, c.message);
            EXPECT_EQ(dialogs.shown[0].icon, gui::Icon::error);
            EXPECT_TRUE(peer.receive(50).empty());
        }
        EXPECT_EQ(d.focus, c.focus);
        EXPECT_EQ(d.new_password.empty(), c.cleared);
    }
    auto cmd = peer.command();
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->command, "05");
    EXPECT_EQ(cmd->parameter,
              "Schl\xFC"
              "ssel")
        << "the password travels as Windows-1252";
    EXPECT_TRUE(
        console->digest_known(md5_hex("Schl\xFC"
                                      "ssel")));
}

TEST(WakeDatagram, CarriesTheMacSeventeenTimesAndItsLength) {
    const auto mac = parse_wake_mac(strip_mac_separators("00-1a-2B-3c-4D-5e"));
    ASSERT_TRUE(mac);
    EXPECT_EQ(*mac, (Mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    const auto d = wake_datagram(*mac);
    static_assert(sizeof(d) == 116);
    std::vector<std::uint8_t> expect(mac->begin(), mac->end());
    expect.insert(expect.end(), {0x00, 0x74, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    for (int i = 0; i < 16; ++i) expect.insert(expect.end(), mac->begin(), mac->end());
    expect.insert(expect.end(), 6, kWakeTrailerByte);
    EXPECT_EQ(std::vector<std::uint8_t>(d.begin(), d.end()), expect);
    EXPECT_TRUE(is_magic_packet_for(d, *mac));
    EXPECT_FALSE(is_magic_packet_for(d, Mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F}));

    struct Case {
        const char* text;
        std::optional<Mac> mac;
    };
    const Case cases[] = {
        {"00-1A-2B-3C-4D-5E", Mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {"0G-1A-2B-3C-4D-5E", Mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},  // not hex: 0
        {"", std::nullopt},
        {"00-1A-2B", std::nullopt},
        {"00-1A-2B-3C-4D-5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_wake_mac(strip_mac_separators(c.text)), c.mac) << c.text;
}

TEST_F(PasswordAndWakeTest, OneDatagramPerMarkedPcWithAMacToTheGroupsTarget) {
    UdpPeer board("0.0.0.0", kWakePort), routed("127.0.0.9", 4000);
    ASSERT_TRUE(board.bound() && routed.bound());
    open_and_show();
    add("A", "00-1a-2B-3c-4D-5e");
    add("B", "");  // ARP never answered: skipped
    add("C", "02-00-00-00-00-0c");
    add("D", "02-00-00-00-00-0d", "fremd");  // no password needed to wake
    ASSERT_TRUE(groups->add("hinter Router"));
    ASSERT_TRUE(console->set_group_wake_target("hinter Router", {"127.0.0.9", 4000}));
    ASSERT_TRUE(console->move_stations({"C"}, "hinter Router"));

    dialogs.answer(gui::Answer::no);
    EXPECT_EQ(commands->wake({"A", "B", "C", "D"}), 0u);
    EXPECT_EQ(dialogs.shown.back().caption, "Wake on LAN");
    EXPECT_EQ(dialogs.shown.back().text, "Sollen alle gewählten PCs eingeschaltet werden?");
    EXPECT_EQ(dialogs.shown.back().preselected, gui::Answer::no);
    EXPECT_TRUE(board.receive(100).empty());

    dialogs.answer(gui::Answer::yes);
    EXPECT_EQ(commands->wake({"A", "B", "C", "D"}), 3u);
    std::vector<std::vector<std::uint8_t>> got;
    for (auto d = board.receive(300); !d.empty(); d = board.receive(100)) got.push_back(d);
    ASSERT_EQ(got.size(), 2u);
    for (const auto& d : got) EXPECT_EQ(d.size(), 116u);
    EXPECT_TRUE(is_magic_packet_for(got[0], Mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_TRUE(is_magic_packet_for(got[1], Mac{2, 0, 0, 0, 0, 0x0d}));
    const auto r = routed.receive();
    EXPECT_TRUE(is_magic_packet_for(r, Mac{2, 0, 0, 0, 0, 0x0c}));

    // With nothing marked nothing is sent.
    dialogs.answer(gui::Answer::yes);
    EXPECT_EQ(commands->wake({}), 0u);
}

}  // namespace
}  // namespace zv::console::test
