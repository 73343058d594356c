#include "core/console.h"

Console_t *console = nullptr;

// Here the console is always the terminal's: the program never owns a console window of its own.
Console1::Console1() : foreign(true) {
    if (!foreign)
        hide();
}

Console1::~Console1() {
    if (!foreign)
        show();
}

void Console1::show() {
    if (foreign)
        return;
}

void Console1::hide() {
    if (foreign)
        return;
}

void console_show_noactivate() {}
