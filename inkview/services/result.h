// A service's answer: a value, or the reason there is none, one short
// phrase that the public function writes into the trace as a comment after
// its call ("no entry \"OEBPS/c.png\""). Internal to inkview.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace inkview::services {

// Why there is no value: return Failure{"..."} where a Result is expected.
struct Failure {
    std::string reason;
};

template <typename T> class Result {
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

} // namespace inkview::services
