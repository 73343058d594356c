#pragma once
// The console window object: shows and hides the program's own console window.

class Console_t {
public:
    virtual ~Console_t() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
};

class Console1 : public Console_t {
public:
    // Takes the console's owner; an own console is hidden at once.
    Console1();
    ~Console1() override;
    void show() override;
    void hide() override;
    // The console belongs to another process (a terminal); show, hide and the destructor leave it alone.
    bool foreign;
};

extern Console_t *console;

// ShowWindow of the console window with SW_SHOWNOACTIVATE, also for a foreign console (shut-down).
void console_show_noactivate();
