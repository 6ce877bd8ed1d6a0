// The choice of front-end, made in this one place, and the headless one:
// the display lives only in memory and input is the event script, if any.
#include "frontends/frontend.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/leak_checker.h"
#include "input/script.h"
#include "display/snapshot.h"

namespace inkview {

namespace {

class HeadlessFrontend final : public Frontend {
public:
    explicit HeadlessFrontend(std::vector<Input> inputs) : inputs_(std::move(inputs)) {}
    Input next() override { return at_ < inputs_.size() ? inputs_[at_++] : Input{}; }

private:
    std::vector<Input> inputs_;
    std::size_t at_ = 0;
};

void final_snapshot_at_exit() { write_final_snapshot(); }

} // namespace

std::unique_ptr<Frontend> make_headless_frontend(const char *script_path)
{
    return std::make_unique<HeadlessFrontend>(script_path ? load_script(script_path) : std::vector<Input>{});
}

Frontend &frontend()
{
    // Never destroyed: it may still be presenting while the process exits.
    static Frontend *chosen = [] {
        keep_leak_checker_hooks();
        screen(); // the size is known before a window opens
        const char *script = std::getenv("INKVIEW_EVENTS");
        if (script && !*script) script = nullptr;
        const char *window = std::getenv("INKVIEW_WINDOW");
        const bool windowed = window && std::strcmp(window, "1") == 0;
        Frontend *made = (windowed ? make_window_frontend(script) : make_headless_frontend(script)).release();
        // A program that ends without CloseApp still leaves its snapshot.
        std::atexit(final_snapshot_at_exit);
        return made;
    }();
    return *chosen;
}

} // namespace inkview
