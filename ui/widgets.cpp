// The side panel's widget tree: building, layout, keyboard focus and the visitor walk.
#include "ui/widgets.h"

#include "core/settings.h"
#include "draw/combobox.h"
#include "draw/theme_boxes.h"
#include "ui/commands.h"
#include "ui/lang_keys.h"
#include "ui/theme_vars.h"
#include "ui/visitors.h"

WidgetKeys widget_keys;

// clang-format off
const PanelRow panel_table[PANEL_COUNT] = {
    {3, 18, 5, 0},    // PANEL1
    {5, 54, 9, 4},    // PANEL3
    {3, 36, 7, 0},    // PANEL2
    {1, 162, 21, 5},  // PANEL9
    {1, 180, 23, 5},  // PANEL10
    {1, 198, 25, 5},  // PANEL11
    {4, 72, 11, 6},   // PANEL4
    {7, 90, 13, 7},   // PANEL5
    {4, 108, 15, 8},  // PANEL6
    {3, 126, 17, 9},  // PANEL7
    {3, 216, 27, 10}, // PANEL12
    {1, 234, 29, 0},  // PANEL13
    {1, 144, 19, 0},  // PANEL8
};
// clang-format on
static_assert(PANEL1_OFSX - PANEL_OFSX == 18 && PANEL3_OFSX - PANEL_OFSX == 54 &&
              PANEL9_OFSX - PANEL_OFSX == 162 && PANEL13_OFSX - PANEL_OFSX == 234 &&
              PANEL8_OFSX - PANEL_OFSX == 144);

// ---- Widget

Widget::~Widget() {
    delete command;
}

void Widget::accept(WidgetVisitor &visitor) {
    visitor.visitWidget(this);
}

bool Widget::parentHidden() const {
    return parent && parent->isHidden();
}

// ---- WidgetComposite

WidgetComposite::~WidgetComposite() {
    for (int i = 0; i < num; i++)
        delete children[i];
}

void WidgetComposite::addChild(Widget *child) {
    // A fixed capacity that the builder stays within.
    if (num >= MAX_CHILDREN) {
        delete child;
        return;
    }
    children[num++] = child;
    child->parent = this;
}

void WidgetComposite::focusNext() {
    for (int i = 0; i < num; i++)
        children[i]->focusNext();
}

void WidgetComposite::focusPrev() {
    for (int i = 0; i < num; i++)
        children[i]->focusPrev();
}

void WidgetComposite::draw(Canvas *canvas) {
    // The revision line goes under everything else.
    if (num == 0)
        return;
    children[num - 1]->draw(canvas);
    for (int i = 0; i < num - 1; i++)
        children[i]->draw(canvas);
}

void WidgetComposite::arrange() {
    for (int i = 0; i < num; i++)
        children[i]->arrange();
}

bool WidgetComposite::isFocused(Widget *child) {
    return cursor >= 0 && cursor < num && children[cursor] == child;
}

void WidgetComposite::accept(WidgetVisitor &visitor) {
    visitor.visitWidget(this);
    for (int i = 0; i < num; i++)
        children[i]->accept(visitor);
}

namespace {

int panel_number(Widget *w) {
    auto *p = dynamic_cast<wPanel *>(w);
    return p ? p->kb_panel : 0;
}

} // namespace

void WidgetComposite::focusNextPanel() {
    int active = widget_keys.kbpanel.load();
    if (active >= 1 && active <= 3) {
        widget_keys.kbpanel = active + 1;
        return;
    }
    for (;;) {
        cursor++;
        if (cursor >= num) {
            cursor = 0;
            widget_keys.kbpanel = 1;
            return;
        }
        Widget *w = children[cursor];
        int n = panel_number(w);
        if (n == 0 || n == active || w->isHidden())
            continue;
        widget_keys.kbpanel = n;
        return;
    }
}

void WidgetComposite::focusPrevPanel() {
    int active = widget_keys.kbpanel.load();
    if (active >= 2 && active <= 4) {
        widget_keys.kbpanel = active - 1;
        return;
    }
    if (num == 0)
        return;
    int pos = cursor;
    for (int step = 0; step < num; step++) {
        pos--;
        if (pos < 0)
            pos = num - 1;
        Widget *w = children[pos];
        int n = panel_number(w);
        if (n == 0 || n == active || w->isHidden())
            continue;
        cursor = pos;
        widget_keys.kbpanel = n;
        return;
    }
}

// ---- wPanel

wPanel::wPanel(int rows_, int group_offset_, int box_id_, int kb_panel_, bool expert_only_, int kb_pos_)
    : rows(rows_), group_offset(group_offset_), box_id(box_id_), kb_panel(kb_panel_),
      expert_only(expert_only_), kb_pos(kb_pos_) {}

int wPanel::themeVar(int ofs) const {
    return theme_num(PANEL_OFSX + group_offset + ofs);
}

bool wPanel::hiddenByExpertMode() const {
    return expert_only && !g_settings.expertmode;
}

bool wPanel::isHidden() {
    return hiddenByExpertMode() || height == 0;
}

void wPanel::arrange() {
    int p = theme_scaled(theme_num(PNLITEM_OFSX));
    int q = theme_scaled(theme_num(PNLITEM_OFSY));
    int s = theme_scaled(theme_num(PNLITEM_WY));
    int ofsx = theme_scaled(themeVar(0));
    int ofsy = theme_scaled(themeVar(1));
    int wx = theme_scaled(themeVar(2));
    int wy = theme_scaled(themeVar(3));

    x = theme_x(ofsx);
    y = theme_y(ofsy);
    width = theme_w(wx, ofsx);
    height = themeVar(3) == 0 ? 0 : rows * wy + 2 * q;

    cursor = num;
    for (int i = 0; i < num; i++)
        if (children[i]->isFocusable()) {
            cursor = i;
            break;
        }

    bool one_box = themeVar(4 + BOX_OUTLINE_WIDTH) < 0;
    for (int i = 0; i < num; i++) {
        Widget *c = children[i];
        c->x = x + p;
        c->y = y + q + i * s;
        c->width = width - 2 * p;
        c->height = wy;
        c->flags = one_box ? 1 : 0;
        c->arrange();
    }
    if (one_box) {
        x += p;
        y += q;
        width -= 2 * p;
        height -= 2 * q;
        flags = 1;
    } else {
        flags = 0;
    }
}

bool wPanel::isFocused(Widget *child) {
    int active = widget_keys.kbpanel.load();
    if (active == KB_PANEL_GROUP5)
        return kb_panel == KB_PANEL_GROUP5 && kb_pos == widget_keys.kbitem5.load() + 1;
    return kb_panel == active && cursor >= 0 && cursor < num && children[cursor] == child;
}

void wPanel::focusNext() {
    if (kb_panel == widget_keys.kbpanel.load() && cursor + 1 < num) {
        cursor++;
        return;
    }
    cursor = num;
    for (int i = 0; i < num; i++)
        if (children[i]->isFocusable()) {
            cursor = i;
            break;
        }
}

void wPanel::focusPrev() {
    if (kb_panel == widget_keys.kbpanel.load() && cursor > 0 && cursor - 1 < num &&
        children[cursor - 1]->isFocusable()) {
        cursor--;
        return;
    }
    cursor = num - 1;
}

void wPanel::accept(WidgetVisitor &visitor) {
    if (hiddenByExpertMode())
        return;
    WidgetComposite::accept(visitor);
}

// ---- leaves

void wText::accept(WidgetVisitor &visitor) {
    visitor.visitText(this);
}

void wTextSys1::accept(WidgetVisitor &visitor) {
    visitor.visitTextSys(this);
}

void wButton::accept(WidgetVisitor &visitor) {
    visitor.visitButton(this);
}

void wCheckbox::accept(WidgetVisitor &visitor) {
    visitor.visitCheckbox(this);
}

namespace {

constexpr int COMBO_DROP_HEIGHT = 360;

void place_combobox(Combobox *box, const Widget &w) {
    if (box)
        box->move(w.x, w.y - 5, w.width, COMBO_DROP_HEIGHT);
}

} // namespace

void wLang::arrange() {
    place_combobox(links_.lang_combobox(), *this);
}

void wTheme::arrange() {
    place_combobox(links_.theme_combobox(), *this);
}

// ---- building

namespace {

template <class W, class... Args> W *leaf(int str_index, Command *command = nullptr, Args &...args) {
    W *w = new W(args...);
    w->str_index = str_index;
    w->command = command;
    return w;
}

wPanel *panel(int row, bool expert_only, int kb_pos = 0) {
    const PanelRow &r = panel_table[row];
    return new wPanel(r.rows, r.group_offset, r.box_id, r.kb_panel, expert_only, kb_pos);
}

} // namespace

WidgetComposite *widgets_build(WidgetLinks &links) {
    auto *root = new WidgetComposite;

    wPanel *p = panel(0, false);
    p->addChild(leaf<wTextSys1>(0));
    p->addChild(leaf<wTextSys2>(0));
    p->addChild(leaf<wTextSys3>(0));
    root->addChild(p);

    p = panel(1, false);
    p->addChild(leaf<wText>(STR_LANG));
    p->addChild(leaf<wLang>(0, nullptr, links));
    p->addChild(leaf<wText>(STR_THEME));
    p->addChild(leaf<wTheme>(0, nullptr, links));
    p->addChild(leaf<wCheckbox>(STR_EXPERT, new ExpertmodeCheckboxCommand));
    root->addChild(p);

    root->addChild(panel(2, false));

    p = panel(3, false, 1);
    p->addChild(leaf<wButtonInst>(STR_INSTALL, new InstallCommand));
    root->addChild(p);
    p = panel(4, false, 2);
    p->addChild(leaf<wButton>(STR_SELECT_ALL, new SelectAllCommand));
    root->addChild(p);
    p = panel(5, false, 3);
    p->addChild(leaf<wButton>(STR_SELECT_NONE, new SelectNoneCommand));
    root->addChild(p);

    p = panel(6, true);
    p->addChild(leaf<wButton>(STR_REFRESH, new RefreshCommand));
    p->addChild(leaf<wButton>(STR_SNAPSHOT, new SnapshotCommand));
    p->addChild(leaf<wButton>(STR_EXTRACT, new ExtractCommand));
    p->addChild(leaf<wButton>(STR_OPTIONS_BTN, new DrvOptionsCommand(links)));
    root->addChild(p);

    p = panel(7, true);
    p->addChild(leaf<wText>(STR_SHOW_FOUND));
    const int found[] = {STR_SHOW_MISSING, STR_SHOW_NEWER,  STR_SHOW_CURRENT,
                         STR_SHOW_OLD,     STR_SHOW_BETTER, STR_SHOW_WORSE_RANK};
    for (int i = 0; i < 6; i++)
        p->addChild(leaf<wCheckbox>(found[i], new FiltersCommand(1 + i)));
    root->addChild(p);

    p = panel(8, true);
    p->addChild(leaf<wText>(STR_SHOW_NOTFOUND));
    const int notfound[] = {STR_SHOW_NF_MISSING, STR_SHOW_NF_UNKNOWN, STR_SHOW_NF_STANDARD};
    for (int i = 0; i < 3; i++)
        p->addChild(leaf<wCheckbox>(notfound[i], new FiltersCommand(7 + i)));
    root->addChild(p);

    p = panel(9, true);
    const int misc[] = {STR_SHOW_ONE, STR_SHOW_DUP, STR_SHOW_INVALID};
    for (int i = 0; i < 3; i++)
        p->addChild(leaf<wCheckbox>(misc[i], new FiltersCommand(10 + i)));
    root->addChild(p);

    p = panel(10, false);
    p->addChild(leaf<wText>(STR_OPTIONS));
    p->addChild(leaf<wCheckbox>(STR_RESTOREPOINT, new RestPointCheckboxCommand(links)));
    p->addChild(leaf<wCheckbox>(STR_REBOOT, new RebootCheckboxCommand));
    root->addChild(p);

    const PanelRow &logo = panel_table[11];
    root->addChild(new wLogo(logo.rows, logo.group_offset, logo.box_id, logo.kb_panel, false, 0));

    p = panel(12, false);
    p->addChild(leaf<wTextRev>(0));
    root->addChild(p);
    return root;
}

void widgets_arrange() {
    widgets_root()->arrange();
}
