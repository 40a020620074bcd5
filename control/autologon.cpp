#include "control/autologon.h"

#include "base/text.h"
#include "control/tools.h"

namespace zv {
namespace {

using platform::Hive;

// Collects the outcome of a run of writes; each write is tried whatever came before.
class Writes {
  public:
    explicit Writes(const platform::Registry& reg) : reg_(reg) {}
    void text(Hive hive, const char* key, const char* name, std::string_view value) {
        ok_ = reg_.write_string(hive, key, name, value).has_value() && ok_;
    }
    void text(const char* name, std::string_view value) {
        text(Hive::LocalMachine, kWinlogonKey, name, value);
    }
    void dword(const char* key, const char* name, std::uint32_t value) {
        ok_ = reg_.write_dword(Hive::LocalMachine, key, name, value).has_value() && ok_;
    }
    // A value already gone counts as deleted.
    void remove(const char* name) {
        if (auto r = reg_.delete_value(Hive::LocalMachine, kWinlogonKey, name);
            !r && r.error() != platform::RegistryError::Missing)
            ok_ = false;
    }
    bool ok() const { return ok_; }

  private:
    const platform::Registry& reg_;
    bool ok_ = true;
};

}  // namespace

Account split_account(std::string_view usrname) {
    const auto slash = usrname.find('\\');
    if (slash == std::string_view::npos) return {"", std::string(usrname)};
    return {std::string(usrname.substr(0, slash)), std::string(usrname.substr(slash + 1))};
}

bool write_logon_settings(const platform::Registry& registry, const AutologonForm& a) {
    Writes w(registry);
    const std::uint8_t b = a.bits();
    const bool on = b & kAlogonOn;
    if (on) {
        w.text("DefaultUserName", a.user);
        w.text("DefaultPassword", "");
        w.text("DefaultDomainName", a.domain);
        w.text("AutoAdminLogon", "1");
    } else {
        w.text("DefaultPassword", "");
        w.remove("AutoAdminLogon");
    }
    if ((b & kAlogonShowUser) && !on) {
        w.text("AltDefaultUserName", a.shown_user);
        w.text("DefaultUserName", a.shown_user);
    }
    w.dword(kWinlogonKey, "ShowLogonOptions", (b & kAlogonHideOptions) ? 0 : 1);
    w.dword(kWinlogonKey, "DisableCAD", (b & kAlogonNoCad) ? 1 : 0);
    w.dword(kPoliciesSystemKey, "DontDisplayLastUserName",
            ((b & kAlogonHideLastUser) && !on) ? 1 : 0);
    w.text(Hive::Users, kDesktopKey, "ScreenSaveActive", (b & kAlogonNoScreenSaver) ? "0" : "1");
    return w.ok();
}

std::optional<std::string> write_display_logon(const platform::AutologonSettings& settings,
                                               std::string_view usrname) {
    auto dm = platform::write_display_autologin(settings, split_account(usrname).user);
    if (!dm) return dm.error();
    return std::nullopt;
}

LogonWrite write_job_logon(const platform::Registry& registry,
                           const platform::AutologonSettings& settings, std::string_view usrname) {
    const Account a = split_account(usrname);
    const auto& reg = registry;
    // In this order, up to the first value that cannot be written.
    const bool ok =
        reg.write_string(Hive::LocalMachine, kWinlogonKey, "AutoAdminLogon", "1") &&
        reg.write_string(Hive::LocalMachine, kWinlogonKey, "DefaultDomainName", a.domain) &&
        reg.write_string(Hive::LocalMachine, kWinlogonKey, "DefaultUserName", a.user) &&
        reg.write_string(Hive::LocalMachine, kWinlogonKey, "DefaultPassword", "") &&
        reg.write_dword(Hive::LocalMachine, kWinlogonKey, "AutoLogonCount", 99);
    return {ok, write_display_logon(settings, usrname)};
}

LogonWrite apply_logon_record(const platform::Registry& registry,
                              const platform::AutologonSettings& settings, const Tda& jobs) {
    const auto& reg = registry;
    const int at = jobs.index_of(kAutologinJobName);
    if (at >= 0 && (jobs[static_cast<std::size_t>(at)].rundays & kAlogonOn)) {
        const TSched& r = jobs[static_cast<std::size_t>(at)];
        const std::string user = ansi_to_utf8(r.usrname);
        const bool ok =
            reg.write_string(Hive::LocalMachine, kWinlogonKey, "AutoAdminLogon", "1") &&
            reg.write_string(Hive::LocalMachine, kWinlogonKey, "ForceAutoLogon", "1") &&
            reg.write_string(Hive::LocalMachine, kWinlogonKey, "DefaultUsername", user) &&
            reg.write_string(Hive::LocalMachine, kWinlogonKey, "DefaultPassword", "") &&
            reg.write_string(Hive::LocalMachine, kWinlogonKey, "DefaultDomainName",
                             ansi_to_utf8(r.runparas)) &&
            reg.write_string(Hive::LocalMachine, kWinlogonKey, "nlt", "YesLogin") &&
            reg.write_dword(Hive::LocalMachine, kPoliciesSystemKey, "DontDisplayLastUserName", 0);
        return {ok, write_display_logon(settings, user)};
    }
    (void)reg.delete_value(Hive::LocalMachine, kWinlogonKey, "AutoAdminLogon");
    (void)reg.delete_value(Hive::LocalMachine, kWinlogonKey, "AutoLogonCount");
    const bool ok =
        reg.write_string(Hive::LocalMachine, kWinlogonKey, "nlt", "NoLogin").has_value();
    return {ok, write_display_logon(settings, "")};
}

}  // namespace zv
