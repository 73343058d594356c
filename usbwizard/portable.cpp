// The portable settings file and the autorun file.
#include "usbwizard/portable.h"

#include "core/cmdline.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/fs.h"

namespace {

std::string text_line(const char16_t *key, const std::u16string &value) {
    return utf8(cmdline_quote(std::u16string(key) + value, true)) + "\n";
}

} // namespace

std::string portable_settings_text(const PortableOptions &o) {
    std::string t = text_line(u"-lang:", o.lang);
    if (o.themeLine)
        t += text_line(u"-theme:", o.theme);
    // The switches stand together on the last line, which has no line end.
    if (o.expertMode)
        t += "-expertmode ";
    if (o.checkUpdates)
        t += "-checkupdates ";
    if (o.noSnapshot)
        t += "-nosnapshot ";
    if (o.noLogFile)
        t += "-nologfile ";
    if (o.flags & FLAG_SHOWCONSOLE)
        t += "-showconsole ";
    if (o.flags & FLAG_SHOWDRPNAMES1)
        t += "-showdrpnames1 ";
    if (o.flags & FLAG_SHOWDRPNAMES2)
        t += "-showdrpnames2 ";
    return t;
}

std::string autorun_text(const std::u16string &icon) {
    return "[autorun]\nopen=CRVN_auto.bat\nicon=" + utf8(icon) + "\n\n[NOT_A_VIRUS]\n";
}

bool write_text_file(const std::u16string &path, const std::string &text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    if (!write_file_replace(path, out.data(), out.size())) {
        log_error("ERROR in write_text_file(): failed to write '%S'\n", path.c_str());
        return false;
    }
    return true;
}
