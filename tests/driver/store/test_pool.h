#pragma once
// A pool for the store's tests: counts what is outstanding (per tag) and fails on demand.
#include <cstdint>
#include <cstdlib>
#include <map>

#include "testing/counting_pool.h"
#include "driver/pool.h"

namespace zv::drv::test {

class CountingPool final : public Pool {
public:
    void* allocate(std::size_t bytes, std::uint32_t tag) noexcept override {
        if (fail_after_ == 0) {
            ++failures_;
            return nullptr;
        }
        if (fail_after_ > 0) --fail_after_;
        void* p = std::malloc(bytes == 0 ? 1 : bytes);
        if (p) {
            ++outstanding_;
            ++by_tag_[tag];
        }
        return p;
    }
    void release(void* p, std::uint32_t tag) noexcept override {
        if (!p) return;
        --outstanding_;
        --by_tag_[tag];
        std::free(p);
    }

    // The next `n` allocations succeed, every later one fails; -1 never fails.
    void fail_after(long n) { fail_after_ = n; }
    long outstanding() const { return outstanding_; }
    long outstanding(std::uint32_t tag) const {
        auto it = by_tag_.find(tag);
        return it == by_tag_.end() ? 0 : it->second;
    }
    long failures() const { return failures_; }

private:
    long fail_after_ = -1;
    long outstanding_ = 0;
    long failures_ = 0;
    std::map<std::uint32_t, long> by_tag_;
};

}  // namespace zv::drv::test
