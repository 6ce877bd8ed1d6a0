// The event loop: the active handler, the queue of sent events, and the
// orderly end of the program. Internal to inkview.
#pragma once

#include <deque>

#include "inkview.h"

namespace inkview {

class Device;

class Loop {
public:
    explicit Loop(Device &device) : device_(device) {}
    Loop(const Loop &) = delete;
    Loop &operator=(const Loop &) = delete;

    // Makes handler active, delivers 21, then the queue and the device's
    // input until its end, which ends the program like close().
    void run(InkHandler handler);

    // Makes handler active and delivers 23 to it at once.
    void set_handler(InkHandler handler);
    InkHandler active_handler() const { return active_; }

    // Queues an event for handler, delivered after the current one returns,
    // in the order sent.
    void send(InkHandler handler, int type, int par1, int par2);

    // Calls the handler with the event, tracing the delivery.
    void deliver(InkHandler handler, int type, int par1, int par2);

    // Delivers 22 to the active handler (once), writes the final snapshot if
    // one is asked for, and ends the device: status 0, or 1 when the
    // snapshot could not be written.
    void close();

private:
    struct Queued {
        InkHandler handler;
        int type, par1, par2;
    };
    void drain_queue();

    Device &device_;
    InkHandler active_ = nullptr;
    std::deque<Queued> queue_;
    bool running_ = false;
    bool closing_ = false;
};

} // namespace inkview
