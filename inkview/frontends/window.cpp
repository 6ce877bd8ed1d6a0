// The window front-end: the display shown in an SDL2 window, refreshed
// whenever the program updates it. A mouse press, drag and release are the
// pointer events of a finger on the panel; keys give key codes. With an
// event script the window only shows, and the script is the input.
#include "frontends/window.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "frontends/frontend.h"
#include "input/script.h"

#ifdef INKVIEW_HAVE_WINDOW
#include <SDL.h>
#endif

namespace inkview {

#ifdef INKVIEW_HAVE_WINDOW

// Shows the screen's display in an SDL window and takes input from that window or from a script.
// The constructor opens the window, its renderer and a texture in that order and draws the first
// picture; later present() turns the grays into ARGB pixels and show() puts the texture on the
// window. next() steps through the script while pump() answers window events, or else waits for
// SDL events that translate() turns into inputs. Closing the window sets quit_, which makes next()
// return the end of input and hold_message() return early. A build without SDL compiles the two
// short functions at the end instead.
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
    // SDL gives character keys their unshifted ASCII code, so the A key yields 97 with or without
    // Shift. Arrows, modifiers and function keys have codes far above 126 and fall through to
    // false, which leaves code untouched. Escape (27) and Backspace (8) lie below 32 and so need
    // their own cases above.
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

// Ends the process with status 2, so the constructor can use each SDL object after its check
// without a further null test.
[[noreturn]] void window_failure(const char *what)
{
    std::fprintf(stderr, "inkview: cannot open the window: %s: %s\n", what, SDL_GetError());
    std::exit(2);
}

class WindowFrontend final : public Frontend {
public:
    WindowFrontend(const Screen &screen, const char *script_path)
    {
        if (script_path) {
            script_ = load_script(script_path);
            // Kept apart from script_ because a script may hold no inputs: such a run must end at
            // once, not start waiting for the mouse.
            scripted_ = true;
        }
        if (SDL_Init(SDL_INIT_VIDEO) != 0) window_failure("SDL_Init");
        window_.reset(SDL_CreateWindow("inkview", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, screen.width(),
                                       screen.height(), SDL_WINDOW_RESIZABLE));
        if (!window_) window_failure("SDL_CreateWindow");
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
        // When SDL's own choice of driver fails, the software renderer is tried before giving up.
        if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
        if (!renderer_) window_failure("SDL_CreateRenderer");
        // The picture keeps the screen's size in logical pixels however the window is resized: SDL
        // scales it to fit, and scales mouse positions back, so translate() can pass them on as
        // screen coordinates.
        SDL_RenderSetLogicalSize(renderer_.get(), screen.width(), screen.height());
        texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         screen.width(), screen.height()));
        if (!texture_) window_failure("SDL_CreateTexture");
        // Must come before present(), which fills no more pixels than this vector holds.
        pixels_.resize(static_cast<std::size_t>(screen.width()) * screen.height());
        present(screen, screen.bounds());
    }

    Input next() override
    {
        if (scripted_) {
            // Window events are handled before each scripted input, so a window closed meanwhile
            // ends the script here.
            pump();
            if (quit_ || at_ >= script_.size()) return {};
            return script_[at_++];
        }
        for (;;) {
            if (quit_) return {};
            SDL_Event event;
            if (SDL_WaitEvent(&event) == 0) return {};
            Input input;
            // A false result means the event gave no input; after a close the next turn of the
            // loop sees quit_ and returns the end.
            if (translate(event, input)) return input;
        }
    }

    void present(const Screen &screen, const Box &) override
    {
        const auto display = screen.display();
        // The multiplication copies the gray into red, green and blue below an opaque alpha: 0x80
        // becomes 0xFF808080.
        for (std::size_t i = 0; i < pixels_.size() && i < display.size(); ++i)
            pixels_[i] = 0xFF000000u | display[i] * 0x010101u;
        SDL_UpdateTexture(texture_.get(), nullptr, pixels_.data(), screen.width() * 4);
        show();
    }

    // A scripted run has no one to tap: the message returns at once, as
    // it does headless.
    void hold_message(int timeout) override
    {
        if (scripted_) return;
        const Uint32 start = SDL_GetTicks();
        for (;;) {
            // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to
            // 0x10 it gives 32 ms.
            const Uint32 elapsed = SDL_GetTicks() - start;
            if (timeout <= 0 || elapsed >= static_cast<Uint32>(timeout) || quit_) return;
            SDL_Event event;
            // Waits just for what is left, so other events do not prolong the message: with 1000
            // ms asked and 300 gone, 700 remain.
            if (SDL_WaitEventTimeout(&event, static_cast<int>(static_cast<Uint32>(timeout) - elapsed)) == 0) continue;
            if (event.type == SDL_QUIT) quit_ = true;
            if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT) return;
            if (event.type == SDL_WINDOWEVENT) show();
        }
    }

    bool shown_pixels(std::vector<std::uint8_t> &gray, int &width, int &height) override
    {
        if (SDL_GetRendererOutputSize(renderer_.get(), &width, &height) != 0) return false;
        std::vector<Uint32> argb(static_cast<std::size_t>(width) * height);
        // Draws the picture anew without presenting it, since the back buffer's content is
        // undefined after a present.
        SDL_SetRenderDrawColor(renderer_.get(), 0x80, 0x80, 0x80, 0xFF);
        SDL_RenderClear(renderer_.get());
        SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
        if (SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(), width * 4) != 0)
            return false;
        gray.resize(argb.size());
        // The three color channels of the display are equal, so the lowest byte, blue, is the
        // gray.
        for (std::size_t i = 0; i < argb.size(); ++i) gray[i] = static_cast<std::uint8_t>(argb[i] & 0xFF);
        return true;
    }

private:
    void show()
    {
        SDL_SetRenderDrawColor(renderer_.get(), 0x80, 0x80, 0x80, 0xFF);
        SDL_RenderClear(renderer_.get());
        SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
        SDL_RenderPresent(renderer_.get());
    }

    // Keeps the window alive while a script runs; a closed window ends it.
    void pump()
    {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) quit_ = true;
            if (event.type == SDL_WINDOWEVENT) show();
        }
    }

    bool translate(const SDL_Event &event, Input &input)
    {
        switch (event.type) {
        case SDL_QUIT: quit_ = true; return false;
        case SDL_WINDOWEVENT: show(); return false;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button != SDL_BUTTON_LEFT) return false;
            pressed_ = true;
            input = Input::event(EVT_POINTERDOWN, event.button.x, event.button.y);
            return true;
        case SDL_MOUSEMOTION:
            // Motion counts as a drag only between a left press and its release.
            if (!pressed_) return false;
            input = Input::event(EVT_POINTERMOVE, event.motion.x, event.motion.y);
            return true;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button != SDL_BUTTON_LEFT || !pressed_) return false;
            pressed_ = false;
            input = Input::event(EVT_POINTERUP, event.button.x, event.button.y);
            return true;
        case SDL_KEYDOWN: {
            int code = 0;
            if (!device_key_code(event.key.keysym.sym, code)) return false;
            input = Input::event(EVT_KEY, code, 0);
            return true;
        }
        default: return false;
        }
    }

    // Members are destroyed in reverse order, so the texture goes before its renderer and the
    // renderer before its window; keep this order.
    std::unique_ptr<SDL_Window, WindowDeleter> window_;
    std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;
    std::unique_ptr<SDL_Texture, TextureDeleter> texture_;
    std::vector<Uint32> pixels_;
    std::vector<Input> script_;
    std::size_t at_ = 0;
    bool scripted_ = false;
    bool pressed_ = false;
    bool quit_ = false;
};

} // namespace

std::unique_ptr<Frontend> make_window_frontend(const char *script_path)
{
    return std::make_unique<WindowFrontend>(screen(), script_path);
}

#else

bool device_key_code(int, int &) { return false; }

std::unique_ptr<Frontend> make_window_frontend(const char *)
{
    // Asking for a window in such a build stops the program rather than falling back to headless.
    std::fprintf(stderr, "inkview: this build has no window front-end (BOOKINFO_WINDOW=OFF)\n");
    std::exit(2);
}

#endif

} // namespace inkview
