/* Times a key to the first change on screen, as an outside observer sees it.
 *
 *   screen_change [--timeout SECONDS] [--rect X,Y,WIDTH,HEIGHT] KEYSYM [MODIFIER_KEYSYM...]
 *
 * Reads a few rows of the root window across the lower part of the screen
 * (where the shelf comes up), or the rectangle given, sends the key with its
 * modifiers through XTEST, then reads the same pixels again and again until
 * they differ, and prints the milliseconds from the key to that read ("nan"
 * after the timeout). A read is one round trip to the server (a fraction of
 * a millisecond for rows, about one for a card), so the figure is the first
 * frame the server shows, to within that. Built by bench/whole_program.py:
 * cc -O2 screen_change.c -lX11 -lXtst
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

enum { ROWS = 4 };

struct area {
    int x, y, width, height;
};

/* The area's pixels into `into` (at least width * height * 4 bytes). */
static int read_area(Display* display, Window root, struct area a, char* into)
{
    XImage* image = XGetImage(display, root, a.x, a.y, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    for (int row = 0; row < a.height; ++row)
        memcpy(into + (size_t)row * a.width * 4, image->data + (size_t)row * image->bytes_per_line, (size_t)a.width * 4);
    XDestroyImage(image);
    return 1;
}

int main(int argc, char** argv)
{
    double timeout_ms = 5000.0;
    struct area rect = { 0, 0, 0, 0 };
    int first = 1;
    for (;;) {
        if (argc > first + 1 && strcmp(argv[first], "--timeout") == 0) {
            timeout_ms = atof(argv[first + 1]) * 1000.0;
            first += 2;
        } else if (argc > first + 1 && strcmp(argv[first], "--rect") == 0) {
            if (sscanf(argv[first + 1], "%d,%d,%d,%d", &rect.x, &rect.y, &rect.width, &rect.height) != 4)
                return 2;
            first += 2;
        } else {
            break;
        }
    }
    if (argc <= first) {
        fprintf(stderr, "usage: screen_change [--timeout SECONDS] [--rect X,Y,WIDTH,HEIGHT] KEYSYM [MODIFIER_KEYSYM...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "screen_change: no display\n");
        return 2;
    }
    int event, error, major, minor;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        fprintf(stderr, "screen_change: no XTEST\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    struct area areas[ROWS];
    int area_count = 0;
    if (rect.width > 0 && rect.height > 0) {
        if (rect.x < 0)
            rect.width += rect.x, rect.x = 0;
        if (rect.y < 0)
            rect.height += rect.y, rect.y = 0;
        if (rect.x + rect.width > width)
            rect.width = width - rect.x;
        if (rect.y + rect.height > height)
            rect.height = height - rect.y;
        if (rect.width <= 0 || rect.height <= 0)
            return 2;
        areas[area_count++] = rect;
    } else {
        const int ys[ROWS] = { height * 5 / 8, height * 3 / 4, height * 7 / 8, height - 8 };
        for (int i = 0; i < ROWS; ++i)
            areas[area_count++] = (struct area) { 0, ys[i], width, 1 };
    }
    size_t sizes[ROWS];
    char* before[ROWS];
    size_t largest = 0;
    for (int i = 0; i < area_count; ++i) {
        sizes[i] = (size_t)areas[i].width * areas[i].height * 4;
        before[i] = malloc(sizes[i]);
        if (sizes[i] > largest)
            largest = sizes[i];
        if (!read_area(display, root, areas[i], before[i]))
            return 2;
    }
    char* after = malloc(largest);
    KeyCode codes[16];
    int count = 0;
    /* The modifiers first, the key last. */
    for (int i = argc - 1; i >= first && count < 16; --i) {
        const KeySym symbol = XStringToKeysym(argv[i]);
        if (symbol == NoSymbol || !(codes[count] = XKeysymToKeycode(display, symbol))) {
            fprintf(stderr, "screen_change: no key for %s\n", argv[i]);
            return 2;
        }
        ++count;
    }
    const double sent = now_ms();
    for (int i = 0; i < count; ++i)
        XTestFakeKeyEvent(display, codes[i], True, CurrentTime);
    for (int i = count - 1; i >= 0; --i)
        XTestFakeKeyEvent(display, codes[i], False, CurrentTime);
    XSync(display, False);
    while (now_ms() - sent < timeout_ms) {
        for (int i = 0; i < area_count; ++i) {
            if (!read_area(display, root, areas[i], after))
                return 2;
            if (memcmp(after, before[i], sizes[i]) != 0) {
                printf("%.1f\n", now_ms() - sent);
                return 0;
            }
        }
    }
    printf("nan\n");
    return 1;
}
