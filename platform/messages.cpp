#include "platform/messages.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <string>

#ifndef ZV_LOCALEDIR
#define ZV_LOCALEDIR "/usr/share/locale"
#endif

namespace zv::platform {

namespace {

const char* g_domain = nullptr;  // set once a catalog is in use

bool is_c_locale(const std::string& name) {
    return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.");
}

// German needs no catalog: the texts are German already.
bool is_german(const std::string& languages) {
    return languages == "de" || languages.starts_with("de_") || languages.starts_with("de.") ||
           languages.starts_with("de@") || languages.starts_with("de:");
}

}  // namespace

std::string message_languages(const EnvLookup& env) {
    auto value = [&](const char* name) {
        const auto v = env(name);
        return v ? *v : std::string();
    };
    std::string locale = value("LC_ALL");
    if (locale.empty()) locale = value("LC_MESSAGES");
    if (locale.empty()) locale = value("LANG");
    if (is_c_locale(locale)) return {};
    const std::string language = value("LANGUAGE");
    const std::string chosen = language.empty() ? locale : language;
    return is_german(chosen) ? std::string() : chosen;
}

void init_messages(const char* domain) {
    const std::string languages = message_languages();
    if (languages.empty()) return;
    const char* dir = std::getenv("ZORVIK_LOCALEDIR");
    if (dir == nullptr || *dir == '\0') dir = ZV_LOCALEDIR;
    // Only the messages follow the environment: numbers and dates the programs write for
    // scripts and peers keep the C form.
    const char* set = std::setlocale(LC_MESSAGES, "");
    if (set == nullptr || is_c_locale(set)) {
        // The locale is not generated here (a fresh system has C.UTF-8 only). gettext
        // translates nothing under C, but follows LANGUAGE under any other locale.
        if (std::setlocale(LC_MESSAGES, "C.UTF-8") == nullptr) return;
        ::setenv("LANGUAGE", languages.c_str(), 1);
    }
    if (::bindtextdomain(domain, dir) == nullptr) return;
    ::bind_textdomain_codeset(domain, "UTF-8");
    g_domain = domain;
}

const char* msg(const char* german) {
    // An empty key would give the catalog's header.
    if (g_domain == nullptr || german == nullptr || *german == '\0') return german;
    return ::dgettext(g_domain, german);
}

std::string msgf(const char* german, std::initializer_list<std::string_view> args) {
    const std::string_view text = msg(german);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{' && i + 2 < text.size() && text[i + 2] == '}' && text[i + 1] >= '0' &&
            text[i + 1] <= '9') {
            const auto n = static_cast<std::size_t>(text[i + 1] - '0');
            if (n < args.size()) {
                out += *(args.begin() + n);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace zv::platform
