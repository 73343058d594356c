#pragma once
// The actions behind the buttons and checkboxes of the main window's side panel. A command keeps no
// state of its own (except a filter's number): what it shows or changes lives in the settings, the
// driver list and the loader.

class WidgetLinks;

class Command {
public:
    virtual ~Command() = default;
    // Checkboxes pass their new checked state, buttons 0.
    virtual void execute(int state) { (void)state; }
    // A right click at a main-window point.
    virtual void rightClick(int x, int y) { (void)x, (void)y; }
    // Writes the state the checkbox shall show; writing nothing keeps the widget's own flag.
    virtual void getChecked(unsigned char *checked) { (void)checked; }
    // The bit a checked checkbox adds to the filter mask.
    virtual int getFilterBit() { return 0; }
    // The action id a click visitor finds the widget by without a point.
    virtual int getId() { return -1; }
};

class RefreshCommand : public Command {
public:
    void execute(int state) override;
};

class DrvOptionsCommand : public Command {
public:
    explicit DrvOptionsCommand(WidgetLinks &links) : links_(links) {}
    void execute(int state) override;

private:
    WidgetLinks &links_;
};

class DrvDirCommand : public Command {
public:
    void execute(int state) override;
};

class SnapshotCommand : public Command {
public:
    void execute(int state) override;
};

class InstallCommand : public Command {
public:
    void execute(int state) override;
};

class ExtractCommand : public Command {
public:
    void execute(int state) override;
};

class SelectAllCommand : public Command {
public:
    void execute(int state) override;
};

class SelectNoneCommand : public Command {
public:
    void execute(int state) override;
};

class FiltersCommand : public Command {
public:
    explicit FiltersCommand(int n) : filter_(n) {}
    // The click visitor's destructor applies the mask of all filter checkboxes at once.
    void execute(int state) override { (void)state; }
    void getChecked(unsigned char *checked) override;
    int getFilterBit() override { return 1 << filter_; }
    int getId() override { return filter_; }

private:
    int filter_;
};

class ExpertmodeCheckboxCommand : public Command {
public:
    void execute(int state) override;
    void getChecked(unsigned char *checked) override;
    int getId() override { return 16; }
};

class RestPointCheckboxCommand : public Command {
public:
    explicit RestPointCheckboxCommand(WidgetLinks &links) : links_(links) {}
    void execute(int state) override;
    void rightClick(int x, int y) override;
    int getId() override { return 39; }

private:
    WidgetLinks &links_;
};

class RebootCheckboxCommand : public Command {
public:
    void execute(int state) override;
    int getId() override { return 40; }
};

// Action ids of the hot keys and of the driver list's restore-point row.
constexpr int ACTION_RESTOREPOINT = 39;
constexpr int ACTION_REBOOT = 40;

// Copies the running program into folder as "drv.exe" and extracts the selected drivers to
// folder\drivers; asks for the folder first.
void extractto();

// The neighbours the commands and widgets reach that live in the main window and its dialogs.
class Combobox;
class WidgetLinks {
public:
    virtual ~WidgetLinks() = default;
    // The Options dialog (resource 303, procedure winMain), modal over the main window.
    virtual void options_dialog() = 0;
    // The hint popup: show(no item, string index, type, x, y) and making a driver-list row its item.
    virtual void popup_show(int str_index, int type, int x, int y) = 0;
    virtual void popup_set_item(int row) = 0;
    // The context menus: the driver list's row menu at a list point; the system-information menu of
    // the shown State at a main-window point.
    virtual void list_contextmenu(int row, int x, int y) = 0;
    virtual void sysinfo_contextmenu(int x, int y) = 0;
    // The combo boxes the language and theme place holders move (nullptr: none yet).
    virtual ::Combobox *lang_combobox() = 0;
    virtual ::Combobox *theme_combobox() = 0;
};
