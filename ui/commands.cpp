// The side panel's commands.
#include <atomic>

#include "ui/commands.h"

#include <filesystem>
#include <system_error>

#include "core/app.h"
#include "matching/loader.h"
#include "core/cmdline.h"
#include "core/console.h"
#include "core/format.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/text.h"
#include "draw/theme_boxes.h"
#include "inventory/state.h"
#include "matching/install.h"
#include "matching/manager.h"
#include "platform/fs.h"
#include "ui/lang_keys.h"
#include "ui/theme_vars.h"
#include "ui/widgets.h"
#include "ui/window_helpers.h"
#include "ui/window_services.h"
#include "winsys/desktop.h"

namespace {

// Load-request bits of the loader.
constexpr int LOAD_INDEXES_LIST = LOAD_INDEXES | LOAD_NEWLIST;
constexpr int LOAD_STATE = LOAD_SYSINFO | LOAD_DEVICES | LOAD_NEWLIST;
constexpr int RESTOREPOINT_ROW = 13;   // the fixed row of the driver list

Manager *shown_list() {
    return manager_g.load();
}

void redraw_after_selection() {
    if (g_settings.flags & FLAG_NOGUI)
        return;
    redrawmainwnd();
    redrawfield();
}

} // namespace

void RefreshCommand::execute(int) {
    invalidate(LOAD_ALL);
}

void DrvOptionsCommand::execute(int) {
    links_.options_dialog();
}

void DrvDirCommand::execute(int) {
    if (System::choose_folder(desktop_window_services(), g_settings.drpext_dir, lang_text(STR_DRVDIR)))
        invalidate(LOAD_INDEXES_LIST);
}

void SnapshotCommand::execute(int) {
    if (System::open_file_dialog(desktop_window_services(), g_settings.state_file,
                                 lang_text(STR_OPENSNAPSHOT), u"snp")) {
        g_settings.statemode = STATEMODE_SNAPSHOT;
        invalidate(LOAD_STATE);
    }
}

void InstallCommand::execute(int) {
    if (installmode.load() != 0)
        return;
    if (!(g_settings.flags & FLAG_EXTRACTDIR)) {
        Manager *m = shown_list();
        const State *state = m ? m->manager_getstate() : nullptr;
        wfmt_snprintf(extract_dir, SETTINGS_TEXT, u"%s\\CRVN", state ? state->getTemp() : u"");
    }
    start_install_thread(1);
}

void extractto() {
    char16_t folder[SETTINGS_TEXT];
    str16_copy(folder, SETTINGS_TEXT, System::get_program_dir().c_str());
    if (!System::choose_folder(desktop_window_services(), folder, lang_text(STR_EXTRACTFOLDER)))
        return;

    std::vector<std::u16string> args = cmdline_args(process_command_line());
    std::u16string program = args.empty() ? std::u16string() : args[0];
    std::u16string target = wfmt_string(u"%s\\drv.exe", folder);
    std::error_code ec;
    std::filesystem::copy_file(native_path(program), native_path(target),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec || program.empty())
        log_error("ERROR in extractto(): failed CopyFile(%S,%S)\n", program.c_str(), target.c_str());

    wfmt_snprintf(extract_dir, SETTINGS_TEXT, u"%s\\drivers", folder);
    start_install_thread(2);
}

void ExtractCommand::execute(int) {
    extractto();
}

void SelectAllCommand::execute(int) {
    if (Manager *m = shown_list())
        m->manager_selectall();
    redraw_after_selection();
}

void SelectNoneCommand::execute(int) {
    if (Manager *m = shown_list())
        m->manager_selectnone();
    redraw_after_selection();
}

void FiltersCommand::getChecked(unsigned char *checked) {
    *checked = (g_settings.filters >> filter_) & 1;
}

void ExpertmodeCheckboxCommand::execute(int state) {
    g_settings.expertmode = state;
    if (widget_keys.ctrl_down.load() && console)
        console->show();
    redrawmainwnd();
}

void ExpertmodeCheckboxCommand::getChecked(unsigned char *checked) {
    *checked = g_settings.expertmode != 0;
}

void RestPointCheckboxCommand::execute(int state) {
    if (Manager *m = shown_list())
        m->manager_set_restorepoint(state != 0);
}

void RestPointCheckboxCommand::rightClick(int x, int y) {
    links_.popup_set_item(RESTOREPOINT_ROW);
    int lx = x - theme_x(theme_scaled(theme_num(DRVLIST_OFSX)));
    int ly = y - theme_y(theme_scaled(theme_num(DRVLIST_OFSY)));
    links_.list_contextmenu(RESTOREPOINT_ROW, lx, ly);
}

void RebootCheckboxCommand::execute(int state) {
    if (state)
        g_settings.flags |= FLAG_AUTOINSTALL;
    else
        g_settings.flags &= ~uint32_t(FLAG_AUTOINSTALL);
}
