#include "update/torrent_source.h"

#include "core/dynlib.h"
#include "core/log.h"
#include "core/text.h"

#include <curl/curl.h>
#include <string>

namespace {

struct Sink {
    std::string *body;
    size_t limit;
    const std::function<bool()> *cancel;
    bool too_large = false;
    bool cancelled = false;
};

int on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Sink *s = static_cast<Sink *>(user);
    if (*s->cancel && (*s->cancel)()) {
        s->cancelled = true;
        return 1; // aborts the transfer
    }
    return 0;
}

size_t on_data(char *data, size_t size, size_t count, void *user) {
    Sink *s = static_cast<Sink *>(user);
    size_t n = size * count;
    if (s->body->size() + n > s->limit) {
        s->too_large = true;
        return 0; // aborts the transfer
    }
    s->body->append(data, n);
    return n;
}

// libcurl is opened for the first download: a run that fetches nothing never maps it and the dozen
// libraries it pulls in, which would add about a third to the start of every run.
struct Curl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    CURLcode (*easy_setopt)(CURL *, CURLoption, ...) = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    std::string error; // why it could not be opened
};

const Curl &curl_lib() {
    static const Curl lib = [] {
        Curl c;
        DynLib so;
        if (!so.open(CRVN_CURL_SONAME) || !so.find(c.global_init, "curl_global_init") ||
            !so.find(c.easy_init, "curl_easy_init") || !so.find(c.easy_setopt, "curl_easy_setopt") ||
            !so.find(c.easy_perform, "curl_easy_perform") || !so.find(c.easy_cleanup, "curl_easy_cleanup") ||
            !so.find(c.easy_strerror, "curl_easy_strerror")) {
            std::string why = so.error();
            c = Curl();
            c.error = why;
        } else if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            c = Curl();
            c.error = CRVN_CURL_SONAME " could not be set up";
        }
        return c;
    }();
    return lib;
}

} // namespace

bool is_http_source(const std::string &url) {
    return str_istr(url.c_str(), "http://") == url.c_str() ||
           str_istr(url.c_str(), "https://") == url.c_str();
}

std::string source_for_log(const std::string &url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    size_t start = scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
    if (at == std::string::npos || at < start)
        return url;
    return url.substr(0, start) + "***@" + url.substr(at + 1);
}

bool fetch_url(const std::string &url, std::string &body, const FetchLimits &limits,
               const std::function<bool()> &cancel) {
    body.clear();
    const Curl &curl = curl_lib();
    if (!curl.easy_init) {
        log_error("ERROR: failed to fetch '%s': %s\n", source_for_log(url).c_str(), curl.error.c_str());
        return false;
    }
    CURL *c = curl.easy_init();
    if (!c) {
        log_error("ERROR: failed to fetch '%s': %s\n", source_for_log(url).c_str(), "no transfer handle");
        return false;
    }
    char err[CURL_ERROR_SIZE] = {};
    Sink sink{&body, limits.max_bytes, &cancel};
    curl.easy_setopt(c, CURLOPT_URL, url.c_str());
    curl.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl.easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.timeout_ms);
    curl.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.timeout_ms);
    curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.max_bytes));
    curl.easy_setopt(c, CURLOPT_USERAGENT, "Corvane v1.17.7");
    curl.easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl.easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
    curl.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    CURLcode rc = curl.easy_perform(c);
    curl.easy_cleanup(c);
    if (rc == CURLE_OK)
        return true;
    std::string why = sink.cancelled ? "cancelled"
                      : sink.too_large || rc == CURLE_FILESIZE_EXCEEDED
                          ? "larger than " + std::to_string(limits.max_bytes) + " bytes"
                          : (err[0] ? err : curl.easy_strerror(rc));
    log_error("ERROR: failed to fetch '%s': %s\n", source_for_log(url).c_str(), why.c_str());
    body.clear();
    return false;
}
