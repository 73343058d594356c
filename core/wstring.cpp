#include "core/wstring.h"

#include <cstring>
#include <string>

#include "core/format.h"
#include "core/log.h"
#include "core/text.h"

WString_dyn::WString_dyn(char16_t *inline_buf, size_t cap) : buf_(inline_buf), cap_(cap) {
    buf_[0] = 0;
}

WString_dyn::~WString_dyn() {
    delete[] heap_;
}

void WString_dyn::resize(size_t n) {
    if (n == 0)
        n = 1;
    log_info("Resize to %d->", int(cap_));
    auto *fresh = new char16_t[n];
    size_t len = str16_len(buf_);
    if (len > n - 1)
        len = n - 1;
    memcpy(fresh, buf_, len * sizeof(char16_t));
    fresh[len] = 0;
    delete[] heap_;
    heap_ = fresh;
    buf_ = fresh;
    cap_ = n;
    log_info("%d\n", int(cap_));
}

void WString_dyn::vsprintf(const char16_t *fmt, va_list ap) {
    va_list measure;
    va_copy(measure, ap);
    size_t len = size_t(vscwprintf_len(fmt, measure));
    va_end(measure);
    // Formatted aside first: an argument may point into this string's own buffer.
    char16_t small[512];
    std::u16string big;
    char16_t *text = small;
    if (len + 1 > sizeof small / sizeof small[0]) {
        big.resize(len + 1);
        text = big.data();
    }
    wfmt_vsnprintf(text, len + 1, fmt, ap);
    if (cap_ < len + 1)
        resize(len + 1);
    memcpy(buf_, text, (len + 1) * sizeof(char16_t));
}

void WString_dyn::format(const char16_t *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsprintf(fmt, ap);
    va_end(ap);
}

void WString_dyn::append(const char16_t *s) {
    if (!s)
        return;
    size_t len = str16_len(buf_);
    size_t add = str16_len(s);
    if (cap_ < len + add + 1) {
        // s may point into our own buffer, which the growth frees.
        std::u16string copy(s, add);
        resize(len + add + 1);
        memcpy(buf_ + len, copy.data(), add * sizeof(char16_t));
    } else {
        memmove(buf_ + len, s, add * sizeof(char16_t));
    }
    buf_[len + add] = 0;
}

void WString_dyn::assign(const char16_t *s) {
    if (!s)
        s = u"";
    size_t add = str16_len(s);
    if (cap_ < add + 1) {
        std::u16string copy(s, add);
        buf_[0] = 0; // the old text need not survive an assignment's growth
        resize(add + 1);
        memcpy(buf_, copy.data(), add * sizeof(char16_t));
    } else {
        memmove(buf_, s, add * sizeof(char16_t));
    }
    buf_[add] = 0;
}

size_t WString_dyn::Length() const {
    return str16_len(buf_);
}

WStringShort::WStringShort() : WString_dyn(inline_, 128) {}
WStringShort::WStringShort(const char16_t *s) : WString_dyn(inline_, 128) {
    assign(s);
}
WStringShort::~WStringShort() = default;

WString::WString() : WString_dyn(inline_, 4096) {}
WString::WString(const char16_t *s) : WString_dyn(inline_, 4096) {
    assign(s);
}
WString::~WString() = default;
