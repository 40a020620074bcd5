// The status display's widgets driven as a user would (offscreen): the menu's two entries
// with their images, the about box with its texts, "Schließen" and its 15 s, the five
// images, and the block window, which offscreen gets no grab and falls back to the lock
// device.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>

#include "control/ufunc.h"
#include "platform/devices.h"
#include "statusdisplay/input_block.h"
#include "statusdisplay/tray.h"
#include "statusdisplay/tray_images.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"

namespace zv::statusdisplay {
namespace {

using namespace std::chrono_literals;

class RecordingStation : public StationLink {
  public:
    bool service_running() override { return false; }
    void request_status() override {}
    bool start_program(const std::filesystem::path& program,
                       const std::filesystem::path&) override {
        started.push_back(program);
        return true;
    }
    std::vector<std::filesystem::path> started;
};

class TrayWidgets : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        ASSERT_TRUE(
            registry.write_string(platform::Hive::LocalMachine, kProductKey, "Path", "/opt/zv"));
        ASSERT_TRUE(registry.write_string(platform::Hive::LocalMachine, kProductKey, "Version",
                                          "zorvik4.0.0.12"));
        presenter.on_change = [this] { view.refresh(); };
        presenter.start();
        TrayStatusRecord r;
        r.driver_version = "4.0.1.7";
        r.overall_status = kStatusOn;
        presenter.status_record(r);
    }

    test::TempDir dir;
    platform::Registry registry{dir.path() / "registry.db"};
    RecordingStation station;
    testing::ManualClock clock;
    StatusPresenter presenter{registry, station, clock};
    std::vector<std::string> log;
    TrayView view{presenter, [this](const std::string& l) { log.push_back(l); }, false};
};

TEST_F(TrayWidgets, MenuHasTheTwoEntriesWithTheirImages) {
    const auto actions = view.menu().actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text().toStdString(), "Konfigurieren");
    EXPECT_EQ(actions[1]->text().toStdString(), "Informationen");
    EXPECT_EQ(actions[0]->icon().pixmap(16).toImage(),
              draw_tray_image(TrayImage::Configure, 16).toImage());
    EXPECT_EQ(actions[1]->icon().pixmap(16).toImage(),
              draw_tray_image(TrayImage::Information, 16).toImage());
}

TEST_F(TrayWidgets, KonfigurierenStartsTheManager) {
    view.configure_action().trigger();
    ASSERT_EQ(station.started.size(), 1u);
    EXPECT_EQ(station.started[0], std::filesystem::path("/opt/zv/zvkm"));
}

TEST_F(TrayWidgets, InformationenOpensTheAboutBoxAndSchliessenClosesIt) {
    view.info_action().trigger();
    AboutDialog& about = view.about();
    ASSERT_TRUE(about.isVisible());
    EXPECT_EQ(about.windowTitle().toStdString(), "Über zorvik 4.0");
    EXPECT_TRUE(about.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(about.windowFlags() & Qt::Tool, Qt::Tool);
    EXPECT_EQ(about.version().text().toStdString(), "zorvik4.0.0.12");
    EXPECT_EQ(about.driver().text().toStdString(), "4.0.1.7");
    EXPECT_EQ(about.close_button().text().toStdString(), "S&chließen");

    QTest::mouseClick(&about.close_button(), Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_FALSE(presenter.about().open);

    // Enter presses the default button, which is "Schließen" too.
    view.info_action().trigger();
    ASSERT_TRUE(about.isVisible());
    EXPECT_EQ(about.close_button().shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
    QTest::keyClick(&about, Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());
    EXPECT_FALSE(presenter.about().open);
    view.info_action().trigger();
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());
    EXPECT_FALSE(presenter.about().open);
}

TEST_F(TrayWidgets, AboutBoxClosesItselfAfter15Seconds) {
    view.info_action().trigger();
    clock.advance(14s);
    EXPECT_TRUE(view.about().isVisible());
    clock.advance(1s);
    EXPECT_FALSE(view.about().isVisible());
}

TEST_F(TrayWidgets, ClosingTheWindowClosesItForThePresenterToo) {
    view.info_action().trigger();
    view.about().close();
    EXPECT_FALSE(presenter.about().open);
    view.info_action().trigger();  // opens again, with a fresh timer
    EXPECT_TRUE(view.about().isVisible());
}

TEST_F(TrayWidgets, EveryIconChangeIsLoggedOnce) {
    log.clear();
    presenter.notice("commit");
    presenter.notice("zvoff");
    presenter.notice("unbekannt");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "icon 4 (committing), hidden, \"Änderungen werden übernommen\"");
    EXPECT_EQ(log[1], "icon 1 (protection off), hidden, \"Schutz ist deaktiviert\"");
}

TEST(TrayImages, FiveDistinctImagesThatFillTheirSmallSizes) {
    std::vector<QImage> seen;
    for (int i = 0; i < kTrayImageCount; ++i) {
        for (int size : {16, 22}) {
            const QImage img = draw_tray_image(static_cast<TrayImage>(i), size).toImage();
            ASSERT_EQ(img.size(), QSize(size, size));
            int opaque = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) opaque += qAlpha(img.pixel(x, y)) > 128;
            // A panel icon that covers less than a third of its square is hard to see.
            EXPECT_GT(opaque, size * size / 3) << "image " << i << " at " << size;
            if (size == 16) {
                for (const auto& other : seen) EXPECT_NE(img, other) << "image " << i;
                seen.push_back(img);
            }
        }
    }
}

TEST(InputBlockWindowOffscreen, RefusedGrabFallsBackToTheLockDeviceAndReleasesIt) {
    test::TempDir dir;
    platform::StationPaths paths{dir.path(), dir.path() / "run"};
    ASSERT_TRUE(platform::UsbDevice::install(paths));  // makes ROOT/devices
    std::vector<std::string> log;
    InputBlockWindow w([&](const std::string& l) { log.push_back(l); }, device_fallback(paths));
    w.engage();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    // Offscreen has no grab: after the retries the device holds the lock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.using_fallback(); }, 2000));
    EXPECT_FALSE(w.grabbed());
    EXPECT_EQ(platform::InputLockDevice::open(paths)->locked(), true);
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log[1].find("refuses the keyboard and mouse grab"), std::string::npos) << log[1];

    w.close();  // nobody closes it while engaged
    EXPECT_TRUE(w.isVisible());
    w.release();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(platform::InputLockDevice::open(paths)->locked(), false);
}

TEST(InputBlockWindowOffscreen, NoLockDeviceEitherIsLoggedAndInputStaysFree) {
    test::TempDir dir;
    platform::StationPaths paths{dir.path(), dir.path() / "run"};
    std::vector<std::string> log;
    InputBlockWindow w([&](const std::string& l) { log.push_back(l); }, device_fallback(paths));
    w.engage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() >= 3; }, 2000));
    EXPECT_FALSE(w.using_fallback());
    EXPECT_NE(log[2].find("input stays free"), std::string::npos);
    w.release();
}

}  // namespace
}  // namespace zv::statusdisplay
