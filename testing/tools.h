#pragma once
// Tests that need outside tools (mkntfs, nbdkit, ntfs-3g, qemu-io, ...) skip with the reason
// when one is missing, and fail instead when ZV_REQUIRE_TOOLS=1: a CI run that lost a
// package must not pass by skipping the very tests that use it.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace zv::test {

// Whether ZV_REQUIRE_TOOLS=1 is set.
bool tools_required();
// The first of the tools that is missing, or empty. A name with a slash is a path that must
// be readable and writable (e.g. "/dev/fuse"); "root" asks for an effective uid of 0.
std::string missing_tool(std::initializer_list<std::string_view> tools);
// "mkntfs is missing (package ntfs-3g; scripts/setup installs it)".
std::string missing_message(const std::string& tool);
// For an extra check inside a test that stands without it (ntfsinfo after mkntfs, ...):
// whether the tool is there; a missing one is a failure under ZV_REQUIRE_TOOLS=1.
bool extra_check_tool(const std::string& tool);

}  // namespace zv::test

// Skips the test (fails it under ZV_REQUIRE_TOOLS=1) unless every tool named is there.
#define ZV_REQUIRE_TOOLS(...)                                                    \
    do {                                                                         \
        const std::string zv_missing_ = ::zv::test::missing_tool({__VA_ARGS__}); \
        if (!zv_missing_.empty()) {                                              \
            if (::zv::test::tools_required()) {                                  \
                GTEST_FAIL() << ::zv::test::missing_message(zv_missing_)         \
                             << " (ZV_REQUIRE_TOOLS=1)";                         \
            }                                                                    \
            GTEST_SKIP() << ::zv::test::missing_message(zv_missing_);            \
        }                                                                        \
    } while (false)

// For a fixture that could not make what the test needs (an image): a missing tool skips as
// above; with every tool there it is a plain failure.
#define ZV_FIXTURE_NEEDS_TOOLS(...)                                        \
    do {                                                                   \
        ZV_REQUIRE_TOOLS(__VA_ARGS__);                                     \
        GTEST_FAIL() << "the fixture failed although its tools are there"; \
    } while (false)
