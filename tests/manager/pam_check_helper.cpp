// Runs one credential check with the station's default PAM settings (service "login", the
// system's configuration folder), for tests that start it under a PAM wrapper. Exit 0: valid,
// 1: not valid (the reason on stderr), 2: wrong use.
#include <cstdio>
#include <string>

#include "policy/credentials.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s USER DOMAIN PASSWORD\n", argv[0]);
        return 2;
    }
    const auto check = zv::platform::pam_credential_checker(zv::platform::CredentialSettings{});
    const auto result = check(argv[1], argv[2], argv[3]);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
