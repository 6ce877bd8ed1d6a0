// The window back end: the display shown in an SDL2 window, refreshed
// whenever the device presents it. A mouse press, drag and release are the
// pointer events of a finger on the panel; keys give key codes. The display
// and the input share the one window; a scripted window uses the display
// alone, with the script as input.
#include "frontends/window/sdl_window.h"

#include <algorithm>
#include <exception>
#include <type_traits>

#include <SDL.h>

#include "inkview.h"

namespace inkview::window {

// Maps by a table first and by character range second; code is written only when the result is
// true, so a caller must not read it after false.
bool device_key_code(int sdl_key, int &code)
{
    switch (sdl_key) {
    case SDLK_UP: code = KEY_UP; return true;
    case SDLK_DOWN: code = KEY_DOWN; return true;
    case SDLK_LEFT: code = KEY_LEFT; return true;
    case SDLK_RIGHT: code = KEY_RIGHT; return true;
    case SDLK_PAGEUP: code = KEY_PREV; return true;
    case SDLK_PAGEDOWN: code = KEY_NEXT; return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: code = KEY_OK; return true;
    case SDLK_MENU:
    case SDLK_F1: code = KEY_MENU; return true;
    case SDLK_ESCAPE: code = 27; return true;
    case SDLK_BACKSPACE: code = 8; return true;
    default: break;
    }
    // SDL gives printable ASCII keys their own character as key code, so the A key yields 97
    // unchanged. Escape (27) and Backspace (8) lie below this range and need their own cases
    // above; arrow and page key codes lie far above it.
    if (sdl_key >= 32 && sdl_key <= 126) {
        code = sdl_key;
        return true;
    }
    return false;
}

namespace {

struct WindowDeleter {
    void operator()(SDL_Window *window) const { SDL_DestroyWindow(window); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer *renderer) const { SDL_DestroyRenderer(renderer); }
};
struct TextureDeleter {
    void operator()(SDL_Texture *texture) const { SDL_DestroyTexture(texture); }
};

// The window itself, shared by its display and its input.
class SdlWindow {
public:
    // Builds window, renderer and texture in that order, since each is made from the one before.
    // The size, the pixel copy and the first picture follow only once all three exist.
    bool open(int width, int height, std::string &error)
    {
        const auto failed = [&](const char *what) {
            error = std::string(what) + ": " + SDL_GetError();
            return false;
        };
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return failed("SDL_Init");
        window_.reset(SDL_CreateWindow("inkview", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                       SDL_WINDOW_RESIZABLE));
        if (!window_) return failed("SDL_CreateWindow");
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
        // Falls back to SDL's software renderer when no default one can be made, as on a machine
        // without usable graphics acceleration.
        if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
        if (!renderer_) return failed("SDL_CreateRenderer");
        // Drawing stays in display pixels whatever size the window is dragged to: SDL scales the
        // picture, keeps its proportions, and converts mouse positions back. In a 600x800 display
        // shown at 1200x1600, a click at 300,400 arrives as 150,200.
        SDL_RenderSetLogicalSize(renderer_.get(), width, height);
        texture_.reset(
            SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height));
        if (!texture_) return failed("SDL_CreateTexture");
        width_ = width;
        height_ = height;
        // Starts as opaque white, so the window has a defined picture before the first present.
        pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFFFFFFFFu);
        upload({0, 0, width, height});
        return true;
    }

    // Only the box, where the display changed, is converted and uploaded.
    void draw(std::span<const std::uint8_t> display, const Box &changed)
    {
        // The box is cut to the display because it indexes both pixel arrays below.
        const Box box{std::max(changed.x0, 0), std::max(changed.y0, 0), std::min(changed.x1, width_),
                      std::min(changed.y1, height_)};
        if (box.empty() || display.size() < pixels_.size()) return;
        for (int y = box.y0; y < box.y1; ++y)
            for (int x = box.x0; x < box.x1; ++x) {
                const std::size_t i =
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
                // Multiplying by 0x010101 copies the gray into red, green and blue, and the top
                // byte makes it opaque: 0x80 becomes 0xFF808080.
                pixels_[i] = 0xFF000000u | display[i] * 0x010101u;
            }
        upload(box);
    }

    // Repaints the whole window from the texture, which keeps the last upload, so it can run at
    // any time after a successful open without new pixels.
    void show()
    {
        // Middle gray fills the bars left beside the picture when the window's proportions differ
        // from the display's.
        SDL_SetRenderDrawColor(renderer_.get(), 0x80, 0x80, 0x80, 0xFF);
        SDL_RenderClear(renderer_.get());
        SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
        SDL_RenderPresent(renderer_.get());
    }

    // Redraws after the window was uncovered or resized, taking only the
    // window's own events so that the input's stay queued.
    void keep_shown()
    {
        // SDL_PeepEvents only looks at what is already queued, so pending system events must be
        // gathered first.
        SDL_PumpEvents();
        SDL_Event event;
        bool exposed = false;
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) > 0) exposed = true;
        if (exposed) show();
    }

    // The size returned is the renderer's output in real pixels, which differs from the display's
    // once the window is resized.
    bool read_back(std::vector<std::uint8_t> &gray, int &width, int &height)
    {
        if (SDL_GetRendererOutputSize(renderer_.get(), &width, &height) != 0) return false;
        std::vector<Uint32> argb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        // The picture is drawn again and read before any present, because SDL leaves the back
        // buffer undefined after presenting.
        SDL_SetRenderDrawColor(renderer_.get(), 0x80, 0x80, 0x80, 0xFF);
        SDL_RenderClear(renderer_.get());
        SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
        if (SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(), width * 4) != 0)
            return false;
        gray.resize(argb.size());
        // The low byte is blue; for a gray pixel all three colour channels are equal, so one is
        // enough.
        for (std::size_t i = 0; i < argb.size(); ++i) gray[i] = static_cast<std::uint8_t>(argb[i] & 0xFF);
        return true;
    }

private:
    void upload(const Box &box)
    {
        const SDL_Rect rect{box.x0, box.y0, box.width(), box.height()};
        // Points at the box's top left pixel inside the full image: with width 600 and a box
        // starting at 10,2 that is element 1210. The pitch passed below is therefore a full
        // display row, not the box's width.
        const Uint32 *first =
            pixels_.data() + static_cast<std::size_t>(box.y0) * static_cast<std::size_t>(width_) + box.x0;
        SDL_UpdateTexture(texture_.get(), &rect, first, width_ * 4);
        show();
    }

    // Members are destroyed in reverse order, so the texture goes before its renderer and the
    // renderer before its window. Keep this declaration order.
    std::unique_ptr<SDL_Window, WindowDeleter> window_;
    std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;
    std::unique_ptr<SDL_Texture, TextureDeleter> texture_;
    std::vector<Uint32> pixels_;
    int width_ = 0, height_ = 0;
};

class WindowDisplay final : public Display {
public:
    explicit WindowDisplay(std::shared_ptr<SdlWindow> window) : window_(std::move(window)) {}

    void present(const Screen &screen, const Box &box) override
    {
        window_->draw(screen.display(), box);
        // With a scripted window nobody reads SDL events through WindowInput, so this is where
        // exposure and resizing get their redraw.
        window_->keep_shown();
    }

    SdlWindow &window() { return *window_; }

private:
    // Shared with WindowInput: the SDL window closes when the last of the two owners is gone.
    std::shared_ptr<SdlWindow> window_;
};

class WindowInput final : public InputSource {
public:
    explicit WindowInput(std::shared_ptr<SdlWindow> window) : window_(std::move(window)) {}

    Input next() override
    {
        for (;;) {
            // Once set, quit_ stays set, so each later call gives the end of input at once instead
            // of waiting for events. The default Input is of kind end.
            if (quit_) return {};
            SDL_Event event;
            if (SDL_WaitEvent(&event) == 0) return {};
            Input input;
            if (translate(event, input)) return input;
        }
    }

    // Events other than a left release, a quit or a window event are taken from the queue and
    // dropped, so keys typed during a message reach no handler. A timeout of zero or less returns
    // at once.
    void wait_for_tap(int timeout) override
    {
        const Uint32 start = SDL_GetTicks();
        for (;;) {
            // Unsigned subtraction stays right when the tick counter wraps. The wait is recomputed
            // after each event: with a timeout of 3000, an event at 1200 leaves 1800.
            const Uint32 elapsed = SDL_GetTicks() - start;
            if (timeout <= 0 || elapsed >= static_cast<Uint32>(timeout) || quit_) return;
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, static_cast<int>(static_cast<Uint32>(timeout) - elapsed)) == 0) continue;
            // Only noted here; the check at the top of the loop ends the wait, and the following
            // next() reports the end of input.
            if (event.type == SDL_QUIT) quit_ = true;
            if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT) {
                pressed_ = false; // the press, if any, ended here: later motion is no drag
                return;
            }
            if (event.type == SDL_WINDOWEVENT) window_->show();
        }
    }

private:
    // True means input holds an event to deliver; false means the SDL event was handled here or
    // ignored, and next() goes on waiting.
    bool translate(const SDL_Event &event, Input &input)
    {
        switch (event.type) {
        case SDL_QUIT: quit_ = true; return false;
        case SDL_WINDOWEVENT: window_->show(); return false;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button != SDL_BUTTON_LEFT) return false;
            pressed_ = true;
            input = Input::event(EVT_POINTERDOWN, event.button.x, event.button.y);
            return true;
        case SDL_MOUSEMOTION:
            // A finger gives no position without touching, so motion counts only between press and
            // release.
            if (!pressed_) return false;
            input = Input::event(EVT_POINTERMOVE, event.motion.x, event.motion.y);
            return true;
        case SDL_MOUSEBUTTONUP:
            // A release whose press was already ended by wait_for_tap, or never seen, gives no
            // event, so pointer-up always follows a delivered pointer-down.
            if (event.button.button != SDL_BUTTON_LEFT || !pressed_) return false;
            pressed_ = false;
            input = Input::event(EVT_POINTERUP, event.button.x, event.button.y);
            return true;
        // SDL repeats this event while a key is held, and each repeat becomes another EVT_KEY.
        case SDL_KEYDOWN: {
            int code = 0;
            if (!device_key_code(event.key.keysym.sym, code)) return false;
            input = Input::event(EVT_KEY, code, 0);
            return true;
        }
        default: return false;
        }
    }

    std::shared_ptr<SdlWindow> window_;
    bool pressed_ = false;
    bool quit_ = false;
};

} // namespace

// On failure window is left untouched and whatever was already created is released with shared.
bool open(int width, int height, Window &window, std::string &error)
{
    auto shared = std::make_shared<SdlWindow>();
    if (!shared->open(width, height, error)) return false;
    window.display = std::make_unique<WindowDisplay>(shared);
    window.input = std::make_unique<WindowInput>(shared);
    return true;
}

bool shown_pixels(Display &display, std::vector<std::uint8_t> &gray, int &width, int &height)
{
    // Any other kind of Display gives a null pointer here, hence false.
    auto *shown = dynamic_cast<WindowDisplay *>(&display);
    return shown && shown->window().read_back(gray, width, height);
}

} // namespace inkview::window

// The entry point that the library looks up by name after loading the
// module: C linkage, so that the name is the plain one.
extern "C" bool inkview_open_window(int width, int height, inkview::Window &window, std::string &error) noexcept
{
    // The function is noexcept, so an exception leaving it would end the process; a failed
    // allocation, for example, becomes an error text instead.
    try {
        return inkview::window::open(width, height, window, error);
    } catch (const std::exception &failure) {
        error = failure.what();
        return false;
    }
}

// The loader casts the address found by name to OpenWindow without any check, so a changed
// signature must fail here, at compile time.
static_assert(std::is_same_v<decltype(inkview_open_window), inkview::OpenWindow>,
              "the entry point has the type the library calls it through");
