#include "matching/list_texts.h"

#include "core/settings.h"

#include <cstdint>

namespace {

ListTextFn g_text = nullptr;
ListThemeFn g_theme = nullptr;

// The built-in theme's values of the variables the list lays out with.
int builtin_theme(int index) {
    using namespace themevar;
    switch (index) {
    case DRVITEM_WX:
        return -10;
    case DRVITEM_WY:
        return 40;
    case DRVITEM_OFSX:
        return 10;
    case DRVITEM_OFSY:
        return 5;
    case DRVITEM_LINE_INTEND:
        return 30;
    case DRVITEM_LINE_WIDTH:
        return 3;
    case DRVITEM_DIST_Y0:
        return 43;
    case DRVITEM_DIST_Y1:
        return 43;
    case DRVITEM_DIST_Y2:
        return 0;
    case ITEM_CHECKBOX_OFS_X:
        return 5;
    case ITEM_CHECKBOX_OFS_Y:
        return 7;
    case ITEM_CHECKBOX_SIZE:
        return 25;
    case ITEM_ICON_OFS_X:
        return 31;
    case ITEM_ICON_OFS_Y:
        return 2;
    case ITEM_ICON_SIZE:
        return 28;
    case ITEM_TEXT_OFS_X:
        return 64;
    case ITEM_TEXT_OFS_Y:
        return 3;
    case ITEM_TEXT_DIST_Y:
        return 16;
    default:
        return 0;
    }
}

} // namespace

void list_texts_install(ListTextFn text, ListThemeFn theme) {
    g_text = text;
    g_theme = theme;
}

const char16_t *list_text(int key) {
    if (!g_text || key <= 0 || key >= lang::LANG_VAR_COUNT)
        return u"";
    const char16_t *t = g_text(key);
    return t ? t : u"";
}

int list_theme_raw(int index) {
    if (index < 0 || index >= themevar::THEME_VAR_COUNT)
        return 0;
    return g_theme ? g_theme(index) : builtin_theme(index);
}

int list_theme(int index) {
    // A zero or negative scale (a broken settings file) would divide by zero: draw unscaled then.
    int scale = g_settings.scale > 0 ? g_settings.scale : 256;
    return int(int64_t(list_theme_raw(index)) * 256 / scale);
}
