// The event loop. Every event reaches a handler through deliver(), the
// single place where deliveries are traced. Events sent by a handler wait
// in a queue until it returns, so a handler never re-enters itself through
// SendEvent; the show event of SetEventHandler is delivered at once, the
// way the device does it.
#include "input/events.h"

#include <cstdlib>
#include <deque>

#include "frontends/frontend.h"
#include "api/guard.h"
#include "display/snapshot.h"
#include "trace/trace.h"

namespace inkview::loop {

namespace {

struct Queued {
    InkHandler handler;
    int type, par1, par2;
};

struct LoopState {
    InkHandler active = nullptr;
    std::deque<Queued> queue;
    bool running = false;
    bool closing = false;
};

LoopState &state()
{
    static auto *loop = new LoopState; // never destroyed: CloseApp may run while exiting
    return *loop;
}

void drain_queue()
{
    LoopState &loop = state();
    while (!loop.queue.empty()) {
        const Queued next = loop.queue.front();
        loop.queue.pop_front();
        deliver(next.handler, next.type, next.par1, next.par2);
    }
}

} // namespace

void deliver(InkHandler handler, int type, int par1, int par2)
{
    if (!handler) return;
    trace::event(handler, type, par1, par2);
    // A handler that throws loses its event, not the loop.
    guarded("event handler", [&] { handler(type, par1, par2); });
}

void run(InkHandler handler)
{
    LoopState &loop = state();
    if (loop.running) return;
    loop.running = true;
    Frontend &input = frontend();
    loop.active = handler;
    deliver(loop.active, EVT_INIT, 0, 0);
    drain_queue();
    for (;;) {
        const Input next = input.next();
        if (next.kind == Input::Kind::end) break;
        if (next.kind == Input::Kind::snapshot) {
            if (!snapshot_display(next.path)) std::exit(1);
            continue;
        }
        deliver(loop.active, next.type, next.par1, next.par2);
        drain_queue();
    }
    close();
}

void set_handler(InkHandler handler)
{
    state().active = handler;
    deliver(handler, EVT_SHOW, 0, 0);
}

InkHandler active_handler() { return state().active; }

void send(InkHandler handler, int type, int par1, int par2)
{
    state().queue.push_back({handler, type, par1, par2});
}

void close()
{
    LoopState &loop = state();
    if (!loop.closing) {
        loop.closing = true;
        deliver(loop.active, EVT_EXIT, 0, 0);
    }
    std::exit(write_final_snapshot() ? 0 : 1);
}

} // namespace inkview::loop
