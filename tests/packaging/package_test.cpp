// The station package installed, removed and purged in a throw-away root; its units checked
// by systemd-analyze; the volume helper run as its unit runs it.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/tools.h"
#include "control/ufunc.h"
#include "stores/registry.h"
#include "testing/files.h"
#include "testing/image_tools.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace {

namespace fs = std::filesystem;
using zv::platform::Hive;
using zv::platform::Registry;

const fs::path kDebs = ZV_DEBS_DIR;
const fs::path kSource = ZV_SOURCE_DIR;
const fs::path kBuild = ZV_BINARY_DIR;

fs::path station_deb() {
    for (const auto& e : fs::directory_iterator(kDebs))
        if (e.path().filename().string().starts_with("zorvik-station_")) return e.path();
    return {};
}

// Mounts made from here on stay in this test process: every test case runs as a process of
// its own, so they vanish with it even when it crashes.
std::string private_mounts() {
    if (unshare(CLONE_NEWNS) != 0)
        return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making / private: ") + std::strerror(errno);
    return {};
}

// This machine's root seen through an overlay whose upper layer is a tmpfs: dpkg and the
// maintainer scripts change only that layer. /run is empty in it, so no systemd is seen
// and nothing is started.
class ThrowAwayRoot {
  public:
    ~ThrowAwayRoot() {
        if (!merged_.empty()) umount2(merged_.c_str(), MNT_DETACH);
        if (!layer_.empty()) umount2(layer_.c_str(), MNT_DETACH);
    }

    // Empty when made, else why not.
    std::string make(const fs::path& dir) {
        if (auto why = private_mounts(); !why.empty()) return why;
        layer_ = dir / "layer";
        fs::create_directories(layer_);
        if (mount("tmpfs", layer_.c_str(), "tmpfs", 0, "mode=0755") != 0)
            return std::string("tmpfs: ") + std::strerror(errno);
        for (const char* d : {"upper", "work", "merged"}) fs::create_directory(layer_ / d);
        const std::string options = "lowerdir=/,upperdir=" + (layer_ / "upper").string() +
                                    ",workdir=" + (layer_ / "work").string();
        const fs::path merged = layer_ / "merged";
        if (mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0)
            return std::string("overlay over /: ") + std::strerror(errno);
        merged_ = merged;
        if (mount("/dev", (merged / "dev").c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            mount("proc", (merged / "proc").c_str(), "proc", 0, nullptr) != 0 ||
            mount("tmpfs", (merged / "run").c_str(), "tmpfs", 0, "mode=0755") != 0 ||
            mount("tmpfs", (merged / "tmp").c_str(), "tmpfs", 0, "mode=1777") != 0)
            return std::string("mounts inside the root: ") + std::strerror(errno);
        return {};
    }

    const fs::path& dir() const { return merged_; }
    fs::path operator/(const fs::path& p) const { return merged_ / p.relative_path(); }

    // A program run inside the root.
    int run(std::vector<std::string> args, std::string* output) const {
        args.insert(args.begin(), {"chroot", merged_.string()});
        return zv::test::run(args, output, std::chrono::seconds(90));
    }

  private:
    fs::path layer_;
    fs::path merged_;
};

bool has_group(const fs::path& group_file, const std::string& name) {
    std::istringstream in(zv::test::read_text(group_file));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(name + ":")) return true;
    return false;
}

#define ZV_SKIP_UNLESS_MADE(why)                                     \
    do {                                                             \
        if (!(why).empty()) {                                        \
            if (::zv::test::tools_required()) GTEST_FAIL() << (why); \
            GTEST_SKIP() << (why);                                   \
        }                                                            \
    } while (false)

class StationPackage : public ::testing::Test {
  protected:
    void SetUp() override {
        ZV_REQUIRE_TOOLS("root", "dpkg", "chroot");
        deb_ = station_deb();
        ASSERT_FALSE(deb_.empty())
            << "no station package in " << kDebs << " (made by the ctest case packaging.build)";
        host_group_ = zv::test::read_text("/etc/group");
        ASSERT_FALSE(dir_.path().empty());
        const std::string why = root_.make(dir_.path());
        ZV_SKIP_UNLESS_MADE(why);
        fs::create_directories(root_ / "tmp/debs");
        for (const auto& e : fs::directory_iterator(kDebs))
            fs::copy_file(e.path(), root_ / "tmp/debs" / e.path().filename());
        in_root_deb_ = "/tmp/debs/" + deb_.filename().string();
    }
    void TearDown() override {
        // However the test went, this machine's own groups are as they were.
        if (!host_group_.empty()) {
            EXPECT_EQ(zv::test::read_text("/etc/group"), host_group_);
        }
    }

    int dpkg(const std::vector<std::string>& args) {
        std::vector<std::string> all{"dpkg"};
        all.insert(all.end(), args.begin(), args.end());
        const int rc = root_.run(all, &dpkg_output_);
        if (rc != 0) {
            ADD_FAILURE() << "dpkg " << args.front() << ": " << dpkg_output_;
        }
        return rc;
    }

    Registry registry() const { return Registry(root_ / "var/lib/zorvik/registry.db"); }

    zv::test::TempDir dir_;
    ThrowAwayRoot root_;
    fs::path deb_;
    std::string in_root_deb_;
    std::string host_group_;
    std::string dpkg_output_;
};

TEST_F(StationPackage, InstallWritesTheProductKeyRemoveKeepsDataPurgeClearsIt) {
    ASSERT_FALSE(has_group(root_ / "etc/group", "zorvik")) << "this machine already has the group";
    ASSERT_EQ(dpkg({"-i", in_root_deb_}), 0);

    EXPECT_TRUE(has_group(root_ / "etc/group", "zorvik"));
    EXPECT_TRUE(fs::is_directory(root_ / "var/lib/zorvik/install"));
    EXPECT_TRUE(fs::is_regular_file(root_ / "usr/sbin/nltzvsrv"));
    EXPECT_TRUE(fs::is_regular_file(root_ / "usr/lib/zorvik/zorvikdv.so"));
    for (const char* link : {"etc/systemd/system/multi-user.target.wants/nltdserver.service",
                             "etc/systemd/system/multi-user.target.wants/zorvik-volumes.target"})
        EXPECT_TRUE(fs::is_symlink(root_ / link)) << link << " (unit not enabled)";

    // Read back as the programs read them.
    {
        const Registry reg = registry();
        EXPECT_TRUE(zv::ProductKeyExists(reg));
        EXPECT_EQ(zv::InstallPath(reg), "/var/lib/zorvik/install");
        const std::string version = zv::InstalledVersion(reg);
        EXPECT_EQ(version.substr(0, 6), "zorvik");
        EXPECT_EQ(version.size(), 9u) << version;  // "zorvik" and the three-digit build
        EXPECT_TRUE(zv::IsWindows10OrLater(reg));
        // Key names keep their spelling, as the registry code would have written them.
        EXPECT_EQ(reg.subkey_names(Hive::LocalMachine, "software\\NLT-SYSTEMS")
                      .value_or(std::vector<std::string>{}),
                  std::vector<std::string>{"zorvik"});
    }

    // The administrator's choices and data.
    ASSERT_TRUE(registry().write_string(Hive::LocalMachine, zv::kProductKey, "Path", "/srv/zv"));
    ASSERT_TRUE(
        registry().write_string(Hive::LocalMachine, zv::kProductKey, "Version", "zorvik100"));
    ASSERT_TRUE(registry().write_string(Hive::LocalMachine, "\\Software\\nv", "Jobs", "kept"));
    fs::create_directories(root_ / "etc/zorvik/volumes");
    { std::ofstream(root_ / "etc/zorvik/volumes/data.conf") << "lower = /dev/sdb1\n"; }
    { std::ofstream(root_ / "var/lib/zorvik/install/zvsrvdbg.log") << "log\n"; }

    // Installing again (an upgrade) renews the version and keeps the rest.
    ASSERT_EQ(dpkg({"-i", in_root_deb_}), 0);
    EXPECT_EQ(zv::InstallPath(registry()), "/srv/zv");
    EXPECT_NE(zv::InstalledVersion(registry()), "zorvik100");
    EXPECT_EQ(registry().read_string(Hive::LocalMachine, "\\Software\\nv", "Jobs").value_or(""),
              "kept");

    ASSERT_EQ(dpkg({"-r", "zorvik-station"}), 0);
    EXPECT_FALSE(fs::exists(root_ / "usr/sbin/nltzvsrv"));
    EXPECT_TRUE(fs::exists(root_ / "etc/zorvik/volumes/data.conf"));
    EXPECT_TRUE(fs::exists(root_ / "var/lib/zorvik/install/zvsrvdbg.log"));
    EXPECT_EQ(zv::InstallPath(registry()), "/srv/zv");
    EXPECT_EQ(registry().read_string(Hive::LocalMachine, "\\Software\\nv", "Jobs").value_or(""),
              "kept");

    ASSERT_EQ(dpkg({"-P", "zorvik-station"}), 0);
    EXPECT_FALSE(fs::exists(root_ / "var/lib/zorvik"));
    EXPECT_FALSE(fs::exists(root_ / "etc/zorvik"));
    EXPECT_FALSE(
        fs::exists(root_ / "etc/systemd/system/multi-user.target.wants/nltdserver.service"));
}

// The three packages together: no file of one clashes with another, every library they
// need is there, and the desktop entries land where sessions look for them.
TEST_F(StationPackage, DesktopAndConsoleInstallBesideIt) {
    std::vector<std::string> args{"-i"};
    for (const auto& e : fs::directory_iterator(root_ / "tmp/debs"))
        args.push_back("/tmp/debs/" + e.path().filename().string());
    ASSERT_EQ(args.size(), 4u) << "three packages expected in " << kDebs;
    ASSERT_EQ(dpkg(args), 0);
    if (fs::exists(kBuild / "statusdisplay/zvstat")) {
        EXPECT_TRUE(fs::is_regular_file(root_ / "etc/xdg/autostart/zvstat.desktop"));
    }
    std::string out;
    EXPECT_EQ(root_.run({"dpkg-query", "-W", "-f=${Status}\n", "zorvik-station", "zorvik-desktop",
                         "zorvik-console"},
                        &out),
              0);
    EXPECT_EQ(out, "install ok installed\ninstall ok installed\ninstall ok installed\n");
    ASSERT_EQ(dpkg({"-P", "zorvik-desktop", "zorvik-console", "zorvik-station"}), 0);
    EXPECT_FALSE(fs::exists(root_ / "var/lib/zorvik"));
}

// A package's files (paths without the leading "./") and one field of its control file.
std::vector<std::string> deb_files(const fs::path& deb) {
    const auto listed = zv::test::shell("dpkg-deb --fsys-tarfile '" + deb.string() + "' | tar -t");
    EXPECT_EQ(listed.status, 0) << listed.output;
    std::vector<std::string> files;
    std::istringstream in(listed.output);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("./")) files.push_back(line.substr(2));
    return files;
}

std::string deb_field(const fs::path& deb, const std::string& field) {
    std::string out;
    EXPECT_EQ(zv::test::run({"dpkg-deb", "-f", deb.string(), field}, &out, std::chrono::seconds(60),
                            false),
              0);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

fs::path deb_of(const std::string& package) {
    for (const auto& e : fs::directory_iterator(kDebs))
        if (e.path().filename().string().starts_with(package + "_")) return e.path();
    return {};
}

// Every package whose programs show windows brings the English catalog, or depends at its
// own version on the package that does; and asks for Qt's German button texts.
TEST(Packages, EveryPackageWithWindowsHasTheCatalog) {
    ZV_REQUIRE_TOOLS("dpkg-deb", "tar");
    if (!fs::exists(kBuild / "translations/zorvik_en.qm"))
        GTEST_SKIP() << "no catalog in this build (lrelease missing)";
    struct Case {
        const char* package;
        const char* catalog;       // the copy it carries, or ""
        const char* catalog_from;  // the package it depends on for it, or ""
    };
    const Case cases[] = {
        {"zorvik-station", "usr/share/zorvik/translations/zorvik_en.qm", ""},
        {"zorvik-desktop", "", "zorvik-station"},
        {"zorvik-console", "usr/share/zorvik/translations/zorvik-console_en.qm", ""},
    };
    const std::vector<std::string> windows{"usr/bin/zvstat", "usr/bin/zvkm", "usr/bin/zvinst",
                                           "usr/bin/zvcons", "usr/bin/zorvik-deploy"};
    int with_windows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        const fs::path deb = deb_of(c.package);
        ASSERT_FALSE(deb.empty()) << "no " << c.package << " package in " << kDebs;
        const auto files = deb_files(deb);
        auto has = [&](const std::string& f) {
            return std::find(files.begin(), files.end(), f) != files.end();
        };
        if (std::none_of(windows.begin(), windows.end(), has)) continue;
        ++with_windows;
        EXPECT_EQ(deb_field(deb, "Recommends"), "qt6-translations-l10n");
        if (*c.catalog) {
            EXPECT_TRUE(has(c.catalog)) << c.catalog;
            continue;
        }
        const std::string version = deb_field(deb, "Version");
        EXPECT_NE(
            deb_field(deb, "Depends").find(std::string(c.catalog_from) + " (= " + version + ")"),
            std::string::npos)
            << deb_field(deb, "Depends");
        const auto from = deb_files(deb_of(c.catalog_from));
        EXPECT_NE(std::find(from.begin(), from.end(), "usr/share/zorvik/translations/zorvik_en.qm"),
                  from.end());
    }
    if (fs::exists(kBuild / "console/zvcons")) {
        EXPECT_EQ(with_windows, 3) << "a build with windows has them in every package";
    }
}

// The units as installed, with the programs they name in place. A unit naming a program
// that is not there must fail, so a silent verify cannot pass.
TEST_F(StationPackage, UnitsPassSystemdAnalyzeVerify) {
    ZV_REQUIRE_TOOLS("systemd-analyze");
    ASSERT_EQ(dpkg({"-i", in_root_deb_}), 0);
    struct Case {
        const char* unit;
        bool broken;
    };
    const fs::path units = root_ / "lib/systemd/system";
    {
        std::string text = zv::test::read_text(units / "zorvik-volume@.service");
        const std::string helper = "/usr/lib/zorvik/zorvik-volume ";
        const std::string missing = "/usr/lib/zorvik/no-such-helper ";
        for (auto at = text.find(helper); at != std::string::npos;
             at = text.find(helper, at + missing.size()))
            text.replace(at, helper.size(), missing);
        std::ofstream(units / "zorvik-broken@.service") << text;
    }
    for (const Case& c :
         {Case{"nltdserver.service", false}, Case{"zorvik-volumes.target", false},
          Case{"zorvik-volume@data.service", false}, Case{"zorvik-vm@pc1.service", false},
          Case{"zorvik-broken@data.service", true}}) {
        std::string out;
        const int rc = root_.run(
            {"systemd-analyze", "verify", "--man=no", "/lib/systemd/system/" + std::string(c.unit)},
            &out);
        if (c.broken) {
            EXPECT_NE(rc, 0) << c.unit << ": " << out;
            EXPECT_NE(out.find("no-such-helper"), std::string::npos) << out;
        } else {
            EXPECT_EQ(rc, 0) << c.unit << ": " << out;
            // Warnings about our own files count too.
            EXPECT_EQ(out.find("zorvik"), std::string::npos) << c.unit << ": " << out;
            EXPECT_EQ(out.find("nltdserver"), std::string::npos) << c.unit << ": " << out;
        }
    }
    // The service waits for the volumes.
    const std::string dropin =
        zv::test::read_text(root_ / "lib/systemd/system/nltdserver.service.d/zorvik-volumes.conf");
    EXPECT_NE(dropin.find("After=zorvik-volumes.target"), std::string::npos);
}

// Every program a package installs comes with its manual page, compressed as Debian wants,
// and the command-line tools with their bash completion.
TEST(PackageContents, EveryProgramHasItsPageAndTheToolsTheirCompletion) {
    ZV_REQUIRE_TOOLS("dpkg-deb");
    ASSERT_TRUE(fs::is_directory(kDebs)) << "made by the ctest case packaging.build";
    struct Expect {
        const char* package;
        const char* file;
    };
    const Expect expected[] = {
        {"zorvik-station", "./usr/share/man/man1/zvctl.1.gz"},
        {"zorvik-station", "./usr/share/man/man8/nltzvsrv.8.gz"},
        {"zorvik-station", "./usr/share/man/man8/zorvikdv.8.gz"},
        {"zorvik-station", "./usr/share/man/man8/zorvik-volume.8.gz"},
        {"zorvik-station", "./usr/share/man/man5/zorvik-volume.conf.5.gz"},
        {"zorvik-station", "./usr/share/man/man5/zorvik-keys.conf.5.gz"},
        {"zorvik-station", "./usr/share/man/man5/zorvik-power.conf.5.gz"},
        {"zorvik-station", "./usr/share/man/man5/zorvik-actions.conf.5.gz"},
        {"zorvik-station", "./usr/share/man/man5/zorvik-autologon.conf.5.gz"},
        {"zorvik-station", "./usr/share/bash-completion/completions/zvctl"},
        {"zorvik-station", "./usr/share/bash-completion/completions/zvcmd"},
        {"zorvik-console", "./usr/share/bash-completion/completions/zvcons-cli"},
    };
    std::map<std::string, std::string> listing;
    for (const auto& e : fs::directory_iterator(kDebs)) {
        const std::string name = e.path().filename().string();
        const std::string package = name.substr(0, name.find('_'));
        std::string out;
        ASSERT_EQ(zv::test::run({"sh", "-c", "dpkg-deb --fsys-tarfile \"$1\" | tar -t", "list",
                                 e.path().string()},
                                &out, std::chrono::seconds(60), false),
                  0);
        listing[package] = out;
    }
    ASSERT_TRUE(listing.count("zorvik-station"));
    auto holds = [&](const std::string& package, const std::string& file) {
        std::istringstream in(listing[package]);
        for (std::string line; std::getline(in, line);)
            if (line == file) return true;
        return false;
    };
    for (const Expect& x : expected) {
        if (!listing.count(x.package)) continue;
        EXPECT_TRUE(holds(x.package, x.file)) << x.package << ": " << x.file;
    }
    // Whatever lands on PATH, in any package, has its page beside it.
    for (const auto& [package, files] : listing) {
        std::istringstream in(files);
        for (std::string line; std::getline(in, line);) {
            for (const auto& [dir, section] :
                 {std::pair{"./usr/bin/", "1"}, {"./usr/sbin/", "8"}}) {
                const std::string d = dir;
                if (!line.starts_with(d) || line.size() == d.size()) continue;
                const std::string program = line.substr(d.size());
                EXPECT_TRUE(holds(package, "./usr/share/man/man" + std::string(section) + "/" +
                                               program + "." + section + ".gz"))
                    << package << ": no manual page for " << program;
            }
        }
    }
}

// ---- the volume helper --------------------------------------------------------------------

const fs::path kHelper = kSource / "packaging/zorvik-volume";

// The unit's ExecStart or ExecStop lines, as words, for volume NAME, with the helper taken
// from the source tree.
std::vector<std::vector<std::string>> exec_lines(const std::string& key, const std::string& name) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(zv::test::read_text(kSource / "packaging/zorvik-volume@.service"));
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(key + "=")) continue;
        std::vector<std::string> words;
        std::istringstream w(line.substr(key.size() + 1));
        for (std::string word; w >> word;) {
            if (word == "/usr/lib/zorvik/zorvik-volume") word = kHelper.string();
            if (word == "%i") word = name;
            words.push_back(word);
        }
        lines.push_back(words);
    }
    return lines;
}

// The helper's language: nothing of this shell's, the build's catalogs.
const std::vector<std::string> kEnglish = {
    "LANG=en_US.UTF-8",
    "LC_ALL=", "LC_MESSAGES=", "LANGUAGE=", "ZORVIK_LOCALEDIR=" + (kBuild / "locale").string()};
const std::vector<std::string> kGerman = {"LANG=", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="};

// One station's folders and a volume configuration.
struct HelperStation {
    zv::test::TempDir dir;
    std::vector<std::string> language = kEnglish;
    fs::path volumes() const { return dir.path() / "volumes"; }
    fs::path root() const { return dir.path() / "root"; }
    fs::path run_dir() const { return dir.path() / "run"; }
    std::vector<std::string> env() const {
        std::vector<std::string> env{"ZORVIK_VOLUMES=" + volumes().string(),
                                     "ZORVIK_ROOT=" + root().string(),
                                     "ZORVIK_RUN=" + run_dir().string(),
                                     "ZORVIK_PLUGIN=" + (kBuild / "host/zorvikdv.so").string()};
        // A sanitizer build's plugin needs its runtime in nbdkit.
        if (const std::string asan = ZV_ASAN_RUNTIME; !asan.empty()) {
            env.push_back("LD_PRELOAD=" + asan);
            env.push_back("ASAN_OPTIONS=detect_leaks=0");
        }
        env.insert(env.end(), language.begin(), language.end());
        return env;
    }
    void configure(const std::string& name, const std::string& text) const {
        fs::create_directories(volumes());
        std::ofstream(volumes() / (name + ".conf")) << text;
    }
    // Runs the unit's lines for KEY; the exit code of the first that fails, else 0.
    int exec(const std::string& key, const std::string& name, std::string* out) const {
        for (const auto& line : exec_lines(key, name)) {
            const int rc = zv::test::run(line, out, std::chrono::seconds(60), true, env());
            if (rc != 0) return rc;
        }
        return 0;
    }
    // Whether an nbdkit serving this station's volume NAME still runs.
    bool server_running(const std::string& name) const {
        const std::string sock = (run_dir() / "nbd" / (name + ".sock")).string();
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::ifstream in(e.path() / "cmdline");
            std::string cmdline((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
            if (cmdline.find(sock) != std::string::npos &&
                cmdline.find("nbdkit") != std::string::npos)
                return true;
        }
        return false;
    }
};

TEST(VolumeHelper, UnitRunsTheHelperToStartAndStop) {
    const auto start = exec_lines("ExecStart", "data");
    const auto stop = exec_lines("ExecStop", "data");
    ASSERT_EQ(start.size(), 1u);
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(start[0], (std::vector<std::string>{kHelper.string(), "start", "data"}));
    EXPECT_EQ(stop[0], (std::vector<std::string>{kHelper.string(), "stop", "data"}));
}

// Bad configurations are refused before anything runs, in the administrator's language
// (German by default); a volume that cannot be attached is taken down again, so no nbdkit is
// left behind.
TEST(VolumeHelper, RefusesBadConfigurationsAndCleansUpAFailedStart) {
    ZV_REQUIRE_TOOLS("root", "nbdkit", "mkntfs");
    HelperStation st;
    ASSERT_FALSE(st.dir.path().empty());
    const fs::path image = st.dir.path() / "disk.img";
    ASSERT_EQ(zv::test::make_ntfs_image(image, {16, 512, 4096}).status, 0);
    const std::string lower = "lower = " + image.string() + "\n";
    struct Case {
        const char* name;
        std::string conf;
        const char* says;
        const char* sagt;
    };
    const Case cases[] = {
        {"nolower", "letter = D\nmount = /mnt/x\n", "'lower' is missing", "'lower' fehlt"},
        {"noimage", "lower = /nonexistent.img\nletter = D\nmount = /mnt/x\n",
         "/nonexistent.img does not exist", "/nonexistent.img existiert nicht"},
        {"letter", lower + "letter = DE\nmount = /mnt/x\n", "'letter' must be", "'letter' muss"},
        {"relmount", lower + "letter = D\nmount = mnt/x\n", "'mount' must be", "'mount' muss"},
        {"sector", lower + "letter = D\nmount = /mnt/x\nsector_size = 500\n",
         "'sector_size' must be", "'sector_size' muss"},
        {"nbd", lower + "letter = D\nmount = /mnt/x\nnbd = /dev/sda\n", "'nbd' must be",
         "'nbd' muss"},
        {"options", lower + "letter = D\nmount = /mnt/x\nmount_options = a b;reboot\n",
         "'mount_options' holds", "'mount_options' enthält"},
        {"unknown", lower + "letter = D\nmount = /mnt/x\nexec = /bin/true\n",
         ":4: unknown key 'exec'", ":4: unbekannter Schlüssel 'exec'"},
        {"noline", lower + "letter D\n", ":2: not a 'key = value' line",
         ":2: keine Zeile der Form 'Schlüssel = Wert'"},
        {"../escape", "", "'../escape' is not a volume name",
         "'../escape' ist kein Name eines Volumes"},
    };
    for (const bool english : {true, false}) {
        st.language = english ? kEnglish : kGerman;
        for (const Case& c : cases) {
            if (!c.conf.empty()) st.configure(c.name, c.conf);
            std::string out;
            EXPECT_EQ(st.exec("ExecStart", c.name, &out), 1) << c.name << ": " << out;
            EXPECT_TRUE(out.starts_with("zorvik-volume: ")) << c.name << ": " << out;
            EXPECT_NE(out.find(english ? c.says : c.sagt), std::string::npos)
                << c.name << ": " << out;
            EXPECT_FALSE(fs::exists(st.run_dir() / "nbd" / (std::string(c.name) + ".pid")))
                << c.name;
        }
    }
    st.language = kEnglish;

    // nbdkit comes up, the device does not: the start fails and takes nbdkit down again.
    st.configure("noattach", lower + "letter = Q\nmount = " + (st.dir.path() / "mnt").string() +
                                 "\nnbd = /dev/nbd999\n");
    std::string out;
    EXPECT_EQ(st.exec("ExecStart", "noattach", &out), 1) << out;
    EXPECT_NE(out.find("/dev/nbd999 is not a block device"), std::string::npos) << out;
    EXPECT_FALSE(st.server_running("noattach"));
    EXPECT_FALSE(fs::exists(st.run_dir() / "nbd/noattach.pid"));
    EXPECT_FALSE(fs::exists(st.run_dir() / "nbd/noattach.sock"));
    // Stopping what is not running is no error (systemd runs ExecStopPost after failures).
    out.clear();
    EXPECT_EQ(st.exec("ExecStop", "noattach", &out), 0) << out;
}

// A protected data volume as the unit brings it up: served, attached to /dev/nbdN, mounted;
// what was written while protected is gone after the unit's restart.
TEST(VolumeHelper, MountsTheVolumeAndARestartDiscardsWhatWasWritten) {
    ZV_REQUIRE_TOOLS("root");
    if (!fs::exists("/dev/nbd0") && zv::test::have("modprobe"))
        zv::test::run({"modprobe", "nbd"}, nullptr, std::chrono::seconds(20));
    // The kernel's NBD client is not something a package can bring along: without it the
    // test cannot run here, whatever ZV_REQUIRE_TOOLS says.
    if (!fs::exists("/dev/nbd0"))
        GTEST_SKIP() << "no /dev/nbd0: the nbd kernel module is not loaded and 'modprobe nbd' "
                        "did not load it";
    ZV_REQUIRE_TOOLS("nbdkit", "nbd-client", "ntfs-3g", "mkntfs", "/dev/fuse");
    const fs::path zvctl = kBuild / "zvctl/zvctl";
    ASSERT_TRUE(fs::exists(zvctl)) << zvctl;
    ASSERT_EQ(private_mounts(), "");

    HelperStation st;
    ASSERT_FALSE(st.dir.path().empty());
    const fs::path image = st.dir.path() / "disk.img";
    const fs::path mnt = st.dir.path() / "mnt";
    ASSERT_EQ(zv::test::make_ntfs_image(image, {64, 512, 4096}).status, 0);
    st.configure("data",
                 "lower = " + image.string() + "\nletter = P\nmount = " + mnt.string() + "\n");

    // Whatever happens below, nothing stays mounted or attached.
    struct Down {
        const HelperStation& st;
        ~Down() {
            std::string ignored;
            st.exec("ExecStop", "data", &ignored);
            const fs::path dev_file = st.run_dir() / "nbd/data.dev";
            if (fs::exists(dev_file)) {
                std::string dev = zv::test::read_text(dev_file);
                while (!dev.empty() && dev.back() == '\n') dev.pop_back();
                zv::test::run({"nbd-client", "-d", dev}, &ignored, std::chrono::seconds(20));
            }
        }
    } down{st};

    auto cycle = [&](const char* what) {
        std::string out;
        ASSERT_EQ(st.exec("ExecStop", "data", &out), 0) << what << ": " << out;
        ASSERT_FALSE(st.server_running("data")) << what;
        out.clear();
        ASSERT_EQ(st.exec("ExecStart", "data", &out), 0) << what << ": " << out;
    };
    auto zvctl_state = [&] {
        std::string out;
        zv::test::run({zvctl.string(), "--root", st.root().string(), "--run", st.run_dir().string(),
                       "state", "P:"},
                      &out, std::chrono::seconds(20));
        return out.substr(0, out.find(' '));
    };

    std::string out;
    ASSERT_EQ(st.exec("ExecStart", "data", &out), 0) << out;
    const std::string dev = zv::test::read_text(st.run_dir() / "nbd/data.dev");
    EXPECT_TRUE(dev.starts_with("/dev/nbd")) << dev;
    // The first start leaves the volume unprotected: this file stays.
    { std::ofstream(mnt / "kept.txt") << "kept"; }
    cycle("first restart");
    EXPECT_EQ(zv::test::read_text(mnt / "kept.txt"), "kept");

    out.clear();
    ASSERT_EQ(zv::test::run({zvctl.string(), "--root", st.root().string(), "--run",
                             st.run_dir().string(), "protect", "P:"},
                            &out, std::chrono::seconds(20)),
              0)
        << out;
    cycle("restart into protection");
    ASSERT_EQ(zvctl_state(), "1");

    { std::ofstream(mnt / "gone.txt") << "gone"; }
    EXPECT_TRUE(fs::exists(mnt / "gone.txt"));
    cycle("protected restart");
    EXPECT_FALSE(fs::exists(mnt / "gone.txt"));
    EXPECT_EQ(zv::test::read_text(mnt / "kept.txt"), "kept");

    out.clear();
    ASSERT_EQ(st.exec("ExecStop", "data", &out), 0) << out;
    std::string mounts;
    zv::test::run({"findmnt", "-rn", "--mountpoint", mnt.string()}, &mounts);
    EXPECT_EQ(mounts, "");
    EXPECT_FALSE(st.server_running("data"));
    EXPECT_FALSE(fs::exists(st.run_dir() / "nbd/data.dev"));
}

}  // namespace
