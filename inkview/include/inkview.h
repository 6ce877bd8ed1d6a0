/*
 * inkview: the device UI library as the book information program sees it.
 *
 * This is our host implementation of the device's services: a software
 * screen buffer and e-ink display, FreeType text, the event loop with
 * scripted or windowed input, message boxes, the device configuration,
 * book covers, file-type associations and the launching of readers.
 * Programs include this header only; nothing in it tells them that they
 * run on a PC.
 *
 * Coordinates are pixels from the top left corner; colours are 24-bit RGB
 * (0x000000 black, 0xFFFFFF white). Event types and key codes are plain
 * numbers (see the enums below).
 */
#ifndef INKVIEW_H
#define INKVIEW_H

#include <stdint.h>

/* The device's bitmap record, shared with graydecoders.h. */
#include "ibitmap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Event types. */
enum {
    EVT_INIT = 21,      /* first event */
    EVT_EXIT = 22,      /* the program is ending */
    EVT_SHOW = 23,      /* draw everything */
    EVT_KEY = 25,       /* par1 = key code */
    EVT_POINTERUP = 29, /* par1 = x, par2 = y */
    EVT_POINTERDOWN = 30,
    EVT_POINTERMOVE = 31
};

/* Key codes that have roles on the device. */
enum {
    KEY_OK = 10,
    KEY_UP = 17,
    KEY_DOWN = 18,
    KEY_LEFT = 19,
    KEY_RIGHT = 20,
    KEY_MENU = 23,
    KEY_PREV = 24,
    KEY_NEXT = 25
};

/* An event handler: (type, par1, par2), returns 0. */
typedef int (*InkHandler)(int type, int par1, int par2);

/* The screen record; its first two 32-bit integers are width and height. */
typedef struct InkCanvas {
    int width;
    int height;
    int scanline;        /* bytes a row */
    int depth;           /* 8: one gray byte a pixel */
    unsigned char *addr; /* the screen buffer, not the display */
} InkCanvas;

typedef struct InkFont InkFont;     /* an open font at one size */
typedef struct InkConfig InkConfig; /* a configuration file */

/* A file type; the fourth field lists the registered applications. */
typedef struct InkFileType {
    const char *extension;   /* "epub" */
    const char *description; /* what kind of file it is */
    const char *icon;        /* icon name, may be "" */
    const char *programs;    /* "Reader,Other Reader", may be "" */
} InkFileType;

/* Loop and handlers. */
void OpenScreen(void);
void InkViewMain(InkHandler handler);
void SetEventHandler(InkHandler handler);
InkHandler GetEventHandler(void);
void SendEvent(InkHandler handler, int type, int par1, int par2);
void CloseApp(void);

/* Modal message box; returns after the timeout (milliseconds) or a tap. */
void Message(int icon, const char *title, const char *text, int timeout);

InkCanvas *GetCanvas(void);

/* Fonts and text (UTF-8). Text flags: 1 left, 2 centred, 4 right,
 * 8 running text (justified, the last line of a paragraph left). */
InkFont *OpenFont(const char *name, int size, int antialias);
void SetFont(InkFont *font, int colour);
void CloseFont(InkFont *font);
int StringWidth(const char *text);
int TextRectHeight(int width, const char *text, int flags);
void DrawTextRect(int x, int y, int w, int h, const char *text, int flags);

/* Drawing into the screen buffer, clipped. */
void ClearScreen(void);
void SetClip(int x, int y, int w, int h);
void FillArea(int x, int y, int w, int h, int colour);
void DrawRect(int x, int y, int w, int h, int colour);
void DrawLine(int x1, int y1, int x2, int y2, int colour);
void InvertArea(int x, int y, int w, int h);
void DitherArea(int x, int y, int w, int h, int levels, int method);
void DrawBitmap(int x, int y, const ibitmap *bitmap);
/* flags: 4 mirrors left to right, 8 top to bottom */
void StretchBitmap(int x, int y, int w, int h, const ibitmap *bitmap, int flags);

/* Refresh: the buffer reaches the display only through these. */
void PartialUpdate(int x, int y, int w, int h);
void FullUpdate(void);

/* Settings. */
InkConfig *GetGlobalConfig(void);
const char *ReadString(InkConfig *config, const char *key, const char *deflt);

/* Books. */
ibitmap *GetBookCover(const char *path, int width, int height);
const InkFileType *FileType(const char *path);
void SetFileHandler(const char *path, const char *name);
void OpenBook(const char *path, const char *param, int flags);
void ShowHourglass(void);

#ifdef __cplusplus
}
#endif

#endif
