// The one shape of a fallible call inside the programs: a value, or the
// reason there is none, one short phrase that the caller passes on or says
// ("no entry \"OEBPS/c.png\"", "events:3: unknown command \"tip\""). There
// is no empty reason that means success and no out-parameter beside it.
//
//   Result<Bitmap> decoded = decode(bytes);
//   if (!decoded) return decoded.failure();   // passes the reason on
//   Result<void> sent = send(document);         // no value, only success
//   if (!sent) say(sent.reason());
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace helpers {

// Why there is no value: return Failure{"..."} where a Result is expected.
struct Failure {
    std::string reason;
};

template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : reason_(std::move(failure.reason)) {}

    explicit operator bool() const { return value_.has_value(); }
    T &operator*() { return *value_; }
    const T &operator*() const { return *value_; }
    T *operator->() { return &*value_; }
    const T *operator->() const { return &*value_; }

    // Empty when there is a value.
    const std::string &reason() const { return reason_; }
    // The failure, for passing on: only when there is no value.
    Failure failure() const { return {reason_}; }

private:
    std::optional<T> value_;
    std::string reason_;
};

// Success without a value: Result<void>{} (or return {}), else a Failure.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed_(true), reason_(std::move(failure.reason)) {}

    explicit operator bool() const { return !failed_; }
    const std::string &reason() const { return reason_; }
    Failure failure() const { return {reason_}; }

private:
    bool failed_ = false;
    std::string reason_;
};

} // namespace helpers
