#pragma once
// Growable wide-string buffers with inline storage: WStringShort (128) and WString (4096).
#include <cstdarg>
#include <cstddef>

class WString_dyn {
public:
    virtual ~WString_dyn();
    WString_dyn(const WString_dyn&) = delete;
    WString_dyn& operator=(const WString_dyn&) = delete;

    void resize(size_t n);
    void format(const char16_t* fmt, ...);
    void vsprintf(const char16_t* fmt, va_list ap);
    void append(const char16_t* s);
    void assign(const char16_t* s);

    const char16_t* Get() const { return buf_; }
    char16_t* GetV() { return buf_; }
    size_t Length() const;
    size_t capacity() const { return cap_; }
    bool on_heap() const { return heap_ != nullptr; }
    operator const char16_t*() const { return buf_; }

protected:
    WString_dyn(char16_t* inline_buf, size_t cap);

private:
    char16_t* heap_ = nullptr;
    char16_t* buf_;
    size_t cap_;
};

class WStringShort : public WString_dyn {
public:
    WStringShort();
    explicit WStringShort(const char16_t* s);
    ~WStringShort() override;

private:
    char16_t inline_[128];
};

class WString : public WString_dyn {
public:
    WString();
    explicit WString(const char16_t* s);
    ~WString() override;

private:
    char16_t inline_[4096];
};
