#include "core/cmdline.h"

#include "core/text.h"
#include "platform/cmdline.h"

namespace {

bool is_blank(char16_t c) {
    return c == u' ' || c == u'\t';
}

} // namespace

std::vector<CmdArg> cmdline_split(const std::u16string &line, bool program_first) {
    std::vector<CmdArg> out;
    size_t n = line.size();
    size_t i = 0;
    if (program_first) {
        CmdArg a;
        a.begin = i;
        if (i < n && line[i] == u'"') {
            // The program path ends at the next quote, whatever comes before it.
            i++;
            while (i < n && line[i] != u'"')
                a.text += line[i++];
            if (i < n)
                i++;
        } else {
            while (i < n && !is_blank(line[i]))
                a.text += line[i++];
        }
        a.end = i;
        out.push_back(std::move(a));
    }
    while (true) {
        while (i < n && is_blank(line[i]))
            i++;
        if (i >= n)
            break;
        CmdArg a;
        a.begin = i;
        int qcount = 0; // 1 inside quotes
        size_t backslashes = 0;
        while (i < n) {
            char16_t c = line[i];
            if (is_blank(c) && qcount == 0)
                break;
            if (c == u'\\') {
                a.text += c;
                backslashes++;
                i++;
                continue;
            }
            if (c == u'"') {
                if ((backslashes & 1) == 0) {
                    // 2n backslashes and a quote: n backslashes, and the quote opens or closes.
                    a.text.resize(a.text.size() - backslashes / 2);
                    qcount++;
                } else {
                    // 2n+1 backslashes and a quote: n backslashes and a literal quote.
                    a.text.resize(a.text.size() - backslashes / 2 - 1);
                    a.text += u'"';
                }
                backslashes = 0;
                i++;
                // A run of quotes: every third one is literal; "" inside quotes gives one and closes.
                while (i < n && line[i] == u'"') {
                    if (++qcount == 3) {
                        a.text += u'"';
                        qcount = 0;
                    }
                    i++;
                }
                if (qcount == 2)
                    qcount = 0;
                continue;
            }
            backslashes = 0;
            a.text += c;
            i++;
        }
        a.end = i;
        out.push_back(std::move(a));
    }
    return out;
}

std::vector<std::u16string> cmdline_args(const std::u16string &line, bool program_first) {
    std::vector<std::u16string> out;
    for (auto &a : cmdline_split(line, program_first))
        out.push_back(std::move(a.text));
    return out;
}

std::u16string cmdline_quote(const std::u16string &arg, bool always) {
    bool plain = !arg.empty() && !always;
    for (char16_t c : arg)
        if (is_blank(c) || c == u'"' || c == u'\n' || c == u'\v')
            plain = false;
    if (plain)
        return arg;
    std::u16string out = u"\"";
    size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            backslashes++;
            continue;
        }
        if (c == u'"') {
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, u'\\');
    out += u'"';
    return out;
}

std::u16string process_command_line() {
    const char16_t *line = GetCommandLineW();
    return line ? std::u16string(line) : std::u16string();
}
