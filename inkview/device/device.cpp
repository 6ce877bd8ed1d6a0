// Building the device, which hands each of its parts what it needs: the
// trace how to tell an open font, the services their folders.
#include "device/device.h"

#include <cstdio>
#include <cstdlib>

#include "display/snapshot.h"
#include "frontends/headless.h"
#include "frontends/window.h"
#include "input/script.h"
#include "support/leak_checker.h"

namespace inkview {

namespace {

Device *current_device = nullptr;

// The exit with status 2 comes before std::atexit, so the handler is registered only for a device
// that was built. Run after a failure, it would enter this static again while it is still being
// initialised.
Device &program_device()
{
    // Never destroyed: handlers may still call in while the process exits,
    // and the final snapshot is written then.
    static Device *made = [] {
        keep_leak_checker_hooks();
        const Result<Settings> settings = settings_from_environment();
        Result<std::unique_ptr<Device>> built =
            settings ? Device::from_settings(*settings, Device::Ending::exit_process) : settings.failure();
        if (!built) {
            std::fprintf(stderr, "%s\n", built.reason().c_str());
            std::exit(2);
        }
        // A program that ends without CloseApp still leaves its snapshot.
        std::atexit([] { program_device().write_final_snapshot(); });
        return built->release();
    }();
    return *made;
}

} // namespace

Device::Device(const Settings &settings, std::unique_ptr<Display> display, std::unique_ptr<InputSource> input,
               trace::Trace trace, Ending ending)
    : settings_(settings), ending_(ending), trace_(std::move(trace)), screen_(settings.width, settings.height),
      display_(std::move(display)), input_(std::move(input)), fonts_(settings.font_dir), loop_(*this)
{
    services_.config_path = settings.config;
    services_.font_dir = settings.font_dir;
    // The callback keeps this, which stays valid because a Device can be neither copied nor moved.
    trace_.tell_open_fonts([this](const InkFont *font) { return fonts_.is_open(font); });
}

Device::~Device() = default;

Result<std::unique_ptr<Device>> Device::from_settings(const Settings &settings, Ending ending)
{
    // Checked first, so a bad font folder fails before the trace, the script or a window is
    // opened.
    if (Result<void> fonts = check_font_files(settings.font_dir); !fonts) return fonts.failure();
    trace::Trace trace;
    if (!settings.trace.empty()) {
        Result<trace::Trace> to_file = trace::Trace::to_file(settings.trace);
        if (!to_file) return to_file.failure();
        trace = std::move(*to_file);
    }
    std::unique_ptr<InputSource> input;
    if (!settings.events.empty()) {
        Result<std::vector<Input>> script = load_script(settings.events);
        if (!script) return script.failure();
        input = std::make_unique<ListedInput>(std::move(*script));
    }
    std::unique_ptr<Display> display;
    if (settings.window) {
        Result<Window> window = open_window(settings.width, settings.height);
        if (!window) return window.failure();
        display = std::move(window->display);
        // A script takes precedence: with both set, the window only shows the display and its own
        // input is dropped.
        if (!input) input = std::move(window->input);
    } else {
        display = std::make_unique<NoDisplay>();
    }
    if (!input) input = std::make_unique<ListedInput>();
    return std::make_unique<Device>(settings, std::move(display), std::move(input), std::move(trace), ending);
}

// The flag records the attempt, so a failed open is not repeated on each call. A font closed since
// then gives null from then on.
InkFont *Device::dialog_font()
{
    if (!dialog_font_tried_) {
        dialog_font_tried_ = true;
        dialog_font_ = fonts_.open_font("DejaVuSans", 20, 1);
    }
    return fonts_.is_open(dialog_font_) ? dialog_font_ : nullptr;
}

Box Device::update(long long x, long long y, long long w, long long h)
{
    // The box comes back cut to the screen: on one 600 wide, x = 590 and w = 20 give columns 590
    // to 599.
    const Box box = screen_.update(x, y, w, h);
    display_->present(screen_, box);
    return box;
}

bool Device::snapshot(const std::string &path)
{
    if (write_gray_png(path, screen_.display(), screen_.width(), screen_.height())) return true;
    std::fprintf(stderr, "inkview: cannot write the snapshot %s\n", path.c_str());
    return false;
}

bool Device::write_final_snapshot()
{
    if (final_snapshot_written_ || settings_.snapshot.empty()) return true;
    // Set before writing, so a failed attempt is not repeated when the exit handler calls in after
    // Loop::close(); that later call returns true.
    final_snapshot_written_ = true;
    return snapshot(settings_.snapshot);
}

void Device::end(int status)
{
    // Does not return, so status_ stays empty in the program's device. The exit handlers run from
    // here, the final snapshot's among them.
    if (ending_ == Ending::exit_process) std::exit(status);
    if (!status_) status_ = status;
}

Device &device() { return current_device ? *current_device : program_device(); }

// Scopes nest: each remembers the device it replaced, so they must end in reverse order of
// creation. The device has to outlive its scope.
CurrentDevice::CurrentDevice(Device &device) : previous_(current_device) { current_device = &device; }
CurrentDevice::~CurrentDevice() { current_device = previous_; }

} // namespace inkview
