#pragma once
// The automatic logon as this PC keeps it: the Winlogon values, the logon screen's policies
// and the display manager's automatic logon. The Manager writes the settings of its auto-logon
// panel; the service writes a job's logon at job time and applies the list's auto-logon record.
// A password is never written in the clear: the display manager logs on without it.
#include <optional>
#include <string>
#include <string_view>

#include "common/job_form.h"
#include "common/job_list.h"
#include "policy/autologon.h"
#include "stores/registry.h"

namespace zv {

// Under HKEY_USERS: the screen saver of the logon dialog.
inline constexpr const char* kDesktopKey = ".Default\\Control Panel\\Desktop";

// "DOMAIN\user" -> domain, user; no backslash: empty domain and the whole text as user.
struct Account {
    std::string domain, user;
};
Account split_account(std::string_view usrname);

// What a write did: false values_written when a registry value could not be written.
struct LogonWrite {
    bool values_written = true;
    std::optional<std::string> display_error;  // the display manager's refusal
    bool ok() const { return values_written && !display_error; }
};

// The auto-logon panel's settings, values only (the Manager's editor on saving).
bool write_logon_settings(const platform::Registry& registry, const AutologonForm& form);

// The display manager logs `usrname`'s login on automatically; empty: no automatic logon.
std::optional<std::string> write_display_logon(const platform::AutologonSettings& settings,
                                               std::string_view usrname);

// A job logs its account on at the next start (the service at job time).
LogonWrite write_job_logon(const platform::Registry& registry,
                           const platform::AutologonSettings& settings, std::string_view usrname);

// The list's auto-logon record applied: its account when it switches the logon on, else
// the automatic logon off (the service after a reload or a job).
LogonWrite apply_logon_record(const platform::Registry& registry,
                              const platform::AutologonSettings& settings, const Tda& jobs);

}  // namespace zv
