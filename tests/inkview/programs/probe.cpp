// A small device program for the library's tests, run as a child process:
// argv[1] picks what it does. Its handlers print the events they get on
// standard output, one line each, so that tests see the delivery order.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "inkview.h"

namespace {

const char *mode = "";
const char *book = nullptr;
InkFont *font = nullptr;

void print_event(const char *who, int type, int par1, int par2)
{
    std::printf("%s %d %d %d\n", who, type, par1, par2);
    std::fflush(stdout);
}

// Every drawing operation once, at fixed places, for the reference snapshot.
void draw_picture()
{
    static const unsigned char ramp_pixels[8 + 4 * 2] = {8, 0, 2, 0, 2, 0, 2, 0, 0x1B, 0xFF, 0xFF, 0x00};
    const ibitmap *ramp = reinterpret_cast<const ibitmap *>(ramp_pixels);
    ClearScreen();
    FillArea(10, 10, 100, 40, 0x000000);
    FillArea(120, 10, 100, 40, 0x808080);
    DrawRect(230, 10, 100, 40, 0x000000);
    DrawLine(340, 10, 440, 50, 0x000000);
    DrawLine(440, 10, 340, 50, 0x404040);
    FillArea(450, 10, 70, 20, 0x606060);
    FillArea(450, 30, 70, 20, 0xA0A0A0);
    FillArea(520, 10, 70, 40, 0xC0C0C0);
    DitherArea(450, 10, 70, 40, 2, 0);
    DitherArea(520, 10, 70, 40, 2, 2);
    StretchBitmap(10, 60, 160, 40, ramp, 0);
    StretchBitmap(180, 60, 160, 40, ramp, 4);
    StretchBitmap(350, 60, 160, 40, ramp, 8);
    InvertArea(10, 80, 500, 10);
    font = OpenFont("LiberationSerif", 24, 1);
    SetFont(font, 0x000000);
    DrawTextRect(10, 110, 280, 200, "Left aligned text that wraps over lines.", 1);
    DrawTextRect(310, 110, 280, 200, "Centred text\nwith a break.", 2);
    DrawTextRect(10, 320, 280, 200, "Right aligned text that wraps.", 4);
    DrawTextRect(310, 320, 280, 300, "Running text is justified on every line but the last of its paragraph.", 8);
    InkFont *script_font = OpenFont("Menuetscript", 44, 1);
    SetFont(script_font, 0x000000);
    DrawTextRect(10, 520, 580, 80, "Élan vital", 2);
    InkFont *sans = OpenFont("DroidSans", 24, 1);
    SetFont(sans, 0x000000);
    DrawTextRect(10, 610, 580, 40, "DroidSans: Reader, 读者", 2);
    SetClip(10, 660, 100, 30);
    FillArea(0, 650, 600, 60, 0x000000);
    SetClip(0, 0, 600, 800);
    FullUpdate();
    FillArea(0, 700, 600, 100, 0x000000); // drawn, never refreshed: not seen
    CloseFont(script_font);
    CloseFont(sans);
}

// What the process maps once the device runs and, given a book, once it
// has read the book's cover: how many mappings are SDL's, and which
// shared objects of the SVG renderer's and the window's stacks it maps.
// (GLib is not among them: HarfBuzz links it.)
void print_window_libraries(const char *book_path)
{
    if (book_path) {
        ibitmap *cover = GetBookCover(book_path, 120, 160);
        std::printf("cover: %dx%d\n", cover ? cover->width : 0, cover ? cover->height : 0);
        std::free(cover);
    }
    std::ifstream maps("/proc/self/maps");
    int sdl = 0;
    std::set<std::string> stacks;
    for (std::string line; std::getline(maps, line);) {
        sdl += line.find("libSDL2") != std::string::npos;
        const std::size_t slash = line.rfind('/');
        if (slash == std::string::npos) continue; // anonymous, the heap, the stack
        const std::string name = line.substr(slash + 1);
        for (const char *part : {"librsvg", "libcairo", "libpango", "libgobject", "libgio", "libgdk_pixbuf", "libX11",
                                 "libxcb", "libSDL2", "libwayland"})
            if (name.rfind(part, 0) == 0) stacks.insert(name);
    }
    std::printf("SDL mappings: %d\n", sdl);
    std::printf("stacks mapped:");
    for (const std::string &name : stacks) std::printf(" %s", name.c_str());
    std::printf("\n");
    std::fflush(stdout);
}

// Not exported: the trace can only number it.
int hidden_handler(int type, int par1, int par2)
{
    print_event("hidden", type, par1, par2);
    return 0;
}

} // namespace

// Exported: the trace names them.
extern "C" int other_handler(int type, int par1, int par2)
{
    print_event("other", type, par1, par2);
    if (type == EVT_KEY && par1 == 102) CloseApp();
    return 0;
}

extern "C" int probe_handler(int type, int par1, int par2)
{
    print_event("probe", type, par1, par2);
    if (type == EVT_INIT) GetCanvas();
    if (type == EVT_INIT && std::strcmp(mode, "picture") == 0) draw_picture();
    if (type == EVT_INIT && std::strcmp(mode, "libraries") == 0) print_window_libraries(book);
    if (type == EVT_KEY && par1 == 100) {
        SendEvent(GetEventHandler(), 200, 1, 0);
        SendEvent(GetEventHandler(), 200, 2, 0);
    }
    if (type == 200 && par1 == 1) SendEvent(GetEventHandler(), 201, 0, 0);
    if (type == EVT_KEY && par1 == 101) SetEventHandler(other_handler);
    if (type == EVT_KEY && par1 == 102) CloseApp();
    if (type == EVT_KEY && par1 == 103) Message(4, "Fatal error", "Something \"went\" wrong", 7000);
    if (type == EVT_EXIT && font) CloseFont(font);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc > 1) mode = argv[1];
    if (argc > 2) book = argv[2];
    OpenScreen();
    if (std::strcmp(mode, "hidden") == 0) {
        InkViewMain(hidden_handler);
    }
    if (std::strcmp(mode, "return") == 0) {
        FillArea(0, 0, 10, 10, 0);
        FullUpdate();
        return 0; // ends without CloseApp: the snapshot is still written
    }
    InkViewMain(probe_handler);
    return 3; // never reached: the loop ends the process
}
