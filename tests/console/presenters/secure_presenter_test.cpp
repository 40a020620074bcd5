// Secure mode's window flows without a display: enrolment after the fingerprint was
// compared (declining is the default), the move of marked stations to secure mode, and the
// list's mode and fingerprint columns.
#include "console/presenters/secure_presenter.h"
#include "console/presenters/station_list.h"
#include "secure/enrolment.h"
#include "secure/sealed_record.h"
#include "tests/console/console_fixture.h"

namespace zv::console::test {
namespace {

class SecurePresenterTest : public ConsoleTest {
  protected:
    bool needs_network() const override { return true; }
    void SetUp() override {
        ConsoleTest::SetUp();
        if (IsSkipped()) return;
        open_and_show();
        ASSERT_TRUE(console->open_keys(true));
        presenter = std::make_unique<SecurePresenter>(*console, dialogs);
    }
    // A station that asks from `address`.
    secure::KeyPair ask(const std::string& address, const std::string& name, std::uint8_t seed) {
        std::array<std::uint8_t, 32> s{};
        s.fill(seed);
        auto key = *secure::KeyPair::from_seed(s);
        const auto request =
            secure::make_enrolment_request(key, {key.public_key(), name, "02:00:00:00:00:01", ""});
        const auto before = console->pending().size();
        EXPECT_TRUE(send_tcp_from(address, kConsolePort, encode_frame(request)));
        EXPECT_TRUE(zv::test::wait_until([&] { return console->pending().size() > before; }, 3s));
        return key;
    }
    std::unique_ptr<SecurePresenter> presenter;
};

TEST_F(SecurePresenterTest, EachPendingStationIsAcceptedOnlyAfterItsFingerprintWasConfirmed) {
    EXPECT_EQ(presenter->review_pending(), 0u);
    EXPECT_EQ(dialogs.shown.back().text, "Keine Station wartet auf Anmeldung.");

    const auto a = ask("127.0.0.2", "raum1-pc1", 1);
    const auto b = ask("127.0.0.3", "raum1-pc2", 2);
    ASSERT_EQ(presenter->pending_rows().size(), 2u);
    dialogs.shown.clear();
    dialogs.answer(gui::Answer::yes);
    dialogs.answer(gui::Answer::no);
    EXPECT_EQ(presenter->review_pending(), 1u);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].preselected, gui::Answer::no);
    EXPECT_NE(dialogs.shown[0].text.find(secure::fingerprint(a.public_key())), std::string::npos);
    EXPECT_NE(dialogs.shown[1].text.find(secure::fingerprint(b.public_key())), std::string::npos);
    EXPECT_TRUE(console->station("raum1-pc1")->key);
    EXPECT_FALSE(console->station("raum1-pc2"));
    // The declined one still waits.
    ASSERT_EQ(presenter->pending_rows().size(), 1u);
    EXPECT_EQ(presenter->pending_rows()[0].name, "raum1-pc2");

    // The list shows mode and fingerprint of the enrolled one.
    const auto row = list_row_of(*console->station("raum1-pc1"));
    EXPECT_EQ(row.cells[StationListModel::index(Column::Mode)], "mixed");
    EXPECT_EQ(row.cells[StationListModel::index(Column::Fingerprint)],
              secure::fingerprint(a.public_key()));
}

TEST_F(SecurePresenterTest, OnlyEnrolledStationsAreMovedToSecureAndOnlyWhenConfirmed) {
    UdpPeer peer("127.0.0.4", kCommandPort);
    ASSERT_TRUE(peer.bound());
    ASSERT_TRUE(send_tcp_from("127.0.0.5", kConsolePort, status_frame(pc("alt"))));
    ASSERT_TRUE(wait_for_station("alt"));
    const auto key = ask("127.0.0.4", "neu", 4);
    dialogs.answer(gui::Answer::yes);
    ASSERT_EQ(presenter->review_pending(), 1u);
    (void)peer.receive();  // the accept

    EXPECT_FALSE(presenter->move_to_secure({"neu", "alt"}));
    EXPECT_EQ(dialogs.shown.back().text, "Nicht angemeldet: alt");
    EXPECT_FALSE(presenter->move_to_secure({"neu"}));  // the question's default: no
    EXPECT_TRUE(peer.receive(200).empty());
    dialogs.answer(gui::Answer::yes);
    ASSERT_TRUE(presenter->move_to_secure({"neu"}));
    EXPECT_TRUE(secure::looks_sealed(peer.receive()));
    EXPECT_EQ(console->station("neu")->mode, secure::Mode::secure);
    EXPECT_EQ(list_row_of(*console->station("neu")).cells[StationListModel::index(Column::Mode)],
              "secure");
}

}  // namespace
}  // namespace zv::console::test
