// The public event loop, message box and busy sign functions.
#include "inkview.h"

#include "api/dialogs.h"
#include "support/guard.h"
#include "device/device.h"
#include "trace/trace.h"

using inkview::guarded;

extern "C" {

void InkViewMain(InkHandler handler)
{
    guarded("InkViewMain", [&] {
        inkview::device().trace().call("InkViewMain", handler);
        // Traced before run, since run holds on to the call while the loop works; a line written
        // afterwards would come behind everything traced meanwhile.
        inkview::device().loop().run(handler);
    });
}

void SetEventHandler(InkHandler handler)
{
    guarded("SetEventHandler", [&] {
        inkview::device().trace().call("SetEventHandler", handler);
        inkview::device().loop().set_handler(handler);
    });
}

InkHandler GetEventHandler(void)
{
    return guarded("GetEventHandler", static_cast<InkHandler>(nullptr), [] {
        InkHandler handler = inkview::device().loop().active_handler();
        inkview::device().trace().call_result("GetEventHandler", handler);
        return handler;
    });
}

void SendEvent(InkHandler handler, int type, int par1, int par2)
{
    guarded("SendEvent", [&] {
        inkview::device().trace().call("SendEvent", handler, type, par1, par2);
        // The event goes to the handler named in the call, which need not be the one that
        // GetEventHandler returns.
        inkview::device().loop().send(handler, type, par1, par2);
    });
}

void CloseApp(void)
{
    guarded("CloseApp", [] {
        inkview::device().trace().call("CloseApp");
        inkview::device().loop().close();
    });
}

void Message(int icon, const char *title, const char *text, int timeout)
{
    guarded("Message", [&] {
        inkview::device().trace().call("Message", icon, title, text, timeout);
        // Returns only after the wait for a tap, hence the trace line first. Null title or text
        // counts as empty: title "Disk" with null text prints "Disk: " on standard error. An icon
        // outside 1 to 4 draws the box without a mark.
        inkview::show_message(icon, title, text, timeout);
    });
}

void ShowHourglass(void)
{
    guarded("ShowHourglass", [] {
        inkview::device().trace().call("ShowHourglass");
        // Doesn't wait, and keeps no copy of the 60 by 80 pixels it covers, so the program has to
        // redraw them itself.
        inkview::show_hourglass();
    });
}

} // extern "C"
