// The simulated device: one object that owns every part of it, the screen,
// the display back end, the input source, the trace, the event loop, the
// fonts and the services' records. The program's device is built once, on
// the first call into the library, from the settings in the environment;
// tests build devices of their own (a trace in memory, input from a list)
// and make one the device in use for a while. Internal to inkview.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "device/settings.h"
#include "display/display.h"
#include "display/screen.h"
#include "device/loop.h"
#include "input/input_source.h"
#include "services/config.h"
#include "text/fonts.h"
#include "text/layout.h"
#include "trace/trace.h"

namespace inkview {

class Device {
public:
    // How the device ends (CloseApp, the end of input): the program's
    // device ends the process with the status; a device in a test records
    // it, and the loop returns.
    enum class Ending { exit_process, record };

    Device(const Settings &settings, std::unique_ptr<Display> display, std::unique_ptr<InputSource> input,
           trace::Trace trace, Ending ending = Ending::record);
    // The device the settings describe: the script, the window, the trace
    // file. Fails, with the line the program says before it exits with
    // status 2, when any of them cannot be had.
    static Result<std::unique_ptr<Device>> from_settings(const Settings &settings, Ending ending);
    ~Device();
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    const Settings &settings() const { return settings_; }
    Screen &screen() { return screen_; }
    Display &display() { return *display_; }
    InputSource &input() { return *input_; }
    trace::Trace &trace() { return trace_; }
    Loop &loop() { return loop_; }
    FontLibrary &fonts() { return fonts_; }
    TextState &text() { return text_; }
    services::ServiceState &services() { return services_; }
    // The font of the message box, opened on first use.
    InkFont *dialog_font();

    // The one way to the display: copies the rectangle of the buffer (cut
    // to the screen) to the e-ink display and presents what changed.
    Box update(long long x, long long y, long long w, long long h);

    // Writes the display to path as PNG, saying on standard error when it
    // cannot.
    bool snapshot(const std::string &path);
    // Writes the display to the settings' snapshot file, once; true when
    // none is asked for.
    bool write_final_snapshot();

    // Ends the device with status (the first one given counts).
    void end(int status);
    bool ended() const { return status_.has_value(); }
    std::optional<int> status() const { return status_; }

private:
    Settings settings_;
    Ending ending_;
    trace::Trace trace_;
    Screen screen_;
    std::unique_ptr<Display> display_;
    std::unique_ptr<InputSource> input_;
    services::ServiceState services_;
    FontLibrary fonts_;
    TextState text_;
    InkFont *dialog_font_ = nullptr;
    bool dialog_font_tried_ = false;
    Loop loop_;
    bool final_snapshot_written_ = false;
    std::optional<int> status_;
};

// The device in use: the one made current by a test, else the program's,
// built on first use from settings_from_environment(). A setting that stops
// the program's device from starting is said on standard error and ends
// the process with status 2, before the program sees any event.
Device &device();

// Makes a device the one in use while the scope lasts.
class CurrentDevice {
public:
    explicit CurrentDevice(Device &device);
    ~CurrentDevice();
    CurrentDevice(const CurrentDevice &) = delete;
    CurrentDevice &operator=(const CurrentDevice &) = delete;

private:
    Device *previous_;
};

} // namespace inkview
