#include "policy/credentials.h"

#include <security/pam_appl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/interactive.h"
#include "platform/power.h"

namespace zv::platform {

namespace {

bool same_text_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Empty, "." or this PC's name (the whole host name or its first label).
bool is_local_domain(std::string_view domain) {
    if (domain.empty() || domain == ".") return true;
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return false;
    const std::string_view host(buf);
    return same_text_nocase(domain, host) ||
           same_text_nocase(domain, host.substr(0, host.find('.')));
}

// Answers the password prompts with the one password; informational messages get no answer.
// The answers are PAM's to free, so they come from malloc.
int answer_prompts(int count, const pam_message** messages, pam_response** responses, void* data) {
    if (count <= 0 || !messages || !responses || !data) return PAM_CONV_ERR;
    const auto* password = static_cast<const std::string*>(data);
    auto* out = static_cast<pam_response*>(
        std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!out) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const int style = messages[i]->msg_style;
        if (style == PAM_PROMPT_ECHO_OFF) {
            out[i].resp = ::strdup(password->c_str());
            if (out[i].resp) continue;
        } else if (style == PAM_ERROR_MSG || style == PAM_TEXT_INFO) {
            continue;
        }
        // A question we cannot answer (or no memory): nothing half-answered goes back.
        for (int j = 0; j < i; ++j) {
            if (out[j].resp) {
                ::explicit_bzero(out[j].resp, std::strlen(out[j].resp));
                std::free(out[j].resp);
            }
        }
        std::free(out);
        return PAM_CONV_ERR;
    }
    *responses = out;
    return PAM_SUCCESS;
}

// Closes the PAM transaction with its last status, whatever way the check leaves.
class PamTransaction {
  public:
    PamTransaction() = default;
    ~PamTransaction() {
        if (handle_) ::pam_end(handle_, status_);
    }
    PamTransaction(const PamTransaction&) = delete;
    PamTransaction& operator=(const PamTransaction&) = delete;
    pam_handle_t** out() { return &handle_; }
    pam_handle_t* get() const { return handle_; }
    int note(int status) { return status_ = status; }

  private:
    pam_handle_t* handle_ = nullptr;
    int status_ = PAM_SUCCESS;
};

}  // namespace

CredentialSettings CredentialSettings::load(const StationPaths& paths) {
    CredentialSettings s;
    read_command_config(paths.root / "accounts.conf",
                        [&](std::string_view key, std::string_view v) {
                            if (key == "pam_service" && !v.empty()) s.service = std::string(v);
                            if (key == "pam_confdir") s.confdir = std::string(v);
                        });
    return s;
}

Result<void, std::string> check_credentials(std::string_view user, std::string_view domain,
                                            std::string_view password,
                                            const CredentialSettings& settings) {
    if (!is_login_name(user)) return Unexpected(std::string("no login name"));
    if (!is_local_domain(domain))
        return Unexpected("domain " + std::string(domain) + " is not this PC");
    // A C string cannot carry it; PAM would check a shorter password than the one given.
    if (password.find('\0') != std::string_view::npos)
        return Unexpected(std::string("password holds a NUL character"));
    const std::string& service = settings.service;
    if (service.empty() || service.find('/') != std::string::npos ||
        service.find('\0') != std::string::npos)
        return Unexpected("no PAM service name: " + service);

    std::string secret(password);
    struct Wipe {
        std::string& s;
        ~Wipe() { ::explicit_bzero(s.data(), s.size()); }
    } wipe{secret};
    const pam_conv conversation{answer_prompts, &secret};
    const std::string name(user);
    PamTransaction pam;
    // Plain pam_start without a folder of our own: PAM wrappers for tests interpose only it.
    int rc = pam.note(settings.confdir.empty()
                          ? ::pam_start(service.c_str(), name.c_str(), &conversation, pam.out())
                          : ::pam_start_confdir(service.c_str(), name.c_str(), &conversation,
                                                settings.confdir.c_str(), pam.out()));
    if (rc != PAM_SUCCESS || !pam.get())
        return Unexpected("PAM service " + service + " not started: " +
                          (pam.get() ? ::pam_strerror(pam.get(), rc) : "no handle"));
    rc = pam.note(::pam_authenticate(pam.get(), PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK));
    if (rc != PAM_SUCCESS)
        return Unexpected("authentication of " + name +
                          " failed: " + ::pam_strerror(pam.get(), rc));
    rc = pam.note(::pam_acct_mgmt(pam.get(), PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK));
    if (rc != PAM_SUCCESS)
        return Unexpected("account " + name + " refused: " + ::pam_strerror(pam.get(), rc));
    return {};
}

Result<void, std::string> check_credentials(std::string_view user, std::string_view domain,
                                            std::string_view password, std::string_view service) {
    CredentialSettings s;
    s.service = std::string(service);
    return check_credentials(user, domain, password, s);
}

CredentialChecker pam_credential_checker(CredentialSettings settings) {
    return [settings = std::move(settings)](const std::string& user, const std::string& domain,
                                            const std::string& password) {
        return check_credentials(user, domain, password, settings);
    };
}

}  // namespace zv::platform
