#include "core/settings.h"

#include "core/text.h"

Settings g_settings;

Settings::Settings() {
    reset_defaults();
}

void Settings::reset_defaults() {
    char16_t *texts[] = {lang,
                         theme,
                         log_dir,
                         drp_dir,
                         output_dir,
                         drpext_dir,
                         index_dir,
                         data_dir,
                         log_dir_expanded,
                         state_file,
                         finish_cmd,
                         finish_upd_cmd,
                         finishrb_cmd,
                         device_list_filename};
    for (char16_t *t : texts)
        t[0] = 0;
    str16_copy(theme, SETTINGS_TEXT, u"(default)");
    str16_copy(log_dir, SETTINGS_TEXT, u"logs");
    str16_copy(drp_dir, SETTINGS_TEXT, u"drivers");
    str16_copy(output_dir, SETTINGS_TEXT, u"indexes\\CRVN\\txt");
    str16_copy(index_dir, SETTINGS_TEXT, u"indexes\\CRVN");
    str16_copy(data_dir, SETTINGS_TEXT, u"tools\\CRVN");
    str16_copy(state_file, SETTINGS_TEXT, u"untitled.snp");
    flags = FLAG_PACKEDINDEX;
    statemode = STATEMODE_LOCAL;
    expertmode = 0;
    hintdelay = 500;
    scale = 256;
    wndwx = 0;
    wndwy = 0;
    wndsc = 1;
    filters = 1186;
    virtual_os_version = 0;
    virtual_arch = 0;
    autoscaled = 0;
    savedscale = 256;
}
