#include "testing/counting_pool.h"

#include <cstdlib>

namespace zv::drv {

CountingPool::~CountingPool() {
    // Whatever is still live at this point is a leak the tests report; give it back anyway.
    for (auto& [p, b] : live_) std::free(p);
}

void* CountingPool::allocate(std::size_t bytes, std::uint32_t tag) noexcept {
    std::lock_guard g(m_);
    if (fail_armed_ && (fail_tag_ == 0 || fail_tag_ == tag)) {
        if (fail_skip_ > 0) {
            --fail_skip_;
        } else if (fail_count_ != 0) {
            if (fail_count_ > 0) --fail_count_;
            ++failures_;
            return nullptr;
        }
    }
    // The one place that models the non-paged pool.
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (!p) return nullptr;
    try {
        live_.emplace(p, Block{tag, bytes});
    } catch (...) {
        std::free(p);
        return nullptr;
    }
    return p;
}

void CountingPool::release(void* p, std::uint32_t tag) noexcept {
    if (!p) return;
    std::lock_guard g(m_);
    auto it = live_.find(p);
    if (it == live_.end()) {
        ++mismatches_;
        return;
    }
    if (it->second.tag != tag) ++mismatches_;
    live_.erase(it);
    std::free(p);
}

void CountingPool::fail(std::uint32_t tag, std::int64_t skip, std::int64_t count) {
    std::lock_guard g(m_);
    fail_armed_ = true;
    fail_tag_ = tag;
    fail_skip_ = skip;
    fail_count_ = count;
}

void CountingPool::clear_failures() {
    std::lock_guard g(m_);
    fail_armed_ = false;
}

std::size_t CountingPool::outstanding() const {
    std::lock_guard g(m_);
    return live_.size();
}

std::size_t CountingPool::outstanding(std::uint32_t tag) const {
    std::lock_guard g(m_);
    std::size_t n = 0;
    for (auto& [p, b] : live_) n += b.tag == tag;
    return n;
}

std::size_t CountingPool::outstanding_bytes() const {
    std::lock_guard g(m_);
    std::size_t n = 0;
    for (auto& [p, b] : live_) n += b.bytes;
    return n;
}

std::uint64_t CountingPool::failures() const {
    std::lock_guard g(m_);
    return failures_;
}

std::uint64_t CountingPool::tag_mismatches() const {
    std::lock_guard g(m_);
    return mismatches_;
}

}  // namespace zv::drv
