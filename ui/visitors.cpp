// The click and hover visitors of the widget tree.
#include "ui/visitors.h"

#include "core/settings.h"
#include "core/system.h"
#include "matching/manager.h"
#include "ui/commands.h"
#include "ui/widgets.h"
#include "ui/window_helpers.h"
#include "winsys/message_loop.h"
#include "winsys/window.h"

namespace {

bool point_hits(const Widget *w, int x, int y) {
    return x >= w->x && x < w->x + w->width && y >= w->y && y < w->y + w->height;
}

// The hover rule common to every visit; returns whether the widget is hit.
bool update_hover(Widget *w, int x, int y) {
    bool hit;
    if (widget_keys.kbpanel.load() != 0)
        hit = w->parent && w->parent->isFocused(w);
    else
        hit = point_hits(w, x, y);
    if (hit != (w->hover != 0)) {
        if (HWND main = helper_main_window()) {
            // A mirrored window would move the rectangle, so it is repainted whole.
            RECT r{w->x, w->y, w->x + w->width, w->y + w->height};
            InvalidateRect(main, rtl_flag() ? nullptr : &r, FALSE);
        }
        w->hover = hit;
    }
    return hit;
}

void invalidate_widget(const Widget *w) {
    if (HWND main = helper_main_window()) {
        RECT r{w->x, w->y, w->x + w->width, w->y + w->height};
        InvalidateRect(main, rtl_flag() ? nullptr : &r, FALSE);
    }
}

void show_popup(WidgetLinks &links, int str_index, int type, int x, int y) {
    links.popup_show(str_index, type, x, y);
}

// The filter mask of a click walk, applied to the shown list.
void apply_filters(int mask) {
    if (!g_settings.expertmode || mask == g_settings.filters)
        return;
    g_settings.filters = mask;
    if (Manager *m = manager_g.load()) {
        m->manager_filter(mask);
        m->manager_setpos();
    }
}

} // namespace

// ---- click

ClickVisiter::ClickVisiter(WidgetLinks &links, int x, int y, int action_id, int mode, bool right_click)
    : links_(links), x_(x), y_(y), action_id_(action_id), mode_(mode), right_click_(right_click) {}

ClickVisiter::~ClickVisiter() {
    // Without expert mode the filter panels were not walked, so the mask is incomplete.
    apply_filters(filters_);
}

void ClickVisiter::visitButton(wButton *w) {
    if (update_hover(w, x_, y_) && !right_click_ && w->command)
        w->command->execute(0);
}

void ClickVisiter::visitCheckbox(wCheckbox *w) {
    bool hit = update_hover(w, x_, y_);
    Command *cmd = w->command;
    // The flag is only refreshed on paint; a panel never painted (hidden until expert mode came on)
    // would otherwise put stale zeros into the filter mask.
    if (cmd)
        cmd->getChecked(&w->checked);
    if (hit || (cmd && action_id_ == cmd->getId())) {
        matched_ = 1;
        bool changed = false;
        if (right_click_) {
            if (cmd)
                cmd->rightClick(x_, y_);
        } else {
            switch (mode_) {
            case CLICK_COLLECT:
                collected_ = w->checked;
                break;
            case CLICK_CLEAR:
                if (!w->checked)
                    return;
                w->checked = 0;
                changed = true;
                break;
            case CLICK_TOGGLE:
                w->checked = !w->checked;
                changed = true;
                break;
            case CLICK_SET:
                if (w->checked)
                    return;
                w->checked = 1;
                changed = true;
                break;
            }
        }
        if (changed) {
            invalidate_widget(w);
            if (cmd)
                cmd->execute(w->checked);
        }
    }
    if (w->checked && cmd)
        filters_ |= cmd->getFilterBit();
}

void ClickVisiter::visitTextSys(wTextSys1 *w) {
    if (!update_hover(static_cast<Widget *>(w), x_, y_))
        return;
    if (right_click_) {
        links_.sysinfo_contextmenu(x_, y_);
    } else {
        System::Run(u"devmgmt.msc", u"", SW_SHOW, false);
    }
}

// ---- hover

HoverVisiter::~HoverVisiter() {
    if (!popup_)
        show_popup(links_, 0, 0, x_, y_);
}

void HoverVisiter::visitWidget(Widget *w) {
    if (update_hover(w, x_, y_) && w->str_index) {
        show_popup(links_, w->str_index + 1, 1, x_, y_);
        popup_ = 1;
    }
}

void HoverVisiter::visitText(wText *w) {
    Widget *base = static_cast<Widget *>(w);
    visitWidget(base);
    // Texts show their hint but never draw highlighted.
    base->hover = 0;
}

void HoverVisiter::visitCheckbox(wCheckbox *w) {
    visitWidget(static_cast<Widget *>(w));
}

void HoverVisiter::visitButton(wButton *w) {
    visitWidget(static_cast<Widget *>(w));
}

void HoverVisiter::visitTextSys(wTextSys1 *w) {
    Widget *base = static_cast<Widget *>(w);
    if (!update_hover(base, x_, y_))
        return;
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    show_popup(links_, base->str_index, 2, x_, y_);
    popup_ = 1;
}

// ---- tree helpers

bool widgets_read_reboot_checkbox(WidgetLinks &links) {
    int state;
    {
        ClickVisiter v(links, 0, 0, ACTION_REBOOT, CLICK_COLLECT);
        widgets_root()->accept(v);
        state = v.collected();
    }
    return state != 0;
}
