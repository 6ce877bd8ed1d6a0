// The event loop. Every event reaches a handler through deliver(), the
// single place where deliveries are traced. Events sent by a handler wait
// in a queue until it returns, so a handler never re-enters itself through
// SendEvent; the show event of SetEventHandler is delivered at once, the
// way the device does it.
#include "device/loop.h"

#include "support/guard.h"
#include "device/device.h"

namespace inkview {

void Loop::drain_queue()
{
    while (!queue_.empty() && !device_.ended()) {
        const Queued next = queue_.front();
        queue_.pop_front();
        deliver(next.handler, next.type, next.par1, next.par2);
    }
}

void Loop::deliver(InkHandler handler, int type, int par1, int par2)
{
    if (!handler) return;
    device_.trace().event(handler, type, par1, par2);
    // A handler that throws loses its event, not the loop.
    guarded("event handler", [&] { handler(type, par1, par2); });
}

void Loop::run(InkHandler handler)
{
    if (running_ || device_.ended()) return;
    running_ = true;
    active_ = handler;
    deliver(active_, EVT_INIT, 0, 0);
    drain_queue();
    while (!device_.ended()) {
        const Input next = device_.input().next();
        if (next.kind == Input::Kind::end) break;
        if (next.kind == Input::Kind::snapshot) {
            if (!device_.snapshot(next.path)) device_.end(1);
            continue;
        }
        deliver(active_, next.type, next.par1, next.par2);
        drain_queue();
    }
    if (!device_.ended()) close();
    running_ = false;
}

void Loop::set_handler(InkHandler handler)
{
    active_ = handler;
    deliver(handler, EVT_SHOW, 0, 0);
}

void Loop::send(InkHandler handler, int type, int par1, int par2) { queue_.push_back({handler, type, par1, par2}); }

void Loop::close()
{
    if (!closing_) {
        closing_ = true;
        deliver(active_, EVT_EXIT, 0, 0);
    }
    device_.end(device_.write_final_snapshot() ? 0 : 1);
}

} // namespace inkview
