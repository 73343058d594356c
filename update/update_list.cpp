#include "update/update_list.h"

#include "core/fileops.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/text.h"
#include "matching/itembar.h"
#include "matching/manager.h"
#include "matching/matcher.h"
#include "ui/lang_keys.h"

#include <climits>

namespace {

std::u16string wide(const std::string &s) {
    return ansi_to_u16(s);
}

int percent_of(int64_t done, int64_t total) {
    return total > 0 ? int(done * 100 / total) : 0;
}

// Digits at p as a number, saturating; 0 without digits.
int read_number(const char *p) {
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        if (v > INT_MAX)
            return INT_MAX;
    }
    return int(v);
}

// The first "_" followed by a digit, or nullptr.
const char *version_mark(const char *name) {
    for (const char *p = name; *p; p++)
        if (p[0] == '_' && p[1] >= '0' && p[1] <= '9')
            return p;
    return nullptr;
}

} // namespace

bool torrent_path_safe(const std::string &path) {
    if (path.empty() || path[0] == '\\' || path[0] == '/')
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); i++) {
        char c = i < path.size() ? path[i] : '\\';
        if (c == '\\' || c == '/') {
            std::string part = path.substr(start, i - start);
            if (part.empty() || part == "." || part == "..")
                return false;
            start = i + 1;
            continue;
        }
        if (c == ':' || c == '"' || (unsigned char)c < 32)
            return false;
    }
    return true;
}

int pack_name_version(const char *name) {
    const char *p = name ? version_mark(name) : nullptr;
    return p ? read_number(p + 1) : 0;
}

std::string pack_name_prefix(const char *name) {
    const char *p = name ? version_mark(name) : nullptr;
    return p ? std::string(name, p) : std::string();
}

int pack_version(const char *name, const DriverpackFinder &find_newest) {
    std::string prefix = pack_name_prefix(name);
    if (prefix.empty() || !find_newest)
        return 0;
    const char16_t *local = find_newest(wide(prefix).c_str());
    if (!local)
        return 0;
    return pack_name_version(u16_to_ansi(local).c_str());
}

std::string torrent_path_after_root(const std::string &path) {
    size_t p = path.find('\\');
    return p == std::string::npos ? path : path.substr(p + 1);
}

TorrentFileKind torrent_file_kind(const std::string &path) {
    std::string rel = torrent_path_after_root(path);
    if (str_istr(rel.c_str(), "indexes\\"))
        return TorrentFileKind::index;
    if (str_istr(rel.c_str(), "drivers\\"))
        return TorrentFileKind::driverpack;
    return TorrentFileKind::program;
}

UpdateListResult update_list_rows(const TorrentFiles &torrent, const UpdateListEnv &env) {
    UpdateListResult r;
    if (!torrent.has_metadata())
        return r;
    r.file_count = torrent.file_count();

    int64_t prog_size = 0, prog_done = 0, index_size = 0, index_done = 0;
    bool index_missing = false;
    std::vector<TorrentFile> files;
    files.reserve(size_t(r.file_count));
    for (int i = 0; i < r.file_count; i++) {
        TorrentFile f = torrent.file(i);
        if (!torrent_path_safe(f.path)) {
            log_error("ERROR in update_list_build(): refusing the torrent file '%s'\n", f.path.c_str());
            continue;
        }
        f.index = i;
        std::string rel = torrent_path_after_root(f.path);
        switch (torrent_file_kind(f.path)) {
        case TorrentFileKind::index: {
            index_size += f.size;
            index_done += f.done;
            std::u16string local = wide(rel);
            size_t dp = local.find(u"DP_");
            if (dp != std::u16string::npos)
                local[dp] = u'_';
            char16_t buf[4096];
            str16_copy(buf, 4096, local.c_str());
            str_replace_ci(buf, 4096, u"indexes\\CRVN", env.index_dir.c_str());
            if (env.file_exists && !env.file_exists(buf))
                index_missing = true;
            break;
        }
        case TorrentFileKind::program: {
            prog_size += f.size;
            prog_done += f.done;
            if (const char *p = str_istr(rel.c_str(), "crvn_R"))
                r.latest = read_number(p + 6);
            break;
        }
        case TorrentFileKind::driverpack:
            break;
        }
        files.push_back(std::move(f));
    }

    if (env.own_release < r.latest) {
        r.code = r.latest * 256;
        UpdateRow row;
        row.name = lang_text(STR_UPD_APP);
        row.size = int(prog_size / 1048576);
        row.percent = percent_of(prog_done, prog_size);
        row.newver = r.latest;
        row.curver = env.own_release;
        row.thispc = lang_text(STR_UPD_YES);
        row.id = UPDATE_ROW_PROGRAM;
        r.rows.push_back(row);
    }
    if (index_missing) {
        UpdateRow row;
        row.name = lang_text(STR_UPD_INDEXES);
        row.size = int(index_size / 1048576);
        row.percent = percent_of(index_done, index_size);
        row.thispc = lang_text(STR_UPD_YES);
        row.id = UPDATE_ROW_INDEXES;
        r.rows.push_back(row);
    }
    for (const TorrentFile &f : files) {
        if (f.path.find(".7z") == std::string::npos)
            continue;
        std::string rel = torrent_path_after_root(f.path);
        size_t second = rel.find('\\');
        std::string name = second == std::string::npos ? rel : rel.substr(second + 1);
        int newver = pack_name_version(rel.c_str());
        int curver = pack_version(name.c_str(), env.find_newest_driverpack);
        if (curver >= newver || (env.only_updates && curver == 0))
            continue;
        r.code++;
        UpdateRow row;
        row.name = wide(name);
        row.size = int(f.size / 1048576);
        if (row.size < 1)
            row.size = 1;
        row.percent = percent_of(f.done, f.size);
        row.newver = newver;
        row.curver = curver;
        bool thispc = env.for_this_pc && env.for_this_pc(row.name.c_str());
        row.thispc = lang_text(thispc ? STR_UPD_YES : STR_UPD_NO);
        row.id = f.index;
        r.rows.push_back(row);
    }
    return r;
}

std::vector<std::u16string> update_row_cells(const UpdateRow &row) {
    auto num = [](int v) { return wide(std::to_string(v)); };
    auto version = [&](int v) -> std::u16string {
        if (row.id == UPDATE_ROW_INDEXES)
            return u"";
        if (v == 0)
            return lang_text(STR_UPD_MISSING);
        return row.id == UPDATE_ROW_PROGRAM ? u" CRVN_R" + num(v) : num(v);
    };
    return {row.name,
            num(row.size) + u" " + lang_text(STR_UPD_MB),
            num(row.percent) + u"%",
            version(row.newver),
            version(row.curver),
            row.thispc};
}

int update_list_pack_version(const char *name, const DriverpackFinder &find_newest) {
    if (!find_newest) {
        log_error("Script Error : INIT has not been called.\n");
        return 0;
    }
    return pack_version(name, find_newest);
}

int update_list_build(const TorrentFiles &torrent, const UpdateListEnv &env, UpdateListView *view,
                      bool refresh, bool clear, const UpdatesSlot &slot, int *file_count) {
    g_update_list.own_release = 0;
    g_update_list.latest_release = 0;
    if (file_count)
        *file_count = 0;
    if (!torrent.has_metadata())
        return 0;
    UpdateListResult r = update_list_rows(torrent, env);
    g_update_list.own_release = env.own_release;
    g_update_list.latest_release = r.latest;
    if (file_count)
        *file_count = r.file_count;

    if (view) {
        view->set_redraw(false);
        if (clear)
            view->clear();
        for (const UpdateRow &row : r.rows) {
            int pos = -1;
            if (refresh) {
                // Matched by id, not position, so a row the user sorted elsewhere keeps its own data.
                for (int i = 0; i < view->row_count(); i++)
                    if (view->row_id(i) == row.id) {
                        pos = i;
                        break;
                    }
                if (pos < 0)
                    continue;
            } else {
                view->insert_row(row);
                pos = view->row_count() - 1;
            }
            std::vector<std::u16string> cells = update_row_cells(row);
            for (int c = 1; c < int(cells.size()); c++)
                if (view->cell(pos, c) != cells[size_t(c)])
                    view->set_cell(pos, c, cells[size_t(c)]);
        }
        view->sort_by_id();
        view->set_redraw(true);
        view->select_first();
    }
    if (!refresh && slot)
        slot(r.code);
    return r.code;
}

UpdateListEnv update_list_env() {
    UpdateListEnv e;
    e.index_dir = g_settings.index_dir;
    e.own_release = System::latest_release_number(32);
    e.only_updates = (g_settings.flags & FLAG_ONLYUPDATES) != 0;
    e.file_exists = [](const char16_t *path) { return System::file_exists(path); };
    Manager *m = manager_g;
    if (m && m->matcher) {
        e.find_newest_driverpack = [](const char16_t *text) -> const char16_t * {
            Manager *mg = manager_g;
            if (!mg || !mg->matcher || !mg->matcher->get_collection())
                return nullptr;
            return mg->matcher->get_collection()->find_newest_driverpack(text);
        };
    }
    e.for_this_pc = [](const char16_t *name) {
        Manager *mg = manager_g;
        return mg && mg->manager_pack_unneeded(name) == 0;
    };
    return e;
}

UpdatesSlot update_list_slot() {
    return [](int code) {
        Manager *m = manager_g;
        if (!m)
            return;
        if (code) {
            m->manager_setactive(SLOT_EMPTYDRP, 0);
            m->manager_itembar_settext(SLOT_UPDATES, 1, nullptr, code, -1, -1);
        } else {
            m->manager_setactive(SLOT_UPDATES, 0);
        }
    };
}
