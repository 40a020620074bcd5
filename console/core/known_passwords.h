#pragma once
// The digests the console knows the PCs' passwords by, and the session's console password.
// A station whose status record carries a known digest counts as authenticated.
//
// Locking: the console lock (CoreState::lock) guards the digests; members named
// `..._locked` expect it held, digest_known takes it. The session password belongs to the
// window thread.
#include <set>
#include <string>

#include "console/core/core_state.h"

namespace zv::console {

// The digest a station reports for that password.
std::string password_digest(const std::string& password_utf8);

class KnownPasswords {
  public:
    explicit KnownPasswords(CoreState& state) : state_(state) {}

    bool digest_known(const std::string& digest) const;
    const std::string& session_password() const { return session_password_; }
    void set_session_password(const std::string& password_utf8) {
        session_password_ = password_utf8;
    }

    void add_locked(const std::string& password_utf8) {
        digests_.insert(password_digest(password_utf8));
    }
    bool known_locked(const std::string& digest) const { return digests_.count(digest) != 0; }
    const std::set<std::string>& digests_locked() const { return digests_; }

  private:
    CoreState& state_;
    std::set<std::string> digests_;
    std::string session_password_;
};

}  // namespace zv::console
