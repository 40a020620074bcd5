// The apt agent: what it runs (never for real here) and how it reads apt's answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "policy/update_agent.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zv::platform {
namespace {

// Captured from "apt list --upgradable" on a Debian 12 machine.
constexpr const char* kUpgradable =
    "Listing... Done\n"
    "bash/stable 5.2.15-2+b7 amd64 [upgradable from: 5.2.15-2+b2]\n"
    "libssl3/stable-security 3.0.15-1~deb12u1 amd64 [upgradable from: 3.0.11-1~deb12u2]\n"
    "linux-image-amd64/stable 6.1.119-1 amd64 [upgradable from: 6.1.112-1]\n"
    "N: There is 1 additional version. Please use the '-a' switch to see it\n"
    "-evil/stable 1 amd64 [upgradable from: 0]\n";

TEST(AptParse, ReadsCapturedOutput) {
    const auto updates = parse_apt_upgradable(kUpgradable);
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].name, "bash");
    EXPECT_EQ(updates[0].version, "5.2.15-2+b7");
    EXPECT_EQ(updates[1].name, "libssl3");
    EXPECT_EQ(updates[2].name, "linux-image-amd64");
    EXPECT_TRUE(parse_apt_upgradable("").empty());
    EXPECT_TRUE(parse_apt_upgradable("Listing... Done\n").empty());
    EXPECT_TRUE(
        parse_apt_upgradable("[upgradable from: x]\nnoslash 1 [upgradable from: 0]").empty());
}

// Captured from "apt-get -s upgrade" (LC_ALL=C) with two packages kept back.
constexpr const char* kSimulatedUpgrade =
    "Reading package lists... Done\n"
    "Building dependency tree... Done\n"
    "Calculating upgrade... Done\n"
    "The following packages have been kept back:\n"
    "  linux-image-amd64 -x\n"
    "  libssl3\n"
    "The following packages will be upgraded:\n"
    "  bash\n"
    "1 upgraded, 0 newly installed, 0 to remove and 2 not upgraded.\n"
    "Inst bash [5.2.15-2+b2] (5.2.15-2+b7 Debian:12.8/stable [amd64])\n";

TEST(AptParse, KeptBackPackages) {
    EXPECT_EQ(parse_apt_kept_back(kSimulatedUpgrade),
              (std::vector<std::string>{"linux-image-amd64", "libssl3"}));
    EXPECT_TRUE(parse_apt_kept_back("").empty());
    EXPECT_TRUE(parse_apt_kept_back("The following packages will be upgraded:\n  bash\n").empty());
    EXPECT_EQ(parse_apt_kept_back("The following packages have been kept back:\n  bash"),
              std::vector<std::string>{"bash"});
}

TEST(AptParse, PackageNames) {
    struct Case {
        const char* name;
        bool ok;
    } const cases[] = {{"bash", true}, {"libc6:i386", true}, {"g++-12", true},
                       {"-y", false},  {"a", false},         {"Bash", false},
                       {"x;y", false}, {"lib:", false},      {"../x", false}};
    for (const auto& c : cases) EXPECT_EQ(is_package_name(c.name), c.ok) << c.name;
}

struct Recorder {
    std::vector<std::vector<std::string>> calls;
    std::map<std::string, CommandOutput> answers;  // by first two words
    CommandCapture runner() {
        return [this](const std::vector<std::string>& argv) -> std::optional<CommandOutput> {
            calls.push_back(argv);
            const std::string key = argv.size() > 1 ? argv[0] + " " + argv[1] : argv[0];
            auto it = answers.find(key);
            if (it == answers.end()) return CommandOutput{0, ""};
            return it->second;
        };
    }
};

TEST(AptAgent, SearchDownloadInstallArgv) {
    zv::test::TempDir dir;
    Recorder rec;
    rec.answers["apt list"] = {0, kUpgradable};
    rec.answers["apt-mark showhold"] = {0, "libssl3\n"};
    rec.answers["apt-get -s"] = {
        0, "The following packages have been kept back:\n  linux-image-amd64\n"};
    AptAgent agent(rec.runner(), dir.path() / "reboot-required");

    auto found = agent.search();
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 3u);
    EXPECT_FALSE((*found)[0].needs_input);
    EXPECT_TRUE((*found)[1].needs_input);  // held by the administrator
    EXPECT_TRUE((*found)[2].needs_input);  // kept back: it needs new packages or removals
    EXPECT_FALSE(agent.restart_pending());

    std::vector<PendingUpdate> wanted{(*found)[0], (*found)[2]};
    ASSERT_TRUE(agent.download(wanted));
    EXPECT_TRUE(wanted[0].downloaded && wanted[1].downloaded);

    ASSERT_TRUE(
        zv::test::write_text(dir.path() / "reboot-required", "*** System restart required ***\n"));
    auto installed = agent.install(wanted);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->result_code, 2);
    EXPECT_TRUE(installed->restart_needed);
    EXPECT_TRUE(agent.restart_pending());

    const std::vector<std::vector<std::string>> expected = {
        {"apt", "list", "--upgradable"},
        {"apt-mark", "showhold"},
        {"apt-get", "-s", "upgrade"},
        {"apt-get", "-d", "install", "-y", "bash", "linux-image-amd64"},
        {"apt-get", "install", "-y", "bash", "linux-image-amd64"}};
    EXPECT_EQ(rec.calls, expected);
}

TEST(AptAgent, FailuresBecomeResults) {
    zv::test::TempDir dir;
    Recorder rec;
    rec.answers["apt list"] = {100, ""};
    rec.answers["apt-get -d"] = {100, ""};
    rec.answers["apt-get install"] = {100, ""};
    AptAgent agent(rec.runner(), dir.path() / "reboot-required");
    auto found = agent.search();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().class_name, "EAptError");

    std::vector<PendingUpdate> wanted{{"bash", "1", false, false, false}};
    ASSERT_TRUE(agent.download(wanted));
    EXPECT_FALSE(wanted[0].downloaded);
    auto installed = agent.install(wanted);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->result_code, 4);
    EXPECT_FALSE(installed->restart_needed);

    AptAgent unstartable([](const std::vector<std::string>&) { return std::nullopt; });
    EXPECT_FALSE(unstartable.install(wanted));
}

TEST(AptAgent, CaptureRunsWithoutShellAndNoninteractive) {
    const auto out = capture_noninteractive({"/usr/bin/env"});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 0);
    EXPECT_NE(out->output.find("DEBIAN_FRONTEND=noninteractive\n"), std::string::npos);
    EXPECT_NE(out->output.find("LC_ALL=C\n"), std::string::npos) << "apt's output is parsed";
    const auto echoed = capture_noninteractive({"/bin/echo", "$(id)", ";", "x"});
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->output, "$(id) ; x\n");
    EXPECT_FALSE(capture_noninteractive({"/nonexistent/zv-prog"}));
}

}  // namespace
}  // namespace zv::platform
