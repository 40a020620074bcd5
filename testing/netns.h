#pragma once
// A network of the test's own: the calling process moves into a new network namespace with
// only loopback, brought up. Daemons started afterwards inherit it, so the fixed ports of the
// system never clash with the machine or with tests running in parallel, and nothing a test
// sends (broadcasts included) leaves the namespace.
#include <string>

namespace zv::test {

// Empty on success, else why it failed (not root, no namespaces). Call it once, before any
// thread or socket of the test exists; gtest runs each case in a process of its own under
// ctest, so a fixture's SetUp is the place.
std::string enter_private_network();

}  // namespace zv::test
