// "zvctl secure" shows what the service reads from ROOT/secure: the service makes and
// enrols the state, the tool reads it back, and both agree.
#include "zvctl/secure_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/private_file.h"
#include "secure/trust.h"
#include "service/secure_station.h"
#include "stores/key_store.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

using namespace zv;

namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

class ZvctlSecureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        context.root = dir.path();
        // The dates below are local: shown in one zone, whatever the machine's.
        if (const char* tz = std::getenv("TZ")) saved_tz = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (saved_tz)
            ::setenv("TZ", saved_tz->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    fs::path folder() const { return stores::station_secure_folder(dir.path()); }
    zvctl::Outcome secure(std::vector<std::string> args = {}) {
        args.insert(args.begin(), "secure");
        return zvctl::run(args, context);
    }
    // The service at its start on this root.
    std::unique_ptr<service::SecureStation> open_service() {
        auto s = service::SecureStation::open(folder(), "", log);
        EXPECT_TRUE(s) << s.error();
        return s ? std::move(*s) : nullptr;
    }
    void store_trust(const secure::StationTrust& trust) {
        fs::create_directories(folder());
        ASSERT_TRUE(platform::write_private_file(folder() / "trust", trust.serialize(), ""));
    }

    std::optional<std::string> saved_tz;
    test::TempDir dir;
    zvctl::Context context;
    service::DebugLog log{dir.path() / "service.log"};
    secure::KeyPair site = secure::KeyPair::generate();
    secure::KeyPair next_site = secure::KeyPair::generate();
};

TEST_F(ZvctlSecureTest, ShowsModeKeysAndEnrolmentAsTheServiceReadsThem) {
    const std::string fp = secure::fingerprint(site.public_key());
    const std::string next_fp = secure::fingerprint(next_site.public_key());
    secure::StationTrust enrolled;
    enrolled.version = 3;
    enrolled.sites = {{site.public_key(), 1'900'000'000}, {next_site.public_key(), 0}};
    enrolled.broadcast.emplace();
    enrolled.broadcast->fill(7);
    secure::StationTrust no_broadcast;
    no_broadcast.sites = {{next_site.public_key(), 0}};

    struct Case {
        const char* what;
        std::function<void()> prepare;  // on top of the cases before
        std::vector<std::string> sites;
        const char* mode;
        const char* enrolled;
    };
    const Case cases[] = {
        {"a station that never ran", [] {}, {}, "Modus: legacy", "Angemeldet: nein"},
        {"the installer's site key and mixed mode",
         [&] {
             write_text(folder() / "site", secure::site_key_text(site.public_key()) + "\n");
             write_text(folder() / "mode", "mixed\n");
         },
         {"Site-Schlüssel: " + fp + " unbefristet"},
         "Modus: mixed",
         "Angemeldet: nein"},
        {"trust stored without a broadcast key",
         [&] { store_trust(no_broadcast); },
         {"Site-Schlüssel: " + next_fp + " unbefristet"},
         "Modus: mixed",
         "Angemeldet: nein"},
        {"enrolled, two site keys during a rotation",
         [&] {
             store_trust(enrolled);
             write_text(folder() / "mode", "secure");
         },
         {"Site-Schlüssel: " + fp + " bis 2030-03-17 17:46",
          "Site-Schlüssel: " + next_fp + " unbefristet"},
         "Modus: secure",
         "Angemeldet: ja"},
        {"a mode word nobody knows is taken as secure",
         [&] { write_text(folder() / "mode", "offen"); },
         {"Site-Schlüssel: " + fp + " bis 2030-03-17 17:46",
          "Site-Schlüssel: " + next_fp + " unbefristet"},
         "Modus: secure (Datei unlesbar)",
         "Angemeldet: ja"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const bool had_key = fs::exists(folder() / "station.key");
        const auto before = secure();
        // The tool made nothing.
        EXPECT_EQ(fs::exists(folder() / "station.key"), had_key);
        const auto station = open_service();
        ASSERT_TRUE(station);
        const auto out = secure();
        ASSERT_EQ(out.exit_code, zvctl::kExitOk);
        std::vector<std::string> expected = {
            c.mode, "Stationsschlüssel: " + secure::fingerprint(station->public_key())};
        expected.insert(expected.end(), c.sites.begin(), c.sites.end());
        expected.push_back(c.enrolled);
        EXPECT_EQ(out.lines, expected);
        EXPECT_EQ(
            out.lines[0].starts_with(std::string("Modus: ") + secure::mode_text(station->mode())),
            true);
        EXPECT_EQ(out.lines.back() == "Angemeldet: ja", !station->needs_enrolment());
        if (!had_key) {
            EXPECT_EQ(before.lines[1],
                      "Stationsschlüssel: noch keiner (der Dienst erzeugt ihn "
                      "beim Start)");
        }
    }
}

TEST_F(ZvctlSecureTest, DamagedStateIsAnErrorAndWrongArgumentsTheUsage) {
    ASSERT_TRUE(open_service());
    EXPECT_EQ(secure({"mixed"}).exit_code, zvctl::kExitUsage);

    write_text(folder() / "site", "zvsite1:nichts");
    auto out = secure();
    EXPECT_EQ(out.exit_code, zvctl::kExitOk);
    EXPECT_NE(std::find(out.lines.begin(), out.lines.end(),
                        "Vorgegebener Site-Schlüssel unlesbar: " + (folder() / "site").string()),
              out.lines.end());

    struct Case {
        const char* what;
        fs::path file;
        std::function<void(const fs::path&)> spoil;
    };
    const Case cases[] = {
        {"trust cut short", folder() / "trust", [](const fs::path& f) { fs::resize_file(f, 5); }},
        {"trust open to everybody", folder() / "trust",
         [](const fs::path& f) {
             fs::permissions(f, fs::perms::others_read, fs::perm_options::add);
         }},
        {"station key open to everybody", folder() / "station.key",
         [](const fs::path& f) {
             fs::permissions(f, fs::perms::others_read, fs::perm_options::add);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        secure::StationTrust trust;
        trust.sites = {{site.public_key(), 0}};
        store_trust(trust);
        fs::permissions(folder() / "station.key", fs::perms::others_read, fs::perm_options::remove);
        c.spoil(c.file);
        out = secure();
        EXPECT_EQ(out.exit_code, zvctl::kExitFailed);
        ASSERT_EQ(out.lines.size(), 1u);
        EXPECT_TRUE(out.lines[0].starts_with("Fehler: " + c.file.string())) << out.lines[0];
        // The service refuses to start on the same state.
        EXPECT_FALSE(service::SecureStation::open(folder(), "", log));
    }
}

// The program reads ROOT from --root, as the packages and administrators call it.
TEST_F(ZvctlSecureTest, ProgramReadsTheRootItIsGiven) {
    write_text(folder() / "mode", "mixed\n");
    const auto station = open_service();
    ASSERT_TRUE(station);
    std::string out;
    EXPECT_EQ(test::run({ZVCTL_BINARY, "--root", dir.path().string(), "secure"}, &out), 0);
    EXPECT_EQ(out, "Modus: mixed\nStationsschlüssel: " +
                       secure::fingerprint(station->public_key()) + "\nAngemeldet: nein\n");
}

}  // namespace
