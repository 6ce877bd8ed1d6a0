// bookinfo: shows the information page of the EPUB book named by its one
// argument. Loading happens before anything is drawn; a failure shows one
// message box and ends the program, which exits with status 0 either way.
#include "bookinfo.h"
#include "inkview.h"
#include "loading.h"

int main(int argc, char **argv)
{
    OpenScreen(); // first, so that even a wrong command line gets its message box
    const LoadResult result = load_book(argc, argv);
    if (!result) {
        Message(4, "Fatal error", result.reason().c_str(), 7000);
        return 0;
    }
    InkViewMain(page_event_handler);
    return 0;
}
