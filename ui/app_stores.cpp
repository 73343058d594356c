#include "ui/app_stores.h"

#include "core/version.h"
#include "draw/image_storage.h"
#include "ui/lang_keys.h"
#include "ui/theme_vars.h"
#include "ui/vault.h"

TextStores::TextStores() {
    image_storage_install();
    lang_.reset(create_lang_vault(lang_vars, LANG_VAR_COUNT, RES_LANG_ENGLISH));
    g_vault_lang = lang_.get();
    // Missing dates and versions read "Unknown" in the shown language (the store keeps every text it
    // hands out alive).
    set_version_unknown_text_hook([] { return lang_text(STR_HINT_UNKNOWN); });
    theme_.reset(create_theme_vault(theme_vars, THEME_VAR_COUNT, RES_THEME_DEFAULT));
    g_vault_theme = theme_.get();
}

TextStores::~TextStores() {
    delete_lang();
    delete_theme();
}

void TextStores::delete_lang() {
    set_version_unknown_text_hook(nullptr);
    g_vault_lang = nullptr;
    lang_.reset();
}

void TextStores::delete_theme() {
    g_vault_theme = nullptr;
    theme_.reset();
}

const char16_t *TextStores::lang_id() const {
    return g_vault_lang ? lang_text(STR_LANG_ID) : nullptr;
}
