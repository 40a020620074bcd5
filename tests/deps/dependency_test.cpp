// Every folder includes only from the folders below it; the checker is shown failing on a
// tree of its own so that a silent pass cannot hide a broken rule.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "tests/deps/dependency_rules.h"

namespace zv::deps {
namespace {

namespace fs = std::filesystem;

TEST(Dependencies, EveryFolderIncludesOnlyWhatItsLayerMayUse) {
    for (const std::string& f : check_tree(ZV_SOURCE_DIR, tree_rules())) ADD_FAILURE() << f;
}

// A tiny tree with one including file per case; the checker's exact message for each.
struct Case {
    const char* name;
    const char* file;     // the including file, created with the include on line 2
    const char* include;  // as written after #include
    const char* message;  // expected finding, empty when allowed
};

const Case kCases[] = {
    {"PlatformUsesControl", "platform/a.cpp", "\"control/dfunc.h\"",
     "platform/a.cpp:2: #include \"control/dfunc.h\": platform/ may use base/"},
    {"PlatformUsesBase", "platform/a.cpp", "\"base/bytes.h\"", ""},
    {"BaseUsesDriver", "base/a.h", "\"driver/ntfs.h\"",
     "base/a.h:2: #include \"driver/ntfs.h\": base/ may use only itself and the standard library"},
    {"DriverUsesPlatform", "driver/a.cpp", "\"platform/power.h\"",
     "driver/a.cpp:2: #include \"platform/power.h\": driver/ may use base/"},
    {"DriverUsesAnOsHeader", "driver/a.cpp", "<unistd.h>",
     "driver/a.cpp:2: #include <unistd.h>: driver/ may include only standard headers with <...>"},
    {"DriverUsesTheStandardLibrary", "driver/a.cpp", "<vector>", ""},
    {"ControlUsesTheWireRecords", "control/a.cpp", "\"driver/control_codes.h\"", ""},
    {"ControlUsesTheDriverCore", "control/a.cpp", "\"driver/ntfs.h\"",
     "control/a.cpp:2: #include \"driver/ntfs.h\": control/ may use base/, common/, secure/, "
     "platform/, "
     "stores/, transfer/, policy/, driver/control_codes.h"},
    // The layers above platform/: each may use those below it, never one above.
    {"PlatformUsesStores", "platform/a.cpp", "\"stores/registry.h\"",
     "platform/a.cpp:2: #include \"stores/registry.h\": platform/ may use base/"},
    {"StoresUsesPlatform", "stores/a.cpp", "\"platform/power.h\"", ""},
    {"StoresUsesTransfer", "stores/a.cpp", "\"transfer/ftp_server.h\"",
     "stores/a.cpp:2: #include \"transfer/ftp_server.h\": stores/ may use base/, common/, secure/, "
     "platform/"},
    {"TransferUsesStores", "transfer/a.cpp", "\"stores/registry.h\"", ""},
    {"TransferUsesPolicy", "transfer/a.cpp", "\"policy/autologon.h\"",
     "transfer/a.cpp:2: #include \"policy/autologon.h\": transfer/ may use base/, secure/, "
     "platform/, stores/"},
    {"TransferUsesSecure", "transfer/a.cpp", "\"secure/file_channel.h\"", ""},
    {"PolicyUsesTransfer", "policy/a.cpp", "\"transfer/ftp_server.h\"", ""},
    {"PolicyUsesControl", "policy/a.cpp", "\"control/dfunc.h\"",
     "policy/a.cpp:2: #include \"control/dfunc.h\": policy/ may use base/, platform/, stores/, "
     "transfer/"},
    {"ControlUsesPolicy", "control/a.cpp", "\"policy/autologon.h\"", ""},
    {"HostUsesStores", "host/a.cpp", "\"stores/registry.h\"",
     "host/a.cpp:2: #include \"stores/registry.h\": host/ may use base/, driver/, platform/"},
    {"ProgramUsesPolicy", "service/a.cpp", "\"policy/autologon.h\"", ""},
    {"CommonUsesPlatform", "common/a.cpp", "\"platform/power.h\"",
     "common/a.cpp:2: #include \"platform/power.h\": common/ may use base/"},
    {"HostUsesCommon", "host/a.cpp", "\"common/ini.h\"",
     "host/a.cpp:2: #include \"common/ini.h\": host/ may use base/, driver/, platform/"},
    {"ProgramUsesTesting", "zvctl/a.cpp", "\"testing/fake.h\"",
     "zvctl/a.cpp:2: #include \"testing/fake.h\": zvctl/ may use base/, driver/, common/, "
     "secure/, platform/, "
     "stores/, transfer/, policy/, control/"},
    {"ProgramUsesControl", "cmdtool/a.cpp", "\"control/dfunc.h\"", ""},
    {"TestingUsesAProgram", "testing/a.cpp", "\"zvctl/zvctl.h\"", ""},
    {"TestsUseTheirNeighbour", "tests/x/a.cpp", "\"rig.h\"", ""},
    {"MissingHeader", "common/a.cpp", "\"base/none.h\"",
     "common/a.cpp:2: #include \"base/none.h\": no such file"},
    {"ConsoleCoreUsesAPresenter", "console/core/a.cpp", "\"console/presenters/p.h\"",
     "console/core/a.cpp:2: #include \"console/presenters/p.h\": console/core/ may use base/, "
     "driver/, common/, secure/, platform/, stores/, transfer/, policy/, control/, gui/clock.h"},
    {"ConsoleCoreUsesADialog", "console/core/a.cpp", "\"gui/dialogs.h\"",
     "console/core/a.cpp:2: #include \"gui/dialogs.h\": console/core/ may use base/, driver/, "
     "common/, secure/, platform/, stores/, transfer/, policy/, control/, gui/clock.h"},
    {"ConsolePresenterUsesAWidget", "console/presenters/p.h", "\"console/qt/w.h\"",
     "console/presenters/p.h:2: #include \"console/qt/w.h\": console/presenters/ may use base/, "
     "driver/, common/, secure/, platform/, stores/, transfer/, policy/, control/, gui/, "
     "console/core/"},
    {"ConsolePresenterUsesTheCore", "console/presenters/p.h", "\"console/core/c.h\"", ""},
    {"ConsoleWidgetUsesAPresenter", "console/qt/w.h", "\"console/presenters/p.h\"", ""},
    {"FolderWithoutRule", "gadgets/a.cpp", "<vector>",
     "gadgets/a.cpp: gadgets/ has no dependency rule; add it to the table"},
};

class DependencyChecker : public ::testing::TestWithParam<Case> {};

TEST_P(DependencyChecker, ReportsExactlyTheForbiddenInclude) {
    const Case& c = GetParam();
    test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // The headers the cases may name, empty; and a build folder the checker must not enter.
    const auto put = [&](const fs::path& rel, const std::string& text) {
        fs::create_directories((dir.path() / rel).parent_path());
        std::ofstream(dir.path() / rel) << text;
    };
    for (const char* h :
         {"control/dfunc.h", "base/bytes.h", "driver/ntfs.h", "driver/control_codes.h",
          "platform/power.h", "common/ini.h", "testing/fake.h", "zvctl/zvctl.h", "tests/x/rig.h",
          "stores/registry.h", "transfer/ftp_server.h", "policy/autologon.h", "console/core/c.h",
          "secure/file_channel.h", "console/presenters/p.h", "console/qt/w.h", "gui/dialogs.h",
          "gui/clock.h"})
        put(h, "#pragma once\n");
    put("build/CMakeCache.txt", "");
    put("build/base/generated.cpp", "#include <unistd.h>\n#include \"testing/fake.h\"\n");
    put(c.file, std::string("// case\n#include ") + c.include + "\n");

    const std::vector<std::string> messages = check_tree(dir.path(), tree_rules());
    if (*c.message) {
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
    } else {
        EXPECT_TRUE(messages.empty()) << messages.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DependencyChecker, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zv::deps
