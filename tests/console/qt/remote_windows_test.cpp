// The update dialog and the log window driven as the administrator would: pick a file,
// uncheck a PC, start, cancel half-way; read, save and empty a log; and the sample pictures.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>

#include <filesystem>

#include "console/qt/remote_screenshots.h"
#include "console/qt/remote_windows.h"
#include "gui/app.h"
#include "testing/fake_ftp_client.h"
#include "testing/fake_stations.h"
#include "testing/files.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"

namespace zv::console {
namespace {

namespace fs = std::filesystem;

class NoEditor : public RemoteJobEditor {
  public:
    bool edit(std::vector<std::uint8_t>&) override { return false; }
};
class NoWindows : public RemoteWindows {
  public:
    void show_update(UpdatePresenter&) override {}
    void show_log(LogPresenter&, const ListSelection&) override {}
};

class RemoteWindowsTest : public ::testing::Test {
  protected:
    RemoteWindowsTest() {
        for (int i = 1; i <= 3; ++i)
            stations.add("PC" + std::to_string(i), "10.0.0." + std::to_string(i), 0);
    }
    zv::test::TempDir dir_;
    zv::testing::FakeStations stations;
    zv::testing::FakeFtpClient ftp;
    zv::testing::ScriptedDialogs dialogs;
    zv::testing::ScriptedFileDialogs files;
    zv::testing::ManualClock clock;
    NoEditor editor;
    NoWindows windows;
    RemoteFilesContext ctx{stations,
                           ftp,
                           dialogs,
                           files,
                           clock,
                           editor,
                           windows,
                           "konsole",
                           dir_.path() / "install",
                           [](std::chrono::milliseconds) {}};
};

TEST_F(RemoteWindowsTest, UpdateDialogPicksStartsAndShowsEachPcsHint) {
    UpdatePresenter presenter(ctx, {"", {}, {"PC1", "PC2", "PC3"}});
    UpdateDialog dialog(presenter);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "zorvik Update");
    EXPECT_EQ(dialog.file_label()->text(), "-unbekannt-");
    EXPECT_EQ(dialog.date_label()->text(), "-unbekannt-");
    EXPECT_FALSE(dialog.start_button()->isEnabled());
    EXPECT_FALSE(dialog.cancel_button()->isEnabled());
    ASSERT_EQ(dialog.target_list()->topLevelItemCount(), 3);
    EXPECT_EQ(dialog.target_list()->headerItem()->text(2), "Hinweis");

    const fs::path setup = dir_.path() / "setup.sh";
    ASSERT_TRUE(zv::test::write_text(setup, "#!/bin/sh\ntouch /tmp/x\n"));
    files.answer(setup.string());
    QTest::mouseClick(dialog.pick_button(), Qt::LeftButton);
    EXPECT_EQ(dialog.file_label()->text().toStdString(), setup.string());
    EXPECT_TRUE(dialog.start_button()->isEnabled());

    dialog.target_list()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    QTest::mouseClick(dialog.start_button(), Qt::LeftButton);
    const auto hint = [&](int row) {
        return gui::from_qt(dialog.target_list()->topLevelItem(row)->text(2));
    };
    EXPECT_EQ(hint(0), kHintInstalling);
    EXPECT_EQ(hint(1), "");
    EXPECT_EQ(hint(2), kHintInstalling);
    EXPECT_EQ(dialog.progress_bar()->value(), 1000);
    EXPECT_FALSE(ftp.hosts.contains("10.0.0.2"));
    EXPECT_TRUE(ftp.hosts["10.0.0.3"].contains("/client/setup.sh"));
    ASSERT_EQ(stations.commands.size(), 2u);
    EXPECT_EQ(stations.commands[1].data, "10.0.0.3;setup.sh");
    EXPECT_TRUE(dialog.close_button()->isEnabled());
}

TEST_F(RemoteWindowsTest, CancelDuringAnUploadStopsTheRun) {
    fs::create_directories(dir_.path() / "install");
    ASSERT_TRUE(
        zv::test::write_text(dir_.path() / "install" / "zorvik-station_5.0.2_amd64.deb", "paket"));
    UpdatePresenter presenter(ctx, {"", {}, {"PC1", "PC2", "PC3"}});
    UpdateDialog dialog(presenter);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.start_button()->isEnabled());
    bool was_running = false;
    ftp.on_progress = [&](std::uint64_t done, std::uint64_t) {
        if (done == 0 || !ftp.hosts.contains("10.0.0.1")) return;
        was_running = dialog.cancel_button()->isEnabled() && !dialog.close_button()->isEnabled();
        QTest::mouseClick(dialog.cancel_button(), Qt::LeftButton);
    };
    QTest::mouseClick(dialog.start_button(), Qt::LeftButton);
    EXPECT_TRUE(was_running);
    EXPECT_EQ(gui::from_qt(dialog.target_list()->topLevelItem(0)->text(2)), kHintSent);
    EXPECT_TRUE(dialog.target_list()->topLevelItem(1)->text(2).startsWith("FtpCancelled - "));
    EXPECT_TRUE(stations.commands.empty());
    EXPECT_FALSE(ftp.hosts.contains("10.0.0.3"));
}

TEST_F(RemoteWindowsTest, LogWindowShowsSavesAndEmpties) {
    const std::string log = "Zeile eins\r\nÄnderungen übernommen\r\n";
    ftp.hosts["10.0.0.2"]["zvsrvdbg.log"] = {log.begin(), log.end()};
    LogPresenter presenter(ctx);
    const ListSelection sel{"PC2", {"PC2"}, {"PC1", "PC2", "PC3"}};
    ASSERT_FALSE(presenter.fetch(sel));
    LogWindow window(presenter, sel);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), "LogViewer [PC2]");
    EXPECT_EQ(window.text()->toPlainText(),
              QString::fromUtf8("Zeile eins\nÄnderungen übernommen\n"));

    const fs::path saved = dir_.path() / "pc2.log";
    files.answer(saved.string());
    QTest::mouseClick(window.save_button(), Qt::LeftButton);
    EXPECT_EQ(zv::test::read_text(saved), "Zeile eins\nÄnderungen übernommen\n");

    QTest::mouseClick(window.empty_button(), Qt::LeftButton);
    EXPECT_TRUE(window.text()->toPlainText().isEmpty());
    EXPECT_TRUE(ftp.hosts["10.0.0.2"]["zvsrvdbg.log"].empty());
}

TEST(RemoteScreenshots, WritesBothPictures) {
    zv::test::TempDir dir;
    remote_screenshots(dir.path());
    for (const char* name : {"zvcons-update.png", "zvcons-log.png"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(dir.path() / name));
        EXPECT_GT(fs::file_size(dir.path() / name), 5000u);
    }
}

}  // namespace
}  // namespace zv::console
