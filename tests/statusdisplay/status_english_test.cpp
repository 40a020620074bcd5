// The status display under the English catalog: the tray menu, the about box, the block
// window and the icon's hints in every state show no German text.
#include <gtest/gtest.h>
#include <QApplication>

#include "control/ufunc.h"
#include "statusdisplay/input_block.h"
#include "statusdisplay/tray.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"
#include "testing/untranslated.h"

namespace zv::statusdisplay {
namespace {

class NoStation : public StationLink {
  public:
    bool service_running() override { return false; }
    void request_status() override {}
    bool start_program(const std::filesystem::path&, const std::filesystem::path&) override {
        return false;
    }
};

TEST(EnglishStatusDisplay, MenuAboutBoxBlockWindowAndHintsShowNoGermanText) {
    testing::EnglishCatalog english;  // before the widgets: their texts are set when built
    ASSERT_TRUE(english.loaded());
    test::TempDir dir;
    platform::Registry registry{dir.path() / "registry.db"};
    ASSERT_TRUE(registry.write_string(platform::Hive::LocalMachine, kProductKey, "Version",
                                      "zorvik4.0.0.12"));
    NoStation station;
    testing::ManualClock clock;
    StatusPresenter presenter{registry, station, clock, translated_status_texts()};
    std::vector<std::string> hints;
    TrayView view{presenter, nullptr, false};
    presenter.on_change = [&] {
        view.refresh();
        hints.push_back(presenter.tray().hint);
    };
    presenter.start();
    TrayStatusRecord r;
    r.driver_version = "4.0.1.7";
    r.overall_status = kStatusOn;
    presenter.status_record(r);
    presenter.notice("commit");
    presenter.notice("zvoff");

    std::vector<std::string> left;
    testing::collect_menu(&view.menu(), left);
    view.info_action().trigger();
    ASSERT_TRUE(view.about().isVisible());
    for (auto& t : testing::german_texts(view.about())) left.push_back(t);
    InputBlockWindow block(nullptr, [](bool) { return true; });
    for (auto& t : testing::german_texts(block)) left.push_back(t);
    // Three states seen, each hint English.
    ASSERT_GE(hints.size(), 3u);
    for (const auto& h : hints)
        testing::collect_german(gui::to_qt(h), QStringLiteral("hint"), left);
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    EXPECT_EQ(view.menu().actions().at(0)->text().toStdString(), "Configure");
    view.about().close();
}

}  // namespace
}  // namespace zv::statusdisplay
