#pragma once
// dump_windows: the geometry of every desktop window written into the log (the F7 diagnostic).
// The window layer sits above this library, so it hands over its window list through WindowListing.
#include <string>
#include <vector>

struct ListedRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct WindowListing {
    // Every descendant of a window at any depth (nullptr: of the desktop), in enumeration order.
    std::vector<void *> (*descendants)(void *window) = nullptr;
    void *(*parent)(void *window) = nullptr;
    std::u16string (*text)(void *window) = nullptr;
    std::u16string (*class_name)(void *window) = nullptr;
    std::u16string (*real_class)(void *window) = nullptr;
    // Window and client rectangles in screen coordinates; false when the window is gone.
    bool (*rects)(void *window, ListedRect *window_rect, ListedRect *client_rect) = nullptr;
};
extern WindowListing window_listing;

void dump_windows();
