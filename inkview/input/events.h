// The event loop: the active handler, the queue of sent events, and the
// orderly end of the program. Internal to inkview.
#pragma once

#include "inkview.h"

namespace inkview::loop {

// Makes handler active, delivers 21, then the queue and the front-end's
// input until its end, which ends the program like close().
void run(InkHandler handler);

// Makes handler active and delivers 23 to it at once.
void set_handler(InkHandler handler);
InkHandler active_handler();

// Queues an event for handler, delivered after the current one returns, in
// the order sent.
void send(InkHandler handler, int type, int par1, int par2);

// Calls the handler with the event, tracing the delivery.
void deliver(InkHandler handler, int type, int par1, int par2);

// Delivers 22 to the active handler, writes the final snapshot if one is
// asked for, and ends the process with status 0.
[[noreturn]] void close();

} // namespace inkview::loop
