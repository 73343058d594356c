#include "database/console7z.h"

#include "base/text.h"
#include "core/text.h"
#include "platform/fs.h"
#include "platform/process.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Member filters are paths inside the archive: only the separator changes.
std::string filter_arg(std::u16string_view s) {
    std::string out = utf8(s);
    for (auto &c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string path_arg(std::u16string_view s) {
    return native_path(s);
}

// A switch whose value is a path or a filter: -o{dir}, -w{dir}, -i/-x/-ai/-ax with "!" or "@".
std::string switch_arg(std::u16string_view w) {
    std::u16string_view body = w.substr(1);
    if (!body.empty() && (body[0] == u'o' || body[0] == u'O' || body[0] == u'w' || body[0] == u'W'))
        return utf8(w.substr(0, 2)) + (body.size() > 1 ? path_arg(body.substr(1)) : std::string());
    bool inc = !body.empty() && (body[0] == u'i' || body[0] == u'x' || body[0] == u'I' || body[0] == u'X');
    bool arc = body.size() > 1 && (body[0] == u'a' || body[0] == u'A') &&
               (body[1] == u'i' || body[1] == u'x' || body[1] == u'I' || body[1] == u'X');
    if (inc || arc) {
        size_t p = w.find_first_of(u"!@");
        if (p != std::u16string_view::npos) {
            std::string head = utf8(w.substr(0, p + 1));
            return head + (w[p] == u'!' ? filter_arg(w.substr(p + 1)) : path_arg(w.substr(p + 1)));
        }
    }
    return utf8(w);
}

std::u16string own_cmdline() {
    std::string raw;
    if (!read_file(u"/proc/self/cmdline", raw))
        return u"";
    std::u16string line;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        std::u16string word = program_path(raw.substr(start, end - start));
        // program_path turns "/" into "\"; the words are used as they were given.
        for (auto &c : word)
            if (c == u'\\')
                c = u'/';
        if (!line.empty())
            line += u' ';
        bool quote = word.find_first_of(u" \t") != std::u16string::npos || word.empty();
        line += quote ? u"\"" + word + u"\"" : word;
        start = end + 1;
    }
    return line;
}

// Pulls per-cent values out of 7zz's progress stream: frames separated by backspaces or line ends,
// each starting with "NN%".
struct ProgressParser {
    std::string frame;
    int last = -1;
    // Returns true when a new value was seen.
    bool feed(const char *p, size_t n) {
        bool seen = false;
        for (size_t i = 0; i < n; i++) {
            char c = p[i];
            if (c == '\b' || c == '\r' || c == '\n') {
                seen |= take();
                frame.clear();
            } else if (frame.size() < 256) {
                frame += c;
            }
        }
        return seen;
    }
    bool take() {
        size_t i = 0;
        while (i < frame.size() && frame[i] == ' ')
            i++;
        int v = 0, digits = 0;
        while (i < frame.size() && frame[i] >= '0' && frame[i] <= '9' && digits < 4) {
            v = v * 10 + (frame[i] - '0');
            i++, digits++;
        }
        if (!digits || i >= frame.size() || frame[i] != '%' || v > 100)
            return false;
        last = v;
        return true;
    }
};

int run_child(const std::vector<std::string> &args, ExtractProgress *report) {
    std::vector<std::string> argv{"7zz"};
    argv.insert(argv.end(), args.begin(), args.end());
    SpawnOptions options;
    options.pipe_stderr = true; // the progress frames (-bsp2)
    ChildProcess child = ChildProcess::spawn(argv, options);
    if (!child.started()) {
        fprintf(stderr, "ERROR: cannot run 7zz: %s\n", strerror(child.error()));
        return 2;
    }

    if (report)
        report->set_total(100);
    ProgressParser progress;
    bool aborted = false;
    while (true) {
        char buf[4096];
        ptrdiff_t n =
            child.read_output(ChildProcess::Stream::err, buf, sizeof buf, std::chrono::milliseconds(100));
        if (n < 0)
            break;
        // Messages other than progress frames belong on the console.
        bool fresh = n > 0 && progress.feed(buf, size_t(n));
        // Also asked while the child is quiet, so that a stop request never waits for output.
        if (!aborted && report && (fresh || n == 0)) {
            if (report->set_completed(uint64_t(progress.last < 0 ? 0 : progress.last)) == E_ABORT_7Z) {
                aborted = true;
                child.signal(SIGINT);
            }
        }
    }
    std::optional<ChildExit> end = child.wait();
    if (aborted)
        return 255;
    if (end && end->exited)
        return end->code;
    if (end && end->signal == SIGINT)
        return 255;
    return 2;
}

} // namespace

std::vector<std::u16string> split_7z_cmdline(std::u16string_view line) {
    std::vector<std::u16string> out;
    std::u16string word;
    bool quoted = false, have = false;
    for (char16_t c : line) {
        if (is_blank(c) && !quoted) {
            if (have && !word.empty())
                out.push_back(word);
            word.clear();
            have = false;
            continue;
        }
        have = true;
        if (c == u'"')
            quoted = !quoted;
        else
            word += c;
    }
    if (have && !word.empty())
        out.push_back(word);
    return out;
}

std::vector<std::string> console7z_argv(const std::vector<std::u16string> &words) {
    std::vector<std::string> out;
    if (words.empty())
        return out;
    const std::u16string &command = words[0];
    out.push_back(utf8(command));
    out.push_back("-bsp2"); // progress frames on the pipe, console text on standard output
    out.push_back("-bse1");
    // Commands that take files from the disk after the archive name; the others take member filters.
    bool disk_files = equals_ci(command, u"a") || equals_ci(command, u"u");
    bool switches = true, archive_seen = false;
    for (size_t i = 1; i < words.size(); i++) {
        const std::u16string &w = words[i];
        if (switches && w == u"--") {
            switches = false;
            out.push_back("--");
        } else if (switches && w.size() > 1 && w[0] == u'-') {
            out.push_back(switch_arg(w));
        } else if (!archive_seen) {
            archive_seen = true;
            out.push_back(path_arg(w));
        } else {
            out.push_back(disk_files ? path_arg(w) : filter_arg(w));
        }
    }
    return out;
}

int console7z_main_cmdline(const char16_t *cmdline, ExtractProgress *progress) {
    std::u16string own;
    if (!cmdline) {
        own = own_cmdline();
        cmdline = own.c_str();
    }
    std::vector<std::u16string> words = split_7z_cmdline(cmdline);
    if (!words.empty())
        words.erase(words.begin()); // the program name
    fflush(stdout);
    return run_child(console7z_argv(words), progress);
}

int console7z_main() {
    return console7z_main_cmdline(nullptr, nullptr);
}

void link_7z_format() {}
void link_bcj_codec() {}
void link_bcj2_codec() {}
void link_branch_codecs() {}
void link_copy_codec() {}
void link_lzma_codec() {}
void link_lzma2_codec() {}

void init_7zip() {
    link_7z_format();
    link_bcj_codec();
    link_bcj2_codec();
    link_branch_codecs();
    link_copy_codec();
    link_lzma_codec();
    link_lzma2_codec();
}

void *indexer_alloc(size_t size) {
    return size ? new uint8_t[size] : nullptr;
}
void indexer_free(void *address) {
    delete[] static_cast<uint8_t *>(address);
}
