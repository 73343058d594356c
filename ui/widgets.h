#pragma once
// The themed widgets of the main window's side panel: system information, language and theme choice,
// the Install and selection buttons, the action buttons, the filter checkboxes, the options, the logo
// and the revision line. The tree is built once at start-up and laid out from the theme by arrange.
#include <atomic>

class Canvas;
class Command;
class WidgetComposite;
class WidgetLinks;
class WidgetVisitor;

// The keyboard navigation state of the main window: the active keyboard panel (0 mouse mode, 1 the
// driver list, 2 the language box, 3 the theme box, 4 and up the panels) and the position within
// keyboard panel 5 (0, 1 or 2); the Ctrl key flag. The install thread reads them during its walk.
struct WidgetKeys {
    std::atomic<int> kbpanel{0};
    std::atomic<int> kbitem5{0};
    std::atomic<bool> ctrl_down{false};
};
extern WidgetKeys widget_keys;

constexpr int KB_PANEL_GROUP5 = 5;

class Widget {
public:
    Widget() = default;
    Widget(const Widget &) = delete;
    Widget &operator=(const Widget &) = delete;
    virtual ~Widget();
    virtual void focusNext() {}
    virtual void focusPrev() {}
    virtual void draw(Canvas *canvas) { (void)canvas; }
    virtual void arrange() {}
    virtual bool isFocusable() { return false; }
    virtual bool isFocused(Widget *child) {
        (void)child;
        return false;
    }
    virtual bool isHidden() { return false; }
    virtual void accept(WidgetVisitor &visitor);

    int x = 0, y = 0, width = 0, height = 0;
    Command *command = nullptr; // owned
    WidgetComposite *parent = nullptr;
    unsigned char hover = 0;
    int str_index = 0;
    int flags = 0; // 1: the parent panel draws itself as one box
    unsigned char checked = 0;

protected:
    // Whether the parent panel is hidden; leaves inside such a panel draw nothing.
    bool parentHidden() const;
};

class WidgetComposite : public Widget {
public:
    static constexpr int MAX_CHILDREN = 20;
    ~WidgetComposite() override;
    void focusNext() override;
    void focusPrev() override;
    void draw(Canvas *canvas) override;
    void arrange() override;
    bool isFocused(Widget *child) override;
    void accept(WidgetVisitor &visitor) override;
    virtual void addChild(Widget *child);

    // Tab and Shift+Tab on the root.
    void focusNextPanel();
    void focusPrevPanel();

    int cursor = 0;
    int num = 0;
    Widget *children[MAX_CHILDREN] = {};
};

class wPanel : public WidgetComposite {
public:
    wPanel(int rows, int group_offset, int box_id, int kb_panel, bool expert_only, int kb_pos);
    void focusNext() override;
    void focusPrev() override;
    void draw(Canvas *canvas) override;
    void arrange() override;
    bool isFocused(Widget *child) override;
    bool isHidden() override;
    void accept(WidgetVisitor &visitor) override;

    bool hiddenByExpertMode() const;
    // The panel's theme variable at offset ofs (0 OFSX, 1 OFSY, 2 WX, 3 WY, 4.. its box group).
    int themeVar(int ofs) const;

    int rows;
    int group_offset;
    int box_id;
    int kb_panel;
    unsigned char expert_only;
    int kb_pos;
};

class wLogo : public wPanel {
public:
    using wPanel::wPanel;
    void accept(WidgetVisitor &visitor) override { (void)visitor; }
};

class wText : public Widget {
public:
    void draw(Canvas *canvas) override;
    void accept(WidgetVisitor &visitor) override;
};

class wTextRev : public wText {
public:
    void draw(Canvas *canvas) override;
    void accept(WidgetVisitor &visitor) override { (void)visitor; }
};

class wTextSys1 : public wText {
public:
    void draw(Canvas *canvas) override;
    void accept(WidgetVisitor &visitor) override;
};

class wTextSys2 : public wTextSys1 {
public:
    void draw(Canvas *canvas) override;
};

class wTextSys3 : public wTextSys1 {
public:
    void draw(Canvas *canvas) override;
};

class wButton : public Widget {
public:
    void draw(Canvas *canvas) override;
    bool isFocusable() override { return true; }
    void accept(WidgetVisitor &visitor) override;

protected:
    void drawBox(Canvas *canvas);
};

class wButtonInst : public wButton {
public:
    void draw(Canvas *canvas) override;
};

class wCheckbox : public Widget {
public:
    void draw(Canvas *canvas) override;
    bool isFocusable() override { return true; }
    void accept(WidgetVisitor &visitor) override;
};

// Invisible place holders that position the language and theme combo boxes.
// The place holders of the language and theme combo boxes, which the links give.
class wLang : public Widget {
public:
    explicit wLang(WidgetLinks &links) : links_(links) {}
    void arrange() override;

protected:
    WidgetLinks &links_;
};

class wTheme : public wLang {
public:
    using wLang::wLang;
    void arrange() override;
};

// One row of the panel table: rows, theme group offset, box id, keyboard panel number.
struct PanelRow {
    int rows, group_offset, box_id, kb_panel;
};
constexpr int PANEL_COUNT = 13;
extern const PanelRow panel_table[PANEL_COUNT];

// A fresh tree whose commands and place holders reach the window through links (the caller owns the
// tree; links outlive it).
WidgetComposite *widgets_build(WidgetLinks &links);
// The main window's tree with its links, built before any window exists (ui/mainwindow.cpp).
WidgetComposite *widgets_root();

void widgets_draw(Canvas *canvas);
void widgets_arrange();
