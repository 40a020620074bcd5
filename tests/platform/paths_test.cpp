#include "platform/paths.h"

#include <gtest/gtest.h>

#include <map>

using namespace zv;
using namespace zv::platform;

namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

struct ResolveCase {
    const char* what;
    std::map<std::string, std::string> env;
    PathOverrides args;
    const char* root;
    const char* run;
};

}  // namespace

TEST(StationPaths, RootAndRunFollowArgumentsThenEnvironmentThenDefaults) {
    const ResolveCase cases[] = {
        {"defaults", {}, {}, "/var/lib/zorvik", "/run/zorvik"},
        {"only root set", {{"ZORVIK_ROOT", "/s1"}}, {}, "/s1", "/s1/run"},
        {"both set", {{"ZORVIK_ROOT", "/s1"}, {"ZORVIK_RUN", "/r1"}}, {}, "/s1", "/r1"},
        {"only run set", {{"ZORVIK_RUN", "/r1"}}, {}, "/var/lib/zorvik", "/r1"},
        {"empty variables count as unset",
         {{"ZORVIK_ROOT", ""}, {"ZORVIK_RUN", ""}},
         {},
         "/var/lib/zorvik",
         "/run/zorvik"},
        {"--root beats the environment",
         {{"ZORVIK_ROOT", "/s1"}},
         {"/a", std::nullopt},
         "/a",
         "/a/run"},
        {"--run beats the environment",
         {{"ZORVIK_RUN", "/r1"}},
         {std::nullopt, "/b"},
         "/var/lib/zorvik",
         "/b"},
    };
    for (const auto& c : cases) {
        StationPaths p = resolve_paths(c.args, env_of(c.env));
        EXPECT_EQ(p.root, c.root) << c.what;
        EXPECT_EQ(p.run, c.run) << c.what;
    }
}

TEST(StationPaths, NamedFilesStayInsideTheirFolders) {
    StationPaths p{"/st", "/st/run"};
    EXPECT_EQ(p.registry_db(), "/st/registry.db");
    EXPECT_EQ(p.volume_socket('C'), std::filesystem::path("/st/run/volumes/C.sock"));
    EXPECT_EQ(p.volume_socket('d'), std::filesystem::path("/st/run/volumes/D.sock"));
    EXPECT_EQ(p.queue("srvq3"), std::filesystem::path("/st/run/queues/srvq3"));
    EXPECT_EQ(p.event("zvblockm"), std::filesystem::path("/st/run/events/zvblockm"));
    for (char bad : {'\0', '1', '/', '.', '[', '@'}) EXPECT_FALSE(p.volume_socket(bad)) << bad;
    for (std::string_view bad : std::initializer_list<std::string_view>{
             "", ".", "..", "../x", "a/b", std::string_view("a\0b", 3)}) {
        EXPECT_FALSE(p.queue(bad));
        EXPECT_FALSE(p.event(bad));
    }
}

TEST(StationPaths, PathArgumentsAreTakenOutOfTheCommandLine) {
    std::vector<std::string> args{"-x", "--root", "/a", "keep", "--run=/b", "last"};
    auto taken = take_path_args(args);
    ASSERT_TRUE(taken);
    const PathOverrides& o = *taken;
    EXPECT_EQ(args, (std::vector<std::string>{"-x", "keep", "last"}));
    EXPECT_EQ(o.root, std::filesystem::path("/a"));
    EXPECT_EQ(o.run, std::filesystem::path("/b"));

    for (std::vector<std::string> bad :
         {std::vector<std::string>{"--root"}, std::vector<std::string>{"--run="}}) {
        const auto before = bad;
        auto taken_bad = take_path_args(bad);
        ASSERT_FALSE(taken_bad);
        EXPECT_NE(taken_bad.error().find("braucht einen Ordner"), std::string::npos);
        EXPECT_EQ(bad, before);
    }
}
