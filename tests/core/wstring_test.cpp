#include "core/wstring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/log.h"

namespace {

class WStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_ = tmpfile();
        g_log.console = console_;
        g_log.verbose = 511;
    }
    void TearDown() override {
        g_log.console = nullptr;
        fclose(console_);
    }
    std::string console_text() {
        fflush(console_);
        rewind(console_);
        std::string out;
        char buf[1024];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, console_)) > 0)
            out.append(buf, n);
        return out;
    }
    FILE *console_ = nullptr;
};

TEST_F(WStringTest, NewStringsAreEmptyInline) {
    WStringShort s;
    WString w;
    EXPECT_EQ(s.capacity(), 128u);
    EXPECT_EQ(w.capacity(), 4096u);
    EXPECT_FALSE(s.on_heap());
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(std::u16string(w.Get()), u"");
}

TEST_F(WStringTest, FormatGrowsExactlyAndLogsOnce) {
    WStringShort s;
    std::u16string long_text(200, u'x');
    s.format(u"%s", long_text.c_str());
    EXPECT_TRUE(s.on_heap());
    EXPECT_EQ(s.capacity(), 201u);
    EXPECT_EQ(std::u16string(s.Get()), long_text);
    EXPECT_EQ(console_text(), "Resize to 128->201\n");
    // Fits now: no further growth.
    s.format(u"%d", 5);
    EXPECT_EQ(s.capacity(), 201u);
    EXPECT_EQ(console_text(), "Resize to 128->201\n");
}

TEST_F(WStringTest, AppendKeepsTextAcrossGrowth) {
    WStringShort s(u"abc");
    std::u16string tail(300, u'y');
    s.append(tail.c_str());
    EXPECT_EQ(std::u16string(s.Get()), u"abc" + tail);
    EXPECT_EQ(s.capacity(), 304u);
    s.append(u"z");
    EXPECT_EQ(s.capacity(), 305u);
    // A string never shrinks.
    s.assign(u"q");
    EXPECT_EQ(s.capacity(), 305u);
    EXPECT_EQ(std::u16string(s.Get()), u"q");
}

TEST_F(WStringTest, ArgumentsMayPointIntoTheString) {
    WStringShort s(u"path");
    s.format(u"%s\\%s", s.Get(), s.Get());
    EXPECT_EQ(std::u16string(s.Get()), u"path\\path");
    std::u16string big(127, u'a');
    s.assign(big.c_str());
    s.append(s.Get()); // grows while reading itself
    EXPECT_EQ(std::u16string(s.Get()), big + big);
    s.format(u"%s%s", s.Get(), u"!");
    EXPECT_EQ(std::u16string(s.Get()), big + big + u"!");
}

void vformat(WString_dyn &s, const char16_t *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    s.vsprintf(fmt, ap);
    va_end(ap);
}

TEST_F(WStringTest, VsprintfWithNarrowArgument) {
    WString s;
    vformat(s, u"%S=%d", "drv\xe9", 3);
    EXPECT_EQ(std::u16string(s.Get()), u"drv\u00e9=3");
    EXPECT_EQ(std::u16string(static_cast<const char16_t *>(s)), u"drv\u00e9=3");
}

} // namespace
