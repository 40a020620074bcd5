#pragma once
// Result<T, E>: a value or a typed error, shaped like C++23's std::expected so that callers
// read the same once the toolchain has it. Errors are values: nothing here throws except
// value() on an error, which is a programming mistake.
#include <cassert>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace zv {

// The error side, as a distinct type so that Result<int, int> stays unambiguous.
template <class E>
class Unexpected {
  public:
    constexpr explicit Unexpected(E e) : error_(std::move(e)) {}
    constexpr const E& error() const& { return error_; }
    constexpr E& error() & { return error_; }
    constexpr E&& error() && { return std::move(error_); }

  private:
    E error_;
};

template <class E>
Unexpected(E) -> Unexpected<E>;

// Reached only by value() on an error: a caller that did not check.
class BadResultAccess : public std::exception {
  public:
    const char* what() const noexcept override { return "value() of a Result holding an error"; }
};

template <class T, class E>
class [[nodiscard]] Result {
  public:
    using value_type = T;
    using error_type = E;

    constexpr Result() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
    template <class U = T>
    requires std::is_constructible_v<T, U&&> &&(!std::is_same_v<std::remove_cvref_t<U>, Result>)&&(
        !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>>)constexpr Result(U&& value)
        : v_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <class G>
    constexpr Result(const Unexpected<G>& e) : v_(std::in_place_index<1>, e.error()) {}
    template <class G>
    constexpr Result(Unexpected<G>&& e) : v_(std::in_place_index<1>, std::move(e).error()) {}

    constexpr bool has_value() const { return v_.index() == 0; }
    constexpr explicit operator bool() const { return has_value(); }

    constexpr T& value() & {
        check();
        return std::get<0>(v_);
    }
    constexpr const T& value() const& {
        check();
        return std::get<0>(v_);
    }
    constexpr T&& value() && {
        check();
        return std::get<0>(std::move(v_));
    }
    constexpr T& operator*() & { return std::get<0>(v_); }
    constexpr const T& operator*() const& { return std::get<0>(v_); }
    constexpr T&& operator*() && { return std::get<0>(std::move(v_)); }
    constexpr T* operator->() { return &std::get<0>(v_); }
    constexpr const T* operator->() const { return &std::get<0>(v_); }

    // Only on an error.
    constexpr const E& error() const& {
        assert(!has_value());
        return std::get<1>(v_);
    }
    constexpr E& error() & {
        assert(!has_value());
        return std::get<1>(v_);
    }

    template <class U>
    constexpr T value_or(U&& fallback) const& {
        return has_value() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
    }

  private:
    constexpr void check() const {
        if (!has_value()) throw BadResultAccess();
    }
    std::variant<T, E> v_;
};

// A success that carries nothing, or a typed error.
template <class E>
class [[nodiscard]] Result<void, E> {
  public:
    using value_type = void;
    using error_type = E;

    constexpr Result() = default;
    template <class G>
    constexpr Result(const Unexpected<G>& e) : error_(e.error()), failed_(true) {}
    template <class G>
    constexpr Result(Unexpected<G>&& e) : error_(std::move(e).error()), failed_(true) {}

    constexpr bool has_value() const { return !failed_; }
    constexpr explicit operator bool() const { return has_value(); }
    constexpr void value() const {
        if (failed_) throw BadResultAccess();
    }
    constexpr const E& error() const {
        assert(failed_);
        return error_;
    }

  private:
    E error_{};
    bool failed_ = false;
};

}  // namespace zv
