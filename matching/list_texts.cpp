#include "matching/list_texts.h"

#include "core/settings.h"

#include <cstdint>

const char16_t *list_text(const ListTexts &texts, int key) {
    if (key <= 0 || key >= lang::LANG_VAR_COUNT)
        return u"";
    const char16_t *t = texts.text(key);
    return t ? t : u"";
}

int list_theme_raw(const ListTexts &texts, int index) {
    if (index < 0 || index >= themevar::THEME_VAR_COUNT)
        return 0;
    return texts.theme(index);
}

int list_theme(const ListTexts &texts, int index) {
    // A zero or negative scale (a broken settings file) would divide by zero: draw unscaled then.
    int scale = g_settings.scale > 0 ? g_settings.scale : 256;
    return int(int64_t(list_theme_raw(texts, index)) * 256 / scale);
}
