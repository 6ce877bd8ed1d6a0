// The time a cover lookup may take, as one deadline that bounds every
// wait of it: all its candidates together, and each SVG helper's start,
// input, answer and exit. A deadline is a point on the monotonic clock;
// tests give one that passes on an event of their own instead (a pipe
// they write to or close), so that they wait on what happens, never on
// the clock. Internal to inkview.
#pragma once

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <climits>

#include <poll.h>

namespace inkview::services {

// Half a second less than the 3 s that a book may take to show, whatever
// it holds: the rest of the page (reading the book, drawing) fits in that.
inline constexpr std::chrono::milliseconds cover_lookup_time{2'500};

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // Passes once time has gone by from now.
    explicit Deadline(Clock::duration time) : end_(Clock::now() + time) {}

    // Passes once event is readable or hung up; the clock plays no part.
    // The descriptor stays the caller's, open while the deadline is used.
    static Deadline on_event(int event)
    {
        Deadline deadline(Clock::duration::zero());
        deadline.event_ = event;
        return deadline;
    }

    bool passed() const
    {
        if (event_ < 0) return Clock::now() >= end_;
        pollfd event{event_, POLLIN, 0};
        int ready;
        while ((ready = ::poll(&event, 1, 0)) < 0 && errno == EINTR) {
        }
        return ready != 0;
    }

    // Waits until fd has one of events (POLLIN, POLLOUT), or hung up or
    // failed, which the next call on it tells; false when the deadline
    // passes first, or has passed.
    bool wait(int fd, short events) const
    {
        for (;;) {
            if (passed()) return false;
            pollfd ready[2] = {{fd, events, 0}, {event_, POLLIN, 0}};
            const int count = ::poll(ready, event_ < 0 ? 1 : 2, timeout());
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return false;
            if (ready[0].revents != 0) return !passed();
        }
    }

    // Waits for time, or less when the deadline passes first; false when
    // it has passed.
    bool pause(Clock::duration time) const
    {
        if (passed()) return false;
        const auto wanted = std::chrono::ceil<std::chrono::milliseconds>(time).count();
        const int left = timeout();
        const int wait = left < 0 ? static_cast<int>(std::min<long long>(wanted, INT_MAX))
                                  : static_cast<int>(std::min<long long>(wanted, left));
        pollfd event{event_, POLLIN, 0};
        ::poll(&event, event_ < 0 ? 0 : 1, wait);
        return !passed();
    }

private:
    // Milliseconds until the end, rounded up so that a wait never ends
    // before it; -1 (no limit) for an event's deadline.
    int timeout() const
    {
        if (event_ >= 0) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
        return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }

    Clock::time_point end_;
    int event_ = -1;
};

} // namespace inkview::services
