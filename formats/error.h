#pragma once
// What can go wrong with a file, as a value. The reasons and their texts are listed in
// formats/reasons.h.
#include <cassert>
#include <utility>
#include <variant>

#include "formats/reasons.h"

namespace formats {

// A value or the reason it could not be had.
template <class T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : v_(std::move(value)) {}
    Expected(Reason reason) : v_(reason) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { assert(ok()); return std::get<0>(v_); }
    const T& value() const { assert(ok()); return std::get<0>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    Reason reason() const { assert(!ok()); return std::get<1>(v_); }

private:
    std::variant<T, Reason> v_;
};

// Success, or the reason of a failure.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Reason reason) : failed_(true), reason_(reason) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    Reason reason() const { assert(failed_); return reason_; }

private:
    bool failed_ = false;
    Reason reason_ = Reason::CannotOpen;
};

}  // namespace formats
