#include "driver/bugcheck.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace zv::drv {

namespace {
std::atomic<BugCheckHandler> g_handler{nullptr};
}

void set_bug_check_handler(BugCheckHandler handler) { g_handler.store(handler); }

void bug_check(std::uint32_t code, std::uintptr_t p1, std::uintptr_t p2, std::uintptr_t p3,
               std::uintptr_t p4) {
    if (auto h = g_handler.load()) h(code, p1, p2, p3, p4);
    std::fprintf(stderr, "zorvikdv: STOP 0x%08X (0x%zX, 0x%zX, 0x%zX, 0x%zX)\n", code,
                 static_cast<size_t>(p1), static_cast<size_t>(p2), static_cast<size_t>(p3),
                 static_cast<size_t>(p4));
    std::abort();
}

}  // namespace zv::drv
