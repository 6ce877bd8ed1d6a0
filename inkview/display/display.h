// Where the e-ink display is shown. The device calls present() after every
// refresh with the part of the display that changed; a headless device
// shows it nowhere, a window shows it on the host's screen. Internal to
// inkview.
#pragma once

#include "display/screen.h"

namespace inkview {

class Display {
public:
    virtual ~Display() = default;
    // The display (screen.display()) changed inside box.
    virtual void present(const Screen &screen, const Box &box) = 0;
};

} // namespace inkview
