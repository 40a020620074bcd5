#include "manager/main_presenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "control/ufunc.h"
#include "secure/identity.h"
#include "stores/key_store.h"
#include "stores/station_secure_state.h"
#include "tests/manager/manager_fixture.h"

namespace zv::manager {
namespace {

namespace fs = std::filesystem;
using test::ManagerFixture;
using FS = ctl::FilterState;
using gui::Answer;
using gui::Icon;
namespace sel = ctl::drive_selection;

// ---- Pure rules ---------------------------------------------------------------------------

TEST(ProtectionButtonsTest, EveryEventFromEveryStart) {
    struct Case {
        ProtectionEvent event;
        bool commit_before;  // "Änderungen übernehmen" before the event
        bool activate, deactivate, commit;
        Picture picture;
        const char* label;
    };
    const char* dep = "Schutz wird nach dem Neustart dauerhaft deaktiviert";
    const Case cases[] = {
        {ProtectionEvent::ShownProtected, false, false, true, true, Picture::protected_on,
         "Das System ist geschützt."},
        {ProtectionEvent::ShownUnprotected, true, true, false, false, Picture::unprotected,
         "Das System ist ungeschützt."},
        // Activation and deactivation leave the commit button as it was.
        {ProtectionEvent::Activated, true, false, true, true, Picture::pending,
         "Schutz wird nach dem nächsten Neustart aktiviert"},
        {ProtectionEvent::Activated, false, false, true, false, Picture::pending,
         "Schutz wird nach dem nächsten Neustart aktiviert"},
        {ProtectionEvent::Deactivated, true, true, false, true, Picture::pending, dep},
        {ProtectionEvent::Deactivated, false, true, false, false, Picture::pending, dep},
        {ProtectionEvent::Committed, true, true, false, false, Picture::unprotected,
         "Das System ist ungeschützt bis zum nächsten Neustart!"},
    };
    for (const auto& tc : cases) {
        ProtectionView before;
        before.can_commit = tc.commit_before;
        before.drive_status = "C: ungeschützt für 3 Neustart(s)\n";
        const auto v = next_view(before, tc.event, dep);
        SCOPED_TRACE(static_cast<int>(tc.event));
        EXPECT_EQ(v.can_activate, tc.activate);
        EXPECT_EQ(v.can_deactivate, tc.deactivate);
        EXPECT_EQ(v.can_commit, tc.commit);
        EXPECT_EQ(v.picture, tc.picture);
        EXPECT_EQ(v.status_label, tc.label);
    }
    EXPECT_EQ(next_view({}, ProtectionEvent::Committed).status_bar, "Schutz deaktiviert.");
    EXPECT_EQ(next_view({}, ProtectionEvent::ShownProtected).status_bar, "Schutz aktiv");
    ProtectionView with_lines;
    with_lines.drive_status = "x";
    EXPECT_TRUE(next_view(with_lines, ProtectionEvent::Committed).drive_status.empty());
}

TEST(DriveTextsTest, SizesPercentAndWords) {
    const std::pair<std::int64_t, const char*> sizes[] = {
        {0, "0 Bytes"},          {1023, "1023 Bytes"},    {1024, "1,00 KB"},
        {1536, "1,50 KB"},       {1048575, "1023,99 KB"}, {1048576, "1,00 MB"},
        {1610612735, "1,49 GB"}, {1073741824, "1,00 GB"}, {64LL << 40, "65536,00 GB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(size_text(bytes), text) << bytes;
    EXPECT_EQ(size_text(1536, '.'), "1.50 KB");

    EXPECT_EQ(free_percent(50, 200), 25);
    EXPECT_EQ(free_percent(199, 200), 99);                  // cut, not rounded
    EXPECT_EQ(free_percent(1, 0), std::nullopt);            // free-space query failed
    EXPECT_EQ(free_percent(INT64_MAX / 2, INT64_MAX), 49);  // no overflow

    EXPECT_EQ(selection_word(0), "(unkonfiguriert)");
    EXPECT_EQ(selection_word(1), "(nicht schützen)");
    EXPECT_EQ(selection_word(2), "(zu schützen)");
    EXPECT_EQ(selection_word(99), "(Fehler)");
}

TEST(UsbLevelTest, OnlyTheFourTextsCheckALevel) {
    const std::pair<const char*, std::optional<int>> cases[] = {{"0", 0},
                                                                {"02", 1},
                                                                {"200", 2},
                                                                {"2", 3},
                                                                {"", std::nullopt},
                                                                {"20", std::nullopt},
                                                                {"00", std::nullopt}};
    for (const auto& [text, level] : cases) EXPECT_EQ(usb_level_of(text), level) << text;
}

TEST(OverlayUsageTest, WarningLevels) {
    struct Case {
        std::uint64_t free, used;
        int percent;
        UsageLevel level;
    };
    const Case cases[] = {
        {1000, 0, 0, UsageLevel::ok},
        {250, 749, 74, UsageLevel::ok},
        {250, 750, 75, UsageLevel::warning},
        {100, 900, 90, UsageLevel::critical},
        {0, 5, 100, UsageLevel::critical},
        {0, 0, 100, UsageLevel::critical},
        {~0ULL / 2, ~0ULL / 2, 50, UsageLevel::ok},
    };
    for (const auto& tc : cases) {
        const auto u = overlay_usage("C:", {8, tc.free, tc.used});
        EXPECT_EQ(u.percent_used, tc.percent) << tc.free << "/" << tc.used;
        EXPECT_EQ(u.level, tc.level) << tc.free << "/" << tc.used;
    }
    EXPECT_EQ(overlay_usage("C:", {8, 1000, 42}).text(),
              "C: 42 Cluster geändert, 1000 Cluster frei (4 % belegt)");
}

// ---- The window against volumes -----------------------------------------------------------

class MainPresenterTest : public ManagerFixture {
  protected:
    MainPresenter main{env};
};

TEST_F(MainPresenterTest, StartChecksRightsAndDriverHealth) {
    EXPECT_FALSE(main.start_checks(false, "gast"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "Der angemeldete Benutzer [gast] verfügt nicht über ausreichende Berechtigungen!\n"
              "Wenden Sie sich bitte an Ihren Systemadministrator.\nDie Anwendung wird beendet.");

    EXPECT_TRUE(main.start_checks(true, "root"));
    EXPECT_EQ(dialogs.shown.size(), 1u);

    ASSERT_TRUE(
        registry.write_string(platform::Hive::LocalMachine, kProductKey, "Version", "zorvik5.0.1"));
    {
        auto g = c.lock();
        c.data().state = raw(FS::Failed);
        c.data().last_error = {0x1A2F, 0, 7};
    }
    EXPECT_FALSE(main.start_checks(true, "root"));
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].caption, "Fehler");
    EXPECT_EQ(dialogs.shown[1].icon, Icon::error);
    EXPECT_EQ(dialogs.shown[1].text,
              "Der zorvik hat einen Fehler festgestellt! Bitte wenden Sie sich an den Support.\n"
              "Build:       (zorvik5.0.1)\nTreiber:     (2.100)\nStatuscode:  (5)\n"
              "Fehlercodes: ($1A2F),($0),($7)");
}

TEST_F(MainPresenterTest, DefaultPasswordOnlyReplacesTheZeroDigest) {
    main.ensure_default_password();
    EXPECT_EQ(calls.DigestHex(), DigestToHex(DefaultPasswordDigest()));
    ASSERT_TRUE(calls.SetPassword(Password::from_utf8("geheim")));
    main.ensure_default_password();
    EXPECT_EQ(calls.DigestHex(), DigestToHex(PasswordDigest(Password::from_utf8("geheim"))));
}

TEST_F(MainPresenterTest, FirstStartConfigurationAsksUntilConfigured) {
    set(c, FS::Passthrough, sel::kUnconfigured);
    dialogs.answer(Answer::no);
    main.create();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(count_of(c, ctl::kSetDriveSelection), 0u);

    // Next start: asked again; yes, then no to protection at the next start.
    dialogs.answer(Answer::yes);
    dialogs.answer(Answer::no);
    main.create();
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[1].caption, "Automatische Konfiguration");
    EXPECT_EQ(dialogs.shown[2].caption, "Schutz aktiviert nach Neustart");
    EXPECT_NE(dialogs.shown[2].text.find("Wenn Sie nicht sicher sind, klicken Sie auf \"Ja\"."),
              std::string::npos);
    EXPECT_EQ(calls.DriveGetSelection("C:"), sel::kProtected);
    EXPECT_EQ(mode_of(c), raw(ctl::ProtectionMode::Off));

    main.create();  // configured: no more questions
    EXPECT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(main.view().status_label, "Das System ist ungeschützt.");
    EXPECT_EQ(main.info().driver_version, "2.100");
    EXPECT_EQ(main.info().manager_version, "5.0.1.9");
}

// The information panel shows the station's secure mode and key as the service keeps them.
TEST_F(MainPresenterTest, InfoShowsSecureModeAndStationKey) {
    set(c, FS::Passthrough, sel::kProtected);
    const auto folder = stores::station_secure_folder(paths.root);
    main.create();
    EXPECT_EQ(main.info().secure_mode, "legacy");
    EXPECT_EQ(main.info().station_key, "noch keiner");

    const auto key = stores::load_or_make_key(folder / "station.key", "");
    ASSERT_TRUE(key) << key.error();
    struct Case {
        const char* mode_file;
        const char* mode;
    };
    const Case cases[] = {{"mixed\n", "mixed"}, {"secure", "secure"}, {"weit offen", "secure"}};
    for (const Case& c : cases) {
        std::ofstream(folder / "mode") << c.mode_file;
        main.create();
        EXPECT_EQ(main.info().secure_mode, c.mode) << c.mode_file;
        EXPECT_EQ(main.info().station_key, secure::fingerprint(key->public_key()));
    }

    // State the service would refuse to start on is not shown as if it were sound.
    std::ofstream(folder / "trust") << "kaputt";
    fs::permissions(folder / "trust", fs::perms::owner_read | fs::perms::group_read,
                    fs::perm_options::replace);
    fs::permissions(folder / "station.key", fs::perms::others_read, fs::perm_options::add);
    main.create();
    EXPECT_EQ(main.info().secure_mode, "unbekannt");
    EXPECT_EQ(main.info().station_key, "unbekannt");
}

TEST_F(MainPresenterTest, ActivationNeedsAChosenDriveAndNoPendingRestart) {
    add_d();
    set(c, FS::Passthrough, sel::kUnprotected);
    set(d, FS::Passthrough, sel::kUnprotected);
    {
        auto g = c.lock();
        c.data().mode = raw(ctl::ProtectionMode::Off);
    }
    main.view_status();
    const auto before = main.view();
    main.do_active();
    EXPECT_EQ(dialogs.texts().back(),
              "Es wurde kein Laufwerk zum Schützen konfiguriert. Konfigurieren Sie bitte "
              "mindestens ein Laufwerk.");
    EXPECT_EQ(main.view(), before);
    EXPECT_EQ(count_of(c, ctl::kProtectAtNextStart), 0u);

    set(d, FS::Passthrough, sel::kProtected);
    ASSERT_TRUE(registry.create_key(platform::Hive::LocalMachine, kRebootRequiredKey));
    main.do_active();
    EXPECT_EQ(dialogs.texts().back(),
              "Eine Aktivierung ist nicht möglich, da Updates einen Neustart erfordern.");
    EXPECT_EQ(count_of(d, ctl::kProtectAtNextStart), 0u);

    ASSERT_TRUE(registry.delete_key(platform::Hive::LocalMachine, kRebootRequiredKey));
    dialogs.answer(Answer::yes);
    main.do_active();
    EXPECT_EQ(count_of(d, ctl::kProtectAtNextStart), 1u);
    EXPECT_EQ(count_of(c, ctl::kProtectAtNextStart), 0u);
    EXPECT_EQ(main.view().status_label, "Schutz wird nach dem nächsten Neustart aktiviert");
    EXPECT_EQ(main.view().picture, Picture::pending);
    EXPECT_EQ(actions, std::vector{platform::SystemAction::BootStatusPolicy});
    EXPECT_EQ(power.calls(), std::vector{platform::PowerAction::ForcedRestart});
}

TEST_F(MainPresenterTest, SchedulerOpensOnlyInPassthrough) {
    int opened = 0;
    main.open_job_editor = [&] { ++opened; };
    const std::tuple<FS, int, std::size_t> cases[] = {
        {FS::Passthrough, 1, 0}, {FS::Protected, 0, 1}, {FS::Committing, 0, 0}, {FS::Failed, 0, 0}};
    for (const auto& [state, opens, boxes] : cases) {
        opened = 0;
        dialogs.shown.clear();
        set(c, state, sel::kProtected);
        main.open_scheduler();
        EXPECT_EQ(opened, opens) << raw(state);
        EXPECT_EQ(dialogs.shown.size(), boxes) << raw(state);
    }
    set(c, FS::Protected, sel::kProtected);
    main.open_scheduler();
    EXPECT_EQ(dialogs.shown.back().icon, Icon::warning);
    EXPECT_EQ(
        dialogs.shown.back().text,
        "ACHTUNG!\nDeaktivieren Sie den zorvik um Änderungen an den Jobs vornehmen zu können.");
}

TEST_F(MainPresenterTest, DriveListAndItsTwoActions) {
    add_d();
    set(c, FS::Protected, sel::kProtected);
    set(d, FS::Passthrough, sel::kUnconfigured);
    MainPresenter m(env, [](const std::string& l) -> std::optional<VolumeFacts> {
        if (l != "C:") return std::nullopt;
        return VolumeFacts{"System", "NTFS", 1536 * 1024, 1024 * 1024, DriveFactsSource::mounted};
    });
    m.view_drives();
    ASSERT_EQ(m.drives().size(), 2u);
    EXPECT_EQ(m.drives()[0].column0(), "C: (zu schützen)");
    EXPECT_EQ(m.drives()[1].column0(), "D: (unkonfiguriert)");
    m.select_drive(0);
    EXPECT_EQ(drive_details(*m.selected()),
              (std::vector<std::string>{"Bezeichnung: System (C:)", "Typ: Lokaler Datenträger",
                                        "Dateisystem: NTFS", "Freier Speicher: 1,00 MB",
                                        "Gesamtgröße: 1,50 MB", "Status: zu schützen"}));

    // "zu schützen" for D: while the system is protected: protect at next start, told so.
    m.select_drive(1);
    m.protect_selected();
    EXPECT_EQ(calls.DriveGetSelection("D:"), sel::kProtected);
    EXPECT_EQ(mode_of(d), raw(ctl::ProtectionMode::On));
    EXPECT_EQ(
        dialogs.texts().back(),
        "Der Schutz für dieses Laufwerk (D:) wird erst nach dem nächsten Neustart aktiviert.");
    ASSERT_NE(m.selected(), nullptr);
    EXPECT_EQ(m.selected()->column0(), "D: (zu schützen)");

    // "nicht schützen" on the protected C: warns.
    m.select_drive(0);
    m.unprotect_selected();
    EXPECT_EQ(calls.DriveGetSelection("C:"), sel::kUnprotected);
    EXPECT_EQ(mode_of(c), raw(ctl::ProtectionMode::Off));
    EXPECT_EQ(dialogs.shown.back().icon, Icon::warning);
    EXPECT_EQ(dialogs.shown.size(), 2u);

    // A drive in a fault state is left alone.
    set(d, FS::Failed, sel::kProtected);
    m.select_drive(1);
    const auto n = count_of(d, ctl::kSetDriveSelection);
    m.unprotect_selected();
    EXPECT_EQ(count_of(d, ctl::kSetDriveSelection), n);
}

TEST_F(MainPresenterTest, UsbLevelsReadBack) {
    for (int level : {3, 2, 1, 0}) {
        main.set_usb_level(level);
        EXPECT_EQ(main.usb_level(), level);
    }
    std::filesystem::remove_all(paths.root / "devices");
    main.view_filter();  // no device: nothing checked
    EXPECT_EQ(main.usb_level(), std::nullopt);
}

TEST_F(MainPresenterTest, AdvancedSettingsOnlyWhileUnprotected) {
    main.load_advanced();
    EXPECT_EQ(main.tray_mode(), 0);
    EXPECT_EQ(main.shutdown_choice(), std::nullopt);

    set(c, FS::Protected, sel::kProtected);
    main.set_tray_mode(2);
    EXPECT_EQ(TrayIconMode(registry), 0);
    EXPECT_EQ(dialogs.texts().back(),
              "Die Einstellungen können nicht gespeichert werden, da der zorvik noch aktiv ist.");
    set(c, FS::Committing, sel::kProtected);
    main.set_shutdown_choice(2);
    EXPECT_EQ(ShutdownChoice(registry), kNoShutdownChoice);
    EXPECT_EQ(dialogs.shown.size(), 1u);

    set(c, FS::Passthrough, sel::kProtected);
    ASSERT_TRUE(
        registry.write_dword(platform::Hive::CurrentUser, kExplorerKey, "Shutdown Setting", 0));
    main.set_tray_mode(2);
    main.set_shutdown_choice(2);
    EXPECT_EQ(main.tray_mode(), 2);
    EXPECT_EQ(main.shutdown_choice(), 2);
    EXPECT_EQ(
        registry.read_dword(platform::Hive::CurrentUser, kExplorerKey, "Shutdown Setting").value(),
        4u);
}

TEST_F(MainPresenterTest, PasswordChange) {
    ASSERT_TRUE(calls.SetPassword(Password::from_utf8("alt")));
    struct Case {
        const char *current, *fresh, *confirm, *message;
        bool changed;
    };
    const Case cases[] = {
        {"falsch", "neu", "neu", "Das aktuelle Kennwort ist nicht korrekt.", false},
        {"alt", "", "", "Kein neues Kennwort eingegeben. Geben Sie bitte ein neues Kennwort ein.",
         false},
        {"alt", "neu", "Neu", "Die Kennwörter stimmen nicht überein.", false},
        {"alt", "neu", "neu", "Das Kennwort wurde geändert.", true},
        {"alt", "x", "x", "Das aktuelle Kennwort ist nicht korrekt.", false},  // it is "neu" now
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(main.change_password(tc.current, tc.fresh, tc.confirm), tc.changed) << tc.message;
        EXPECT_EQ(dialogs.texts().back(), tc.message);
    }
    EXPECT_TRUE(calls.PasswordMatches(Password::from_utf8("neu")));
}

TEST_F(MainPresenterTest, UpdateGuards) {
    set(c, FS::Protected, sel::kProtected);
    EXPECT_FALSE(main.update_requested());
    EXPECT_EQ(dialogs.texts().back(), "Bitte erst den Zorvik Schutz dauerhaft deaktivieren.");
    EXPECT_FALSE(main.update_visible());

    set(c, FS::Passthrough, sel::kProtected);
    ASSERT_TRUE(registry.create_key(platform::Hive::LocalMachine, kRebootRequiredKey));
    dialogs.answer(Answer::yes);
    EXPECT_FALSE(main.update_requested());
    EXPECT_EQ(power.calls().size(), 1u);
    ASSERT_TRUE(registry.delete_key(platform::Hive::LocalMachine, kRebootRequiredKey));

    dialogs.answer(Answer::no);
    EXPECT_FALSE(main.update_requested());
    EXPECT_TRUE(actions.empty());

    ASSERT_TRUE(registry.create_key(platform::Hive::LocalMachine, kProductKey));
    ASSERT_TRUE(registry.write_dword(platform::Hive::LocalMachine, kProductKey, "wuacontrol", 1));
    dialogs.answer(Answer::yes);
    EXPECT_TRUE(main.update_requested());
    EXPECT_EQ(main.update_label(), "Starte...");
    EXPECT_EQ(actions, std::vector{platform::SystemAction::EnableUpdateService});
    EXPECT_EQ(registry.read_dword(platform::Hive::LocalMachine, kProductKey, "wuacontrol").value(),
              0u);

    EXPECT_TRUE(main.may_close(false));
    dialogs.answer(Answer::no);
    EXPECT_FALSE(main.may_close(true));
}

TEST_F(MainPresenterTest, OverlayUsageOfProtectedDrivesOnly) {
    add_d();
    set(c, FS::Protected, sel::kProtected);
    set(d, FS::Passthrough, sel::kUnprotected);
    const auto all = main.overlay_usage_all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].letter, "C:");
    EXPECT_EQ(all[0].redirected, 42u);
}

}  // namespace
}  // namespace zv::manager
