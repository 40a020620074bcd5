// Every program as an administrator meets it: --help on stdout with exit 0, --version, a bad
// option on stderr with exit 64, German by default and English under an English locale, even
// one this machine has not generated (a fresh system has C.UTF-8 only).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/files.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Program {
    const char* name;
    const char* path;  // in the build folder
    bool needs_qt;
    const char* german;   // a phrase its --help says in German...
    const char* english;  // ...and in English
};

const Program kPrograms[] = {
    {"zvctl", "zvctl/zvctl", false, "Aufruf:", "Usage:"},
    {"zvcmd", "cmdtool/zvcmd", false, "Steuert zorvik PCs", "Controls zorvik PCs"},
    {"nltzvsrv", "service/nltzvsrv", false, "Aufruf:", "Usage:"},
    {"zvcons-cli", "console/zvcons-cli", false, "Aufruf:", "Usage:"},
    {"zorvik-volume", "packaging/zorvik-volume", false, "Aufruf:", "Usage:"},
    {"zvcons", "console/zvcons", true, "Aufruf:", "Usage:"},
    {"zvkm", "manager/zvkm", true, "Aufruf:", "Usage:"},
    {"zvstat", "statusdisplay/zvstat", true, "Aufruf:", "Usage:"},
    {"zvinst", "installmanager/zvinst", true, "Aufruf:", "Usage:"},
    {"deploy", "deploy/deploy", true, "Aufruf:", "Usage:"},
};

struct Ran {
    int status;
    std::string out;
    std::string err;
};

// The program with nothing of this shell's language or display, the build's catalogs and
// `assignments` ("LANG=... LANGUAGE=...", or none).
Ran run(const fs::path& program, const std::string& arg, const char* assignments) {
    zv::test::TempDir dir;
    std::string env =
        "env -u LANG -u LC_ALL -u LC_MESSAGES -u LANGUAGE -u DISPLAY "
        "-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ZORVIK_LOCALEDIR='" ZV_BINARY_DIR "/locale'";
    if (assignments) env += std::string(" ") + assignments;
    const auto r = zv::test::shell(env + " '" + program.string() + "' " + arg + " >'" +
                                   (dir.path() / "out").string() + "' 2>'" +
                                   (dir.path() / "err").string() + "'");
    return {r.status, zv::test::read_text(dir.path() / "out"),
            zv::test::read_text(dir.path() / "err")};
}

TEST(ProgramConventions, HelpVersionAndBadOptionInBothLanguages) {
    struct Language {
        const char* lang;
        bool english;
    } const languages[] = {{nullptr, false}, {"LANG=C.UTF-8", false}, {"LANG=en_US.UTF-8", true}};
    for (const Program& p : kPrograms) {
        const fs::path path = fs::path(ZV_BINARY_DIR) / p.path;
        if (!fs::exists(path)) {
            // The window programs exist where Qt does; the others always.
            EXPECT_TRUE(p.needs_qt) << path << " is not built";
            continue;
        }
        for (const Language& l : languages) {
            const std::string where = std::string(p.name) + " " + (l.lang ? l.lang : "LANG unset");
            const char* says = l.english ? p.english : p.german;
            const char* never = l.english ? p.german : p.english;

            const Ran help = run(path, "--help", l.lang);
            EXPECT_EQ(help.status, 0) << where << help.err;
            EXPECT_NE(help.out.find(says), std::string::npos) << where << "\n" << help.out;
            EXPECT_EQ(help.out.find(never), std::string::npos) << where << "\n" << help.out;
            EXPECT_EQ(help.err, "") << where;

            const Ran version = run(path, "--version", l.lang);
            EXPECT_EQ(version.status, 0) << where << version.err;
            EXPECT_EQ(version.out, std::string(p.name) + " " ZV_VERSION "\n") << where;
            EXPECT_EQ(version.err, "") << where;

            const Ran bad = run(path, "--no-such-option", l.lang);
            EXPECT_EQ(bad.status, 64) << where << bad.out << bad.err;
            EXPECT_EQ(bad.out, "") << where;
            const std::string said = l.english ? "unknown option --no-such-option"
                                               : "unbekannte Option --no-such-option";
            EXPECT_NE(bad.err.find(said), std::string::npos) << where << "\n" << bad.err;
            EXPECT_NE(bad.err.find(l.english ? "Usage:" : "Aufruf:"), std::string::npos)
                << where << "\n"
                << bad.err;
        }
    }
}

// The language comes from the first of LC_ALL, LC_MESSAGES, LANG that is set, and from
// LANGUAGE before them unless the locale is C.
TEST(ProgramConventions, LanguageFollowsTheEnvironmentsPrecedence) {
    const fs::path zvctl = fs::path(ZV_BINARY_DIR) / "zvctl/zvctl";
    struct Case {
        const char* env;
        bool english;
    } const cases[] = {
        {"LANG=de_DE.UTF-8", false},
        {"LANG=en_GB.UTF-8", true},
        {"LANG=en_US.UTF-8 LC_MESSAGES=de_DE.UTF-8", false},
        {"LANG=de_DE.UTF-8 LC_ALL=en_US.UTF-8", true},
        {"LANG=de_DE.UTF-8 LANGUAGE=en", true},
        {"LANG=en_US.UTF-8 LANGUAGE=de", false},
        {"LANG=C LANGUAGE=en", false},  // gettext ignores LANGUAGE under C
        {"LANG=POSIX", false},
    };
    for (const Case& c : cases) {
        // The first word is a command the tool does not know: its usage error in the language.
        const Ran r = run(zvctl, "frobnicate C:", c.env);
        EXPECT_EQ(r.status, 64) << c.env;
        EXPECT_NE(r.err.find(c.english ? "Unknown command: frobnicate"
                                       : "Unbekannter Befehl: frobnicate"),
                  std::string::npos)
            << c.env << "\n"
            << r.err;
    }
}

}  // namespace
