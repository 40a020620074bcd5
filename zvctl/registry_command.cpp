#include "zvctl/registry_command.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "platform/messages.h"

namespace zv::zvctl {

namespace {

using platform::Hive;
using platform::RegistryError;
using platform::RegType;

using platform::msg;
using platform::msgf;

std::string no_store() { return msg("Fehler: Registrierung nicht verfügbar"); }
std::string missing() { return msg("Nicht vorhanden"); }

bool same_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct KeyName {
    Hive hive;
    std::string key;
};

// "HKLM\Software\x" -> LocalMachine, "Software\x". A bare hive names its root.
std::optional<KeyName> parse_key(const std::string& text) {
    struct Name {
        const char* short_name;
        const char* long_name;
        Hive hive;
    };
    static constexpr Name kHives[] = {{"HKLM", "HKEY_LOCAL_MACHINE", Hive::LocalMachine},
                                      {"HKCU", "HKEY_CURRENT_USER", Hive::CurrentUser},
                                      {"HKU", "HKEY_USERS", Hive::Users}};
    const auto cut = text.find('\\');
    const std::string_view head = std::string_view(text).substr(0, cut);
    for (const Name& n : kHives) {
        if (!same_ascii(head, n.short_name) && !same_ascii(head, n.long_name)) continue;
        const std::string rest = cut == std::string::npos ? std::string() : text.substr(cut + 1);
        auto key = platform::normalize_key_path(rest);
        if (!key) return std::nullopt;
        return KeyName{n.hive, std::move(*key)};
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v, base);
    if (text.empty() || ec != std::errc() || p != end || v > max) return std::nullopt;
    return v;
}

Outcome line(std::string text, int exit_code) { return Outcome{{std::move(text)}, exit_code}; }

Outcome store_error(RegistryError e) {
    return line(e == RegistryError::Missing ? missing() : no_store(), kExitFailed);
}

Outcome set(std::vector<std::string> a, const platform::Registry& reg) {
    bool keep = false;
    if (!a.empty() && a[0] == "--keep") {
        keep = true;
        a.erase(a.begin());
    }
    if (a.size() != 4) return usage();
    const auto key = parse_key(a[0]);
    if (!key) return usage(msgf("Kein Schlüssel: {0}", {a[0]}));
    const std::string& name = a[1];
    const std::string& type = a[2];
    const std::string& value = a[3];

    std::optional<RegType> t;
    std::optional<std::uint64_t> number;
    if (same_ascii(type, "REG_SZ")) {
        t = RegType::Sz;
    } else if (same_ascii(type, "REG_DWORD")) {
        t = RegType::Dword;
        number = parse_unsigned(value, 0xFFFFFFFFu);
    } else if (same_ascii(type, "REG_QWORD")) {
        t = RegType::Qword;
        number = parse_unsigned(value, ~std::uint64_t{0});
    }
    if (!t) return usage(msgf("Kein Typ: {0}", {type}));
    if (*t != RegType::Sz && !number) return usage(msgf("Keine Zahl: {0}", {value}));

    if (keep) {
        const auto present = reg.read_value(key->hive, key->key, name);
        if (present) return line("OK", kExitOk);
        if (present.error() != RegistryError::Missing) return store_error(present.error());
    }
    const auto r = [&]() -> platform::RegResult<void> {
        if (*t == RegType::Sz) return reg.write_string(key->hive, key->key, name, value);
        if (*t == RegType::Dword)
            return reg.write_dword(key->hive, key->key, name, static_cast<std::uint32_t>(*number));
        return reg.write_qword(key->hive, key->key, name, *number);
    }();
    // A write that is refused is never "not there": the store or the text failed.
    if (!r) return line(no_store(), kExitFailed);
    return line("OK", kExitOk);
}

Outcome get(const std::vector<std::string>& a, const platform::Registry& reg) {
    if (a.size() != 2) return usage();
    const auto key = parse_key(a[0]);
    if (!key) return usage(msgf("Kein Schlüssel: {0}", {a[0]}));
    const auto v = reg.read_value(key->hive, key->key, a[1]);
    if (!v) return store_error(v.error());
    const auto& d = v->data;
    if (v->type == RegType::Sz) return line(platform::decode_reg_sz(d), kExitOk);
    if (v->type == RegType::Dword && d.size() == 4)
        return line(std::to_string(load_le32(d.data())), kExitOk);
    if (v->type == RegType::Qword && d.size() == 8)
        return line(std::to_string(load_le64(d.data())), kExitOk);
    // Types this tool does not write are not shown either.
    return line(missing(), kExitFailed);
}

}  // namespace

Outcome registry_command(const std::vector<std::string>& args, const Context& context) {
    if (args.empty()) return usage();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] != "set" && args[0] != "get")
        return usage(msgf("Unbekannter Befehl: registry {0}", {args[0]}));
    if (!context.registry) return line(no_store(), kExitFailed);
    return args[0] == "set" ? set(rest, *context.registry) : get(rest, *context.registry);
}

}  // namespace zv::zvctl
