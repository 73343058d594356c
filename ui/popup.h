#pragma once
// The hint popup that follows the mouse: what it shows (a type, a driver-list item, a language-string
// index), its size, its fonts and its window; where the window goes, when it shows and when it hides.
// Painting the types and creating the window are the popup window's and the painters' business.
#include <cstdint>

#include "winsys/winapi.h"

class Canvas;
class wFont;

enum PopupType : int {
    POPUP_HIDDEN = 0,
    POPUP_HINT = 1,
    POPUP_SYSINFO = 2,
    POPUP_COMPARE = 3,
    POPUP_HWIDS = 4,
    POPUP_UPDATER = 6,
};

// What the popup asks of the main window.
class PopupHost {
public:
    virtual ~PopupHost() = default;
    virtual HWND mainWindow() = 0;
    // Ctrl held, or the extended-hint flag (Space or Shift held): hints show without the delay.
    virtual bool ctrlDown() = 0;
    virtual bool extendedHint() = 0;
    // A keyboard panel is active (Tab focus mode): no popups show.
    virtual bool kbpanelActive() = 0;
};

class Popup {
public:
    // host: the main window it shows for; it outlives the popup.
    explicit Popup(PopupHost &host);
    ~Popup();
    Popup(const Popup &) = delete;
    Popup &operator=(const Popup &) = delete;

    // Asks for a popup of a type for an item or a language string at (x, y), client coordinates
    // of hwnd (the main window or the list window).
    void show(int64_t item, int index, int type, int x, int y, HWND hwnd);
    // Sets the size; a new size nudges the cursor so that the hover logic shows the popup again.
    void resize(int w, int h);
    // Shows the popup for its current type now (only while the main window is in front and no
    // keyboard panel is active).
    void refresh();
    void hide();
    void mirror();
    void setTransparency();
    // The screen position of the window's client origin.
    void getPosition(int *x, int *y);
    // Creates the popup window ("classCRVPopup") owned by the main window and keeps its handle.
    void createWindow(HWND owner);
    // Mouse wheel over the popup: 0xFFFF scrolls back to the start, otherwise the offset moves by
    // delta / -5 and never past the start.
    void scroll(int delta);

    Canvas *canvasPopup = nullptr; // made and owned by the popup window
    int type = POPUP_HIDDEN;
    int width = 1, height = 1;
    int scrolloffset = 0; // 0 or negative
    HWND hPopup = nullptr;
    wFont *fontNormal = nullptr; // owned
    wFont *fontBold = nullptr;   // owned
    int64_t item = 0;
    int index = 0;

private:
    PopupHost &host_;
};

// The process-wide popup; made with the GUI, null before.
extern Popup *g_popup;
