#pragma once
// What can go wrong with a file, as a value. The reasons and their texts are listed in
// formats/reasons.h.
#include <cassert>
#include <string>
#include <utility>
#include <variant>

#include "formats/reasons.h"

namespace formats {

namespace sys {
// The file and the system's error code behind a failure: errno on POSIX, GetLastError() on
// Windows. code 0: none known.
struct Failure {
    std::string path;
    long code = 0;
};
// The failure the system layer (formats/sys_file.h) noted last in this thread; read only where
// a result is made from a reason, inside the file layer.
const Failure& lastFailure();
}  // namespace sys

// A value or the reason it could not be had, with the cause of a file error: taken when the
// result is made from its reason, right after the system call that failed noted it.
template <class T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : v_(std::move(value)) {}
    Expected(Reason reason) : v_(reason), cause_(sys::lastFailure()) {}
    Expected(Reason reason, sys::Failure cause) : v_(reason), cause_(std::move(cause)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { assert(ok()); return std::get<0>(v_); }
    const T& value() const { assert(ok()); return std::get<0>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    Reason reason() const { assert(!ok()); return std::get<1>(v_); }
    // The file and the system's error behind the failure, where known.
    const sys::Failure& cause() const { assert(!ok()); return cause_; }

private:
    std::variant<T, Reason> v_;
    sys::Failure cause_;
};

// Success, or the reason of a failure.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Reason reason) : failed_(true), reason_(reason), cause_(sys::lastFailure()) {}
    Status(Reason reason, sys::Failure cause) : failed_(true), reason_(reason), cause_(std::move(cause)) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    Reason reason() const { assert(failed_); return reason_; }
    // The file and the system's error behind the failure, where known.
    const sys::Failure& cause() const { assert(failed_); return cause_; }

private:
    bool failed_ = false;
    Reason reason_ = Reason::CannotOpen;
    sys::Failure cause_;
};

}  // namespace formats
