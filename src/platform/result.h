#ifndef VEXLIN_PLATFORM_RESULT_H
#define VEXLIN_PLATFORM_RESULT_H

#include <cassert>
#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace vexlin {

/// Why a service of the system failed: the system's error number.
struct SystemError {
    int number = 0;
    /// The system's own words for it ("No space left on device").
    std::string text() const { return std::generic_category().message(number); }
    bool operator==(const SystemError&) const = default;
};

/// What a service of the operating system gives back: its value, or why it failed. The shape
/// of C++23's std::expected, which this C++20 project does not have; the caller tests it at
/// once.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : state(std::move(value)) {}
    Result(SystemError error) : state(error) {}

    explicit operator bool() const { return state.index() == 0; }
    T& operator*() {
        assert(*this);
        return std::get<0>(state);
    }
    const T& operator*() const {
        assert(*this);
        return std::get<0>(state);
    }
    T* operator->() { return &**this; }
    const T* operator->() const { return &**this; }
    /// The reason of a failure; only when there is no value.
    const SystemError& error() const {
        assert(!*this);
        return std::get<1>(state);
    }
    /// The value, or other when there is none.
    T valueOr(T other) && { return *this ? std::move(std::get<0>(state)) : std::move(other); }
    /// The value, or none when there is none (the reason dropped).
    std::optional<T> valueIfAny() && {
        return *this ? std::optional<T>(std::move(std::get<0>(state))) : std::nullopt;
    }
    /// True when there is a value and it equals value, as for std::expected.
    template <typename U>
    requires std::equality_comparable_with<T, U>
    bool operator==(const U& value) const { return *this && **this == value; }

private:
    std::variant<T, SystemError> state;
};

/// What a service gives back that opens or makes an object (a file, a lock): the object, which
/// the result stands for as a pointer to it does, or why it failed.
template <typename T> class [[nodiscard]] Result<std::unique_ptr<T>> {
public:
    Result(std::unique_ptr<T> made) : object(std::move(made)) { assert(object); }
    Result(SystemError error) : failure(error) {}

    explicit operator bool() const { return object != nullptr; }
    T* operator->() const { return object.get(); }
    T& operator*() const { return *object; }
    /// Hands the object over; the result is empty afterwards.
    std::unique_ptr<T> take() { return std::move(object); }
    /// The object, or null when there is none.
    std::unique_ptr<T> valueOr(std::nullptr_t) && { return std::move(object); }
    /// The reason of a failure; only when there is no object.
    const SystemError& error() const {
        assert(!object);
        return failure;
    }
    /// True when there is no object.
    bool operator==(std::nullptr_t) const { return object == nullptr; }

private:
    std::unique_ptr<T> object;
    SystemError failure;
};

/// What a service gives back that has no value beyond its success.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(SystemError error) : failure(error) {}

    explicit operator bool() const { return !failure; }
    /// The reason of a failure; only when it failed.
    const SystemError& error() const {
        assert(failure);
        return *failure;
    }

private:
    std::optional<SystemError> failure;
};

} // namespace vexlin

#endif
