#pragma once
// Start-up's text stores: the language store (built-in English loaded at creation) and the theme store
// (filled when the main window applies a theme).
struct AppHooks;

void stores_register_hooks(AppHooks &hooks);
