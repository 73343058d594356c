#pragma once
// Mouse and keyboard input for the widget tree: a visitor lives for one event, walks every visible
// widget in tree order and carries the after-effects of the whole walk in its destructor.

class Widget;
class WidgetLinks;
class wText;
class wCheckbox;
class wButton;
class wTextSys1;

class WidgetVisitor {
public:
    virtual ~WidgetVisitor() = default;
    virtual void visitWidget(Widget *w) = 0;
    virtual void visitText(wText *w) = 0;
    virtual void visitCheckbox(wCheckbox *w) = 0;
    virtual void visitButton(wButton *w) = 0;
    virtual void visitTextSys(wTextSys1 *w) = 0;
};

// What a click does to a matching checkbox.
enum : int { CLICK_SET = 0, CLICK_CLEAR = 1, CLICK_TOGGLE = 2, CLICK_COLLECT = 3 };

class ClickVisiter : public WidgetVisitor {
public:
    // links: the window's, which a right click on the system information opens its menu through.
    ClickVisiter(WidgetLinks &links, int x, int y, int action_id = 0, int mode = CLICK_TOGGLE,
                 bool right_click = false);
    // Applies a changed filter mask to the driver list (expert mode only).
    ~ClickVisiter() override;
    ClickVisiter(const ClickVisiter &) = delete;
    ClickVisiter &operator=(const ClickVisiter &) = delete;

    void visitWidget(Widget *) override {}
    void visitText(wText *) override {}
    void visitCheckbox(wCheckbox *w) override;
    void visitButton(wButton *w) override;
    void visitTextSys(wTextSys1 *w) override;

    int collected() const { return collected_; }
    bool matched() const { return matched_; }
    int filter_mask() const { return filters_; }

private:
    WidgetLinks &links_;
    int x_, y_;
    int action_id_;
    int filters_ = 0;
    int mode_;
    int collected_ = 0;
    unsigned char right_click_;
    unsigned char matched_ = 0;
};

class HoverVisiter : public WidgetVisitor {
public:
    // links: the window's, which show the hint popup.
    HoverVisiter(WidgetLinks &links, int x, int y) : links_(links), x_(x), y_(y) {}
    // Hides the hint popup when no widget asked for it.
    ~HoverVisiter() override;
    HoverVisiter(const HoverVisiter &) = delete;
    HoverVisiter &operator=(const HoverVisiter &) = delete;

    void visitWidget(Widget *w) override;
    void visitText(wText *w) override;
    void visitCheckbox(wCheckbox *w) override;
    void visitButton(wButton *w) override;
    void visitTextSys(wTextSys1 *w) override;

    bool popup_requested() const { return popup_; }

private:
    WidgetLinks &links_;
    int x_, y_;
    unsigned char popup_ = 0;
};

// Whether the reboot checkbox of the main window's tree is checked (the install thread asks).
bool widgets_read_reboot_checkbox(WidgetLinks &links);
