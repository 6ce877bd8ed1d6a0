// No C++ exception may leave a C entry point of the library: every public
// function runs its body through guarded(), which turns an exception into a
// line on standard error and the function's fallback result. Internal.
#pragma once

#include <cstdio>
#include <exception>

namespace inkview {

inline void report_failure(const char *function, const char *what) noexcept
{
    std::fprintf(stderr, "inkview: %s failed: %s\n", function, what);
}

template <typename Result, typename Body> Result guarded(const char *function, Result fallback, Body body) noexcept
{
    try {
        return body();
    } catch (const std::exception &error) {
        report_failure(function, error.what());
    } catch (...) {
        report_failure(function, "unknown error");
    }
    return fallback;
}

template <typename Body> void guarded(const char *function, Body body) noexcept
{
    try {
        body();
    } catch (const std::exception &error) {
        report_failure(function, error.what());
    } catch (...) {
        report_failure(function, "unknown error");
    }
}

} // namespace inkview
