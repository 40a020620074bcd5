// Which catalog a window program loads: its package's own copy before the common one, none
// for German; and Qt's own buttons in the language of the windows around them.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <filesystem>
#include <string>

#include "gui/app.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace zv::gui {
namespace {

namespace fs = std::filesystem;

const fs::path kBuiltCatalog = fs::path(ZV_CATALOG_DIR) / "zorvik_en.qm";

// $ZV_TRANSLATIONS for one case, then as it was.
class TranslationsFolder {
  public:
    explicit TranslationsFolder(const fs::path& dir) : before_(qgetenv("ZV_TRANSLATIONS")) {
        qputenv("ZV_TRANSLATIONS", QByteArray::fromStdString(dir.string()));
    }
    ~TranslationsFolder() {
        if (before_.isNull())
            qunsetenv("ZV_TRANSLATIONS");
        else
            qputenv("ZV_TRANSLATIONS", before_);
    }

  private:
    QByteArray before_;
};

struct LoadCase {
    const char* name;
    bool common_copy;   // zorvik_en.qm in the folder
    bool console_copy;  // zorvik-console_en.qm in the folder
    const char* locale;
    const char* own;
    const char* loaded;  // file name loaded from the folder; "" when none of its files
};

class CatalogLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(CatalogLoad, FindsThePackagesOwnCopyFirst) {
    const auto& c = GetParam();
    ASSERT_TRUE(fs::exists(kBuiltCatalog)) << kBuiltCatalog << " (built by zv_translations)";
    zv::test::TempDir dir;
    if (c.common_copy) fs::copy_file(kBuiltCatalog, dir.path() / "zorvik_en.qm");
    if (c.console_copy) fs::copy_file(kBuiltCatalog, dir.path() / "zorvik-console_en.qm");
    TranslationsFolder folder(dir.path());
    QTranslator translator;
    const bool loaded =
        load_catalog(translator, QLocale(QString::fromUtf8(c.locale)), QString::fromUtf8(c.own));
    const QFileInfo file(translator.filePath());
    if (*c.loaded == '\0') {
        EXPECT_FALSE(loaded && file.absolutePath().toStdString() == dir.path().string())
            << translator.filePath().toStdString();
        return;
    }
    ASSERT_TRUE(loaded);
    EXPECT_EQ(file.fileName().toStdString(), c.loaded);
    EXPECT_EQ(file.absolutePath().toStdString(), dir.path().string());
    EXPECT_EQ(translator.translate(kCatalogContext, "Abbrechen").toStdString(), "Cancel");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, CatalogLoad,
    ::testing::Values(
        LoadCase{"ConsoleCopyAlone", false, true, "en_US", kConsoleCatalogName,
                 "zorvik-console_en.qm"},
        LoadCase{"ConsoleCopyBeforeCommon", true, true, "en_GB", kConsoleCatalogName,
                 "zorvik-console_en.qm"},
        LoadCase{"CommonWhenNoOwnCopy", true, false, "en_US", kConsoleCatalogName, "zorvik_en.qm"},
        LoadCase{"OthersIgnoreTheConsoleCopy", true, true, "en_US", "", "zorvik_en.qm"},
        LoadCase{"OthersDoNotTakeItAlone", false, true, "en_US", "", ""},
        LoadCase{"GermanNeedsNone", true, true, "de_DE", kConsoleCatalogName, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct ButtonCase {
    const char* name;
    const char* locale;
    bool ours;  // our catalog installed
    const char* yes;
    const char* no;
    const char* cancel;
};

class QtButtons : public ::testing::TestWithParam<ButtonCase> {};

// A message box's standard buttons take their texts from Qt's catalog when they are made.
TEST_P(QtButtons, SpeakTheWindowsLanguage) {
    const auto& c = GetParam();
    ASSERT_TRUE(fs::exists(kBuiltCatalog)) << kBuiltCatalog << " (built by zv_translations)";
    const fs::path qt_german =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString() + "/qtbase_de.qm";
    if (!fs::exists(qt_german)) {
        if (zv::test::tools_required()) GTEST_FAIL() << qt_german << " (qt6-translations-l10n)";
        GTEST_SKIP() << qt_german << " missing (Debian package qt6-translations-l10n)";
    }
    TranslationsFolder folder(fs::path(ZV_CATALOG_DIR));
    QTranslator own;
    QTranslator qt;
    EXPECT_EQ(install_catalogs(own, qt, QLocale(QString::fromUtf8(c.locale)), {}), c.ours);
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().toStdString(), c.yes);
    EXPECT_EQ(box.button(QMessageBox::No)->text().toStdString(), c.no);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().toStdString(), c.cancel);
    QCoreApplication::removeTranslator(&own);
    QCoreApplication::removeTranslator(&qt);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, QtButtons,
    ::testing::Values(ButtonCase{"German", "de_DE", false, "&Ja", "&Nein", "Abbrechen"},
                      ButtonCase{"OtherLanguagesStayGerman", "fr_FR", false, "&Ja", "&Nein",
                                 "Abbrechen"},
                      ButtonCase{"English", "en_US", true, "&Yes", "&No", "Cancel"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zv::gui
