// The device's own pictures over the program's screen: the message box
// and the busy sign. They draw into the buffer outside the program's clip
// and refresh what they cover. Internal to inkview.
#pragma once

namespace inkview {

// Draws the framed box with the title and text, refreshes it, writes
// "title: text" on standard error and waits as the front-end does.
void show_message(int icon, const char *title, const char *text, int timeout);

// Draws the hourglass in the middle of the screen and refreshes it.
void show_hourglass();

} // namespace inkview
