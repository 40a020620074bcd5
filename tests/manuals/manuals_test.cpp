// The manual pages and the bash completion as built here: each program's page renders
// without a warning and names every option the program's own usage shows, so a page cannot
// fall behind its program; the completion, run in bash as bash-completion runs it, offers
// the commands, the running volumes' letters and the console database's names.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/core/station_db.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = ZV_SOURCE_DIR;
const fs::path kBuild = ZV_BINARY_DIR;

// The rendered page as plain text, lines long enough that nothing is broken; warnings
// separately, as lintian asks man for them.
struct Rendered {
    std::string text;
    std::string warnings;
};

Rendered render(const fs::path& page) {
    Rendered r;
    // Only what man and groff say on stderr: -Z leaves the troff output, thrown away.
    r.warnings = zv::test::shell("man --warnings -E UTF-8 -l -Tutf8 -Z '" + page.string() +
                                 "' 2>&1 >/dev/null")
                     .output;
    zv::test::run({"man", "-E", "UTF-8", "-l", page.string()}, &r.text, std::chrono::seconds(30),
                  false, {"MANWIDTH=400", "MANPAGER=cat", "PAGER=cat", "MAN_KEEP_FORMATTING="});
    return r;
}

std::set<std::string> matches(const std::string& text, const std::regex& re) {
    std::set<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it)
        out.insert((*it)[1].str());
    return out;
}

struct Program {
    std::string name;
    fs::path program;                // as built, or the source of a script
    std::string page;                // NAME.SECTION in build/man
    std::vector<std::string> words;  // named by the page besides the usage's options
};

// The usage a program shows: its --help, or what a bad option makes it print. A window
// program that knows neither would open its window; it is ended after a few seconds, and
// then only the fixed words count.
std::string usage_of(const Program& p, const std::vector<std::string>& env) {
    std::string out;
    if (p.name == "zorvikdv") {
        zv::test::run({"nbdkit", p.program.string(), "--help"}, &out, std::chrono::seconds(20),
                      true, env);
        return out;
    }
    const int rc =
        zv::test::run({p.program.string(), "--help"}, &out, std::chrono::seconds(5), true, env);
    if (rc == 0 || rc == -1) return out;
    std::string bad;
    zv::test::run({p.program.string(), "--zv-no-such-option"}, &bad, std::chrono::seconds(5), true,
                  env);
    return out + bad;
}

TEST(ManualPages, EachProgramsPageRendersCleanlyAndNamesItsUsage) {
    ZV_REQUIRE_TOOLS("man", "groff");
    zv::test::TempDir dir;
    const std::vector<std::string> env{"ZORVIK_ROOT=" + (dir.path() / "root").string(),
                                       "ZORVIK_RUN=" + (dir.path() / "run").string(),
                                       "HOME=" + dir.path().string(),
                                       "XDG_DATA_HOME=" + (dir.path() / "data").string(),
                                       "XDG_RUNTIME_DIR=" + dir.path().string(),
                                       "QT_QPA_PLATFORM=offscreen",
                                       "LANG=C.UTF-8"};
    const std::vector<Program> programs = {
        {"zvctl",
         kBuild / "zvctl/zvctl",
         "zvctl.1",
         {"state", "mode", "selection", "select", "protect", "unprotect", "restarts", "until",
          "password", "digest", "commit", "lasterror", "usage", "version", "drives", "registry",
          "REG_SZ", "REG_DWORD", "REG_QWORD"}},
        {"zvcmd",
         kBuild / "cmdtool/zvcmd",
         "zvcmd.1",
         {"REBOOT", "SHUTDOWN", "ZVON", "ZVOFF", "SETUSB", "WUA", "PWENC", "NOCRYPT", "/NOREBOOT",
          "PW:", "L:", "ZVCMD_PORT"}},
        {"nltzvsrv", kBuild / "service/nltzvsrv", "nltzvsrv.8", {"install", "uninstall"}},
        {"zvcons-cli",
         kBuild / "console/zvcons-cli",
         "zvcons-cli.1",
         {"watch", "list", "groups", "stations", "add-group", "move", "wake-target", "send",
          "wake"}},
        {"zvcons", kBuild / "console/zvcons", "zvcons.1", {"--db"}},
        {"deploy", kBuild / "deploy/deploy", "zorvik-deploy.1", {"--config", "--text"}},
        {"zvinst", kBuild / "installmanager/zvinst", "zvinst.1", {"--root", "--run"}},
        {"zvkm", kBuild / "manager/zvkm", "zvkm.1", {"--root", "--run"}},
        {"zvstat", kBuild / "statusdisplay/zvstat", "zvstat.1", {"--root", "--run"}},
        {"zorvik-volume",
         kSource / "packaging/zorvik-volume",
         "zorvik-volume.8",
         {"start", "stop", "status", "ZORVIK_VOLUMES"}},
        {"zorvikdv", kBuild / "host/zorvikdv.so", "zorvikdv.8", {}},
    };
    const std::regex option(R"((?:^|[^A-Za-z0-9-])(--[a-z][a-z0-9-]*))");
    const std::regex parameter(R"((?:^|\n)\s*([a-z][a-z-]*)=)");
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const fs::path page = kBuild / "man" / p.page;
        ASSERT_TRUE(fs::is_regular_file(page)) << page;
        const Rendered r = render(page);
        EXPECT_EQ(r.warnings, "") << p.page;
        ASSERT_FALSE(r.text.empty()) << p.page;
        std::vector<std::string> named = p.words;
        // Every program answers these two.
        named.insert(named.end(), {"--help", "--version"});
        if (!fs::exists(p.program)) {
            ADD_FAILURE() << p.program << " is not built";
            continue;
        }
        if (p.name == "zorvikdv" && !zv::test::have("nbdkit")) {
            if (zv::test::tools_required()) ADD_FAILURE() << "nbdkit is missing";
        } else {
            const std::string usage = usage_of(p, env);
            const auto found =
                p.name == "zorvikdv" ? matches(usage, parameter) : matches(usage, option);
            for (const auto& w : found)
                if (w != "--zv-no-such-option") named.push_back(p.name == "zorvikdv" ? w + "=" : w);
            // The zorvikdv parameters are the plugin's, not nbdkit's own.
            if (p.name == "zorvikdv") {
                for (const char* k : {"lower=", "letter=", "root=", "run=", "sector-size="}) {
                    EXPECT_NE(std::find(named.begin(), named.end(), k), named.end())
                        << k << " not in the plugin's help:\n"
                        << usage;
                }
            }
        }
        for (const auto& w : named)
            EXPECT_NE(r.text.find(w), std::string::npos) << p.page << " does not name " << w;
    }
}

// Every page of the source folder is built, in the section its name gives.
TEST(ManualPages, EverySourceBecomesAPageWithTheSectionItsNameSays) {
    std::set<std::string> sources, built;
    for (const auto& e : fs::directory_iterator(kSource / "packaging/man"))
        if (e.path().extension() == ".scd") sources.insert(e.path().stem().string());
    for (const auto& e : fs::directory_iterator(kBuild / "man")) built.insert(e.path().filename());
    for (const auto& s : sources) {
        EXPECT_TRUE(built.count(s)) << s << " was not built";
        const char section = s.back();
        const std::string roff = zv::test::read_text(kBuild / "man" / s);
        EXPECT_NE(roff.find(std::string(".TH \"")), std::string::npos) << s;
        EXPECT_NE(roff.find(std::string("\" \"") + section + "\""), std::string::npos) << s;
    }
}

// ---- completion ------------------------------------------------------------------------

// A listening-free Unix socket file where the programs look for a running volume.
void volume_socket(const fs::path& run, char letter) {
    fs::create_directories(run / "volumes");
    const std::string path = (run / "volumes" / (std::string(1, letter) + ".sock")).string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof a.sun_path);
    std::copy(path.begin(), path.end(), a.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
    ::close(fd);
}

void station_db(const fs::path& file,
                const std::vector<std::pair<std::string, std::string>>& rows) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(zv::console::StationDatabase::create_from_template(file, "kilp"));
    auto db = zv::console::StationDatabase::open(file);
    ASSERT_TRUE(db) << db.error().message;
    std::vector<std::pair<std::string, std::int64_t>> groups;
    for (const auto& [group, station] : rows) {
        auto g = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& x) { return x.first == group; });
        if (g == groups.end()) {
            const auto id = db->add_group(group, static_cast<std::int64_t>(groups.size() + 1));
            ASSERT_TRUE(id) << group;
            groups.emplace_back(group, *id);
            g = groups.end() - 1;
        }
        zv::console::StationRow row;
        row.computer_name = station;
        ASSERT_TRUE(db->add_station(g->second, row)) << station;
    }
}

TEST(Completion, OffersCommandsDrivesAndTheDatabasesNames) {
    ZV_REQUIRE_TOOLS("bash");
    if (!fs::exists("/usr/share/bash-completion/bash_completion")) {
        if (zv::test::tools_required()) GTEST_FAIL() << "bash-completion is missing";
        GTEST_SKIP() << "bash-completion is missing";
    }
    zv::test::TempDir dir;
    const fs::path run = dir.path() / "run", bin = dir.path() / "bin";
    volume_socket(run, 'C');
    volume_socket(run, 'D');
    fs::create_directories(bin);
    fs::create_symlink(kBuild / "zvctl/zvctl", bin / "zvctl");
    fs::create_symlink(kBuild / "console/zvcons-cli", bin / "zvcons-cli");
    station_db(dir.path() / "data/zorvik/stations.db",
               {{"Raum 107", "PC07"}, {"Raum 107", "PC08"}, {"Labor", "LAB1"}});
    const fs::path other = dir.path() / "other.db";
    station_db(other, {{"Keller", "K-01"}});
    { std::ofstream(dir.path() / "hosts.txt") << "192.0.2.7\n"; }
    const fs::path missing = dir.path() / "missing.db";

    const std::string r = "--run " + run.string() + " ";
    struct Case {
        std::string line;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        {"zvctl ",
         {"commit", "digest", "drives", "lasterror", "mode", "password", "protect", "registry",
          "restarts", "select", "selection", "state", "unprotect", "until", "usage", "version"}},
        {"zvctl sta", {"state"}},
        {"zvctl --t", {"--timeout"}},
        {"zvctl " + r + "state ", {"C:", "D:"}},
        {"zvctl " + r + "commit d", {"D:"}},
        {"zvctl " + r + "select ", {"0", "1", "2"}},
        {"zvctl " + r + "select 2 ", {"C:", "D:"}},
        {"zvctl " + r + "restarts ", {}},
        {"zvctl " + r + "restarts 3 ", {"C:", "D:"}},
        {"zvctl " + r + "drives ", {}},
        {"zvctl --timeout 60 " + r + "commit ", {"C:", "D:"}},
        {"zvctl registry ", {"get", "set"}},
        {"zvctl registry set --keep HKLM\\\\x Path ", {"REG_DWORD", "REG_QWORD", "REG_SZ"}},
        {"zvcmd ", {"PWENC", "REBOOT", "SETUSB", "SHUTDOWN", "WUA", "ZVOFF", "ZVON"}},
        {"zvcmd zv", {"zvoff", "zvon"}},
        {"zvcmd ZVON ", {"/NOREBOOT", "NOCRYPT", "PW:"}},
        {"zvcmd SETUSB L", {"L:0", "L:1", "L:2", "L:3"}},
        {"zvcmd SETUSB L:2 PW:x ", {"NOCRYPT"}},
        {"zvcmd REBOOT @ho", {"@hosts.txt"}},
        {"zvcons-cli ",
         {"add-group", "groups", "list", "move", "send", "stations", "wake", "wake-target",
          "watch"}},
        {"zvcons-cli --wa", {"--wait", "--wake-target"}},
        {"zvcons-cli send 09 --group ", {"Labor", "Raum 107", "unsortiert"}},
        {"zvcons-cli wake --station PC", {"PC07", "PC08"}},
        {"zvcons-cli move LAB1 ", {"Labor", "Raum 107", "unsortiert"}},
        {"zvcons-cli --db " + other.string() + " move ", {"K-01"}},
        {"zvcons-cli --db " + missing.string() + " wake --group ", {}},
    };
    const std::vector<std::string> env{
        "PATH=" + bin.string() + ":/usr/bin:/bin", "HOME=" + dir.path().string(),
        "XDG_DATA_HOME=" + (dir.path() / "data").string(), "ZORVIK_ROOT=", "ZORVIK_RUN="};
    for (const Case& c : cases) {
        const std::string program = c.line.substr(0, c.line.find(' '));
        const fs::path completion = kSource / "packaging/completion" / program;
        std::string out;
        const int rc = zv::test::run(
            {"sh", "-c", "cd \"$1\" && exec bash --norc --noprofile \"$2\" \"$3\" \"$4\"",
             "complete", dir.path().string(), (kSource / "tests/manuals/complete.sh").string(),
             completion.string(), c.line},
            &out, std::chrono::seconds(20), false, env);
        EXPECT_EQ(rc, 0) << c.line << "\n" << out;
        std::vector<std::string> offered;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) offered.push_back(l);
        EXPECT_EQ(offered, c.offered) << "'" << c.line << "'";
    }
    // Asking for names never makes a database.
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
