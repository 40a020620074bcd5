#pragma once
// The driver's fatal stop: an internal inconsistency that must not go on writing.
#include <cstdint>

namespace zv::drv {

// Handler called by bug_check; the default prints the code and parameters and aborts.
// Tests install one that throws so the stop can be observed.
using BugCheckHandler = void (*)(std::uint32_t code, std::uintptr_t p1, std::uintptr_t p2,
                                 std::uintptr_t p3, std::uintptr_t p4);
void set_bug_check_handler(BugCheckHandler handler);

[[noreturn]] void bug_check(std::uint32_t code, std::uintptr_t p1, std::uintptr_t p2,
                            std::uintptr_t p3, std::uintptr_t p4);

}  // namespace zv::drv
