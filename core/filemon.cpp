#include "core/filemon.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "platform/fs.h"

std::atomic<int> filemon_paused{0};

namespace {

constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

struct Record {
    std::u16string name;
    int action;
};

class FilemonImp;
// The monitors of each thread; notifications reach only the thread that made the monitor.
// Every live monitor with the thread that made it; a monitor may be deleted from any thread.
std::mutex g_monitors_mutex;
std::vector<std::pair<FilemonImp *, std::thread::id>> g_monitors;
std::atomic<unsigned> g_next_id{1};

bool alive(unsigned id);

class FilemonImp : public Filemon {
public:
    FilemonImp(const char16_t *folder, bool subtree, FilemonCallback cb)
        : folder_(folder ? folder : u""), subtree_(subtree), callback_(cb), id_(g_next_id++) {
        root_ = native_path(folder_);
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0)
            return;
        if (!add_watch(root_, u"")) {
            close(fd_);
            fd_ = -1;
            return;
        }
        if (subtree_)
            add_subfolders(root_, u"", nullptr);
        std::lock_guard<std::mutex> lock(g_monitors_mutex);
        g_monitors.emplace_back(this, std::this_thread::get_id());
    }

    ~FilemonImp() override {
        if (fd_ < 0)
            return;
        {
            std::lock_guard<std::mutex> lock(g_monitors_mutex);
            auto it = std::find_if(g_monitors.begin(), g_monitors.end(),
                                   [this](const auto &e) { return e.first == this; });
            if (it != g_monitors.end())
                g_monitors.erase(it);
        }
        close(fd_);
    }

    bool active() const override { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Reads what is pending and turns it into records with the Windows action codes.
    std::vector<Record> collect() {
        std::vector<Record> out;
        alignas(inotify_event) char buf[32768];
        while (true) {
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            for (char *p = buf; p < buf + n;) {
                auto *ev = reinterpret_cast<inotify_event *>(p);
                p += sizeof(inotify_event) + ev->len;
                handle_event(*ev, out);
            }
        }
        return out;
    }

    // A file counts as still being written between its creation or change and the close of its writer.
    bool being_written(const std::u16string &name) const { return writing_.count(name) != 0; }

    const std::u16string &folder() const { return folder_; }
    FilemonCallback callback() const { return callback_; }
    unsigned id() const { return id_; }

private:
    bool add_watch(const std::string &native, const std::u16string &rel) {
        int wd = inotify_add_watch(fd_, native.c_str(), kWatchMask);
        if (wd < 0)
            return false;
        dirs_[wd] = rel;
        return true;
    }

    // Watches the folders below native; with found, the files already there are reported as added
    // (files created in a new folder before its watch existed).
    void add_subfolders(const std::string &native, const std::u16string &rel, std::vector<Record> *found) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec)) {
            std::u16string name = rel + (rel.empty() ? u"" : u"\\") + u16(it->path().filename().string());
            std::error_code ec2;
            if (it->is_directory(ec2) && !it->is_symlink(ec2)) {
                if (add_watch(it->path().string(), name))
                    add_subfolders(it->path().string(), name, found);
            } else if (found) {
                found->push_back({name, 1});
            }
        }
    }

    void push(std::vector<Record> &out, const std::u16string &name, int action) {
        // The same notice twice in a row says nothing new (one per write() call otherwise).
        if (!out.empty() && out.back().action == action && out.back().name == name)
            return;
        out.push_back({name, action});
    }

    void handle_event(const inotify_event &ev, std::vector<Record> &out) {
        if (ev.mask & IN_IGNORED) {
            dirs_.erase(ev.wd);
            return;
        }
        if (ev.mask & IN_Q_OVERFLOW)
            return; // the changed names are lost; nothing to pass on
        auto d = dirs_.find(ev.wd);
        if (d == dirs_.end() || ev.len == 0)
            return;
        std::u16string name = d->second + (d->second.empty() ? u"" : u"\\") + u16(ev.name);
        if (ev.mask & IN_ISDIR) {
            // Folder names are not reported (the filter is file names and last writes); new folders of
            // a subtree get their watches, and their files are reported.
            if (subtree_ && (ev.mask & (IN_CREATE | IN_MOVED_TO))) {
                std::string native = native_path(folder_ + u"\\" + name);
                if (add_watch(native, name)) {
                    std::vector<Record> found;
                    add_subfolders(native, name, &found);
                    for (auto &r : found)
                        push(out, r.name, r.action);
                }
            }
            return;
        }
        if (ev.mask & IN_CREATE) {
            writing_[name] = true;
            push(out, name, 1);
        }
        if (ev.mask & IN_MODIFY) {
            writing_[name] = true;
            push(out, name, 3);
        }
        if (ev.mask & IN_CLOSE_WRITE) {
            writing_.erase(name);
            push(out, name, 3);
        }
        if (ev.mask & IN_DELETE) {
            writing_.erase(name);
            push(out, name, 2);
        }
        if (ev.mask & IN_MOVED_FROM) {
            writing_.erase(name);
            push(out, name, 4);
        }
        if (ev.mask & IN_MOVED_TO)
            push(out, name, 5);
    }

    std::u16string folder_;
    std::string root_;
    bool subtree_;
    FilemonCallback callback_;
    unsigned id_;
    int fd_ = -1;
    std::map<int, std::u16string> dirs_;
    std::map<std::u16string, bool> writing_;
};

FilemonImp *find_monitor(unsigned id) {
    std::lock_guard<std::mutex> lock(g_monitors_mutex);
    for (auto &e : g_monitors)
        if (e.first->id() == id)
            return e.first;
    return nullptr;
}

bool alive(unsigned id) {
    return find_monitor(id) != nullptr;
}

// Probes a changed file as the Windows monitor does: an exclusive open tells whether its writer has
// closed it (mode 2), a shared open whether it can be read at all (mode 1).
struct Probe {
    int mode = 0;
    int err = 0;
    long long size = 0;
};

Probe probe_file(const std::u16string &full, bool being_written) {
    Probe p;
    errno = 0;
    std::string native = native_path(full);
    std::error_code ec;
    if (std::filesystem::is_directory(native, ec)) {
        p.err = EACCES;
        return p;
    }
    FILE *f = nullptr;
    if (being_written) {
        errno = EACCES; // the exclusive open fails while a writer has the file
        p.err = EACCES;
        f = fopen(native.c_str(), "rb");
        if (f)
            p.mode = 1;
    } else {
        f = fopen(native.c_str(), "rb");
        if (f)
            p.mode = 2;
        p.err = errno;
    }
    if (f) {
        if (fseeko(f, 0, SEEK_END) == 0)
            p.size = ftello(f);
        fclose(f);
    } else {
        p.err = errno;
    }
    return p;
}

int deliver(FilemonImp *m) {
    std::vector<Record> records = m->collect();
    if (records.empty())
        return 0;
    // The callback may delete this monitor (or make new ones); keep what is needed by value.
    unsigned id = m->id();
    std::u16string folder = m->folder();
    FilemonCallback cb = m->callback();
    std::vector<bool> writing;
    for (auto &r : records)
        writing.push_back(m->being_written(r.name));
    int calls = 0;
    for (size_t i = 0; i < records.size(); i++) {
        const Record &r = records[i];
        if (filemon_paused.load())
            continue;
        std::u16string full = folder + u"\\" + r.name;
        log_info("{\n  changed'%S'\n", full.c_str());
        Probe p = probe_file(full, writing[i]);
        bool call = false;
        switch (r.action) {
        case 1:
        case 3:
            call = p.err == 0;
            break;
        case 2:
        case 5:
            call = true;
            break;
        default:
            break;
        }
        log_info("  %c a(%d),m(%d),err(%02d),size(%9d)\n", call ? '+' : '-', r.action, p.mode, p.err,
                 int(p.size));
        log_info("}\n\n");
        if (call && cb) {
            cb(r.name.c_str(), r.action);
            calls++;
            if (!alive(id))
                break;
        }
    }
    return calls;
}

} // namespace

Filemon *create_filemon(const char16_t *folder, bool subtree, FilemonCallback callback) {
    return new FilemonImp(folder, subtree, callback);
}

int filemon_wait(int timeout_ms) {
    std::vector<pollfd> fds;
    std::vector<unsigned> ids;
    {
        std::lock_guard<std::mutex> lock(g_monitors_mutex);
        for (auto &e : g_monitors) {
            if (e.second != std::this_thread::get_id())
                continue;
            fds.push_back({e.first->fd(), POLLIN, 0});
            ids.push_back(e.first->id());
        }
    }
    if (fds.empty()) {
        if (timeout_ms > 0)
            usleep(useconds_t(timeout_ms) * 1000);
        return 0;
    }
    int r = poll(fds.data(), fds.size(), timeout_ms);
    if (r <= 0)
        return 0;
    int calls = 0;
    for (size_t i = 0; i < fds.size(); i++) {
        if (!(fds[i].revents & POLLIN))
            continue;
        // An earlier callback may have deleted this monitor.
        if (FilemonImp *m = find_monitor(ids[i]))
            calls += deliver(m);
    }
    return calls;
}

std::vector<int> filemon_thread_fds() {
    std::vector<int> out;
    std::lock_guard<std::mutex> lock(g_monitors_mutex);
    for (auto &e : g_monitors)
        if (e.second == std::this_thread::get_id())
            out.push_back(e.first->fd());
    return out;
}
