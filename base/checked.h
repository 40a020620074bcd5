#pragma once
// Arithmetic on sizes and offsets that come from disks and callers we do not control: an
// overflow is an answer (std::nullopt or false), never a wrapped value.
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace zv {

template <std::integral T>
constexpr std::optional<T> checked_add(T a, T b) {
    T r{};
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

template <std::integral T>
constexpr std::optional<T> checked_mul(T a, T b) {
    T r{};
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

template <std::integral T>
constexpr std::optional<T> checked_sub(T a, T b) {
    T r{};
    if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// Whether `v` has the same value as a T.
template <std::integral T, std::integral U>
constexpr bool fits(U v) {
    return std::in_range<T>(v);
}

// Whether [offset, offset + length) lies inside [0, size): the range check of every
// transfer, without the sum that could wrap.
constexpr bool range_within(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

}  // namespace zv
