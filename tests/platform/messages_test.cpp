#include "platform/messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "testing/process.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace {

using zv::platform::msgf;

TEST(MessageLanguagesTest, FollowsTheLocaleVariablesInGettextsOrder) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        std::string languages;
    } const cases[] = {
        {{}, ""},
        {{{"LANG", "C"}}, ""},
        {{{"LANG", "C.UTF-8"}}, ""},
        {{{"LANG", "POSIX"}}, ""},
        {{{"LANG", "de_DE.UTF-8"}}, ""},
        {{{"LANG", "de_AT@euro"}}, ""},
        {{{"LANG", "en_US.UTF-8"}}, "en_US.UTF-8"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, "en_GB.UTF-8"},
        {{{"LC_MESSAGES", "en_GB.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}}, ""},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en:de"}}, "en:de"},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "de:en"}}, ""},
        // gettext ignores LANGUAGE under the C locale.
        {{{"LANG", "C"}, {"LANGUAGE", "en"}}, ""},
        {{{"LANGUAGE", "en"}}, ""},
        // An empty variable counts as unset.
        {{{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, "en_US.UTF-8"},
    };
    for (const Case& c : cases) {
        const zv::platform::EnvLookup env = [&c](const char* name) -> std::optional<std::string> {
            const auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        std::string where;
        for (const auto& [k, v] : c.env) where += k + "=" + v + " ";
        EXPECT_EQ(zv::platform::message_languages(env), c.languages) << where;
    }
}

// Before any catalog is chosen the German text is filled in as it stands.
TEST(MsgfTest, FillsThePlaceholdersOfTheGermanText) {
    struct Case {
        const char* text;
        std::vector<std::string_view> args;
        std::string out;
    } const cases[] = {
        {"{0} nach {1}", {"a", "b"}, "a nach b"},
        {"{1} vor {0}", {"a", "b"}, "b vor a"},
        {"{0} und {0}", {"x"}, "x und x"},
        {"ohne", {"x"}, "ohne"},
        // A placeholder without its argument stays as written; extra arguments are unused.
        {"{0} und {1}", {"a"}, "a und {1}"},
        {"{2}", {}, "{2}"},
        {"{0}", {"a", "b", "c"}, "a"},
        // Braces that are no placeholder stay; a value is never read again.
        {"{} {x} {{0}} {10} {0", {"a"}, "{} {x} {a} {10} {0"},
        {"{0}{1}", {"{1}", "b"}, "{1}b"},
        {"Ende {", {}, "Ende {"},
        {"", {"a"}, ""},
        {"{9}", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, "9"},
    };
    for (const Case& c : cases) {
        std::string out;
        switch (c.args.size()) {  // msgf takes a braced list, as its callers write it
            case 0:
                out = msgf(c.text, {});
                break;
            case 1:
                out = msgf(c.text, {c.args[0]});
                break;
            case 2:
                out = msgf(c.text, {c.args[0], c.args[1]});
                break;
            case 3:
                out = msgf(c.text, {c.args[0], c.args[1], c.args[2]});
                break;
            default:
                out = msgf(c.text, {c.args[0], c.args[1], c.args[2], c.args[3], c.args[4],
                                    c.args[5], c.args[6], c.args[7], c.args[8], c.args[9]});
        }
        EXPECT_EQ(out, c.out) << c.text;
    }
}

// A translation puts the values where its language wants them, and one that leaves a
// placeholder out simply does not show that value. Runs last in this file: once chosen, the
// catalog stays for the process (this one knows only the texts below).
TEST(MsgfTest, TranslationReordersThePlaceholders) {
    ZV_REQUIRE_TOOLS("msgfmt");
    zv::test::TempDir dir;
    const auto po = dir.path() / "en.po";
    std::ofstream(po) << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                         "msgid \"{0} nach {1} kopiert\"\nmsgstr \"copied {1} from {0}\"\n\n"
                         "msgid \"{0} von {1}\"\nmsgstr \"{0} done\"\n\n"
                         "msgid \"Grün {0}\"\nmsgstr \"green {{0}} {0}\"\n";
    const auto mo_dir = dir.path() / "en/LC_MESSAGES";
    std::filesystem::create_directories(mo_dir);
    std::string out;
    ASSERT_EQ(zv::test::run(
                  {"msgfmt", "-o", (mo_dir / "zorvik-msgf-test.mo").string(), po.string()}, &out),
              0)
        << out;
    // The environment as it was for the tests after this one (and the programs they start).
    struct Restore {
        std::map<std::string, std::optional<std::string>> saved;
        Restore() {
            for (const char* n :
                 {"ZORVIK_LOCALEDIR", "LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
                const char* v = std::getenv(n);
                saved[n] = v ? std::optional<std::string>(v) : std::nullopt;
            }
        }
        ~Restore() {
            for (const auto& [n, v] : saved)
                v ? ::setenv(n.c_str(), v->c_str(), 1) : ::unsetenv(n.c_str());
        }
    } restore;
    ::setenv("ZORVIK_LOCALEDIR", dir.path().c_str(), 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANGUAGE");
    zv::platform::init_messages("zorvik-msgf-test");

    EXPECT_EQ(msgf("{0} nach {1} kopiert", {"a", "b"}), "copied b from a");
    EXPECT_EQ(msgf("{0} von {1}", {"3", "7"}), "3 done");
    EXPECT_EQ(msgf("Grün {0}", {"x"}), "green {x} x");
    // A text the catalog does not know stays German.
    EXPECT_EQ(msgf("{0} fehlt", {"x"}), "x fehlt");
    EXPECT_STREQ(zv::platform::msg(""), "");  // never the catalog's header
}

}  // namespace
