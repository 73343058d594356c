// The .reg reader and writer: regedit's format, both encodings, hex values, deletions, round trips.
#include <gtest/gtest.h>

#include "platform/regfile.h"
#include "platform/wintypes.h"
#include "platform/wtext.h"
#include "standin_fixture.h"

using namespace standin_test;

namespace {

std::string utf16(const std::string &utf8) {
    std::string b = "\xFF\xFE";
    for (char16_t c : wtext::from_utf8(utf8)) {
        b += char(c & 0xFF);
        b += char(c >> 8);
    }
    return b;
}

const RegValue *value(const RegTree &t, const char16_t *key, const char16_t *name) {
    const RegKey *k = t.find(key);
    return k ? k->value(name) : nullptr;
}

const char *kSample =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; exported\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_8086&DEV_1234\\3&1&0&10]\r\n"
    "\"DeviceDesc\"=\"Grüne \\\"Karte\\\" C:\\\\x\"\r\n"
    "@=\"default\"\r\n"
    "\"HardwareID\"=hex(7):50,00,43,00,49,00,00,00,41,00,00,00,00,00\r\n"
    "\"Capabilities\"=dword:0000001A\r\n"
    "\"Blob\"=hex:01,02,\\\r\n"
    "  03,ff\r\n"
    "\"Big\"=hex(b):01,00,00,00,00,00,00,00\r\n"
    "\"Path\"=hex(2):25,00,00,00\r\n"
    "\"Empty\"=hex:\r\n";

} // namespace

TEST(RegFile, ReadsTheTypesRegeditWrites) {
    for (const std::string &bytes :
         {std::string(kSample), utf16(kSample), "\xEF\xBB\xBF" + std::string(kSample)}) {
        RegTree t;
        std::string err;
        ASSERT_TRUE(regfile_parse(bytes, t, &err)) << err;
        const char16_t *k =
            u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_8086&DEV_1234\\3&1&0&10";
        const RegValue *desc = value(t, k, u"DeviceDesc");
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->type, REG_SZ);
        EXPECT_EQ(wtext::sz_from_bytes(desc->data), u"Grüne \"Karte\" C:\\x");
        EXPECT_EQ(desc->data.size() % 2, 0u);
        EXPECT_EQ(desc->data[desc->data.size() - 1], 0); // stored with its terminator
        EXPECT_EQ(wtext::sz_from_bytes(value(t, k, u"")->data), u"default");
        const RegValue *hw = value(t, k, u"hardwareid"); // names compare case-insensitively
        ASSERT_NE(hw, nullptr);
        EXPECT_EQ(hw->type, REG_MULTI_SZ);
        EXPECT_EQ(wtext::multi_sz_from_bytes(hw->data), (std::vector<std::u16string>{u"PCI", u"A"}));
        EXPECT_EQ(hw->data.size(), 14u);
        const RegValue *caps = value(t, k, u"Capabilities");
        EXPECT_EQ(caps->type, REG_DWORD);
        EXPECT_EQ(caps->data, (std::vector<uint8_t>{0x1A, 0, 0, 0}));
        EXPECT_EQ(value(t, k, u"Blob")->data, (std::vector<uint8_t>{1, 2, 3, 0xFF}));
        EXPECT_EQ(value(t, k, u"Big")->type, 11u);
        EXPECT_EQ(value(t, k, u"Path")->type, REG_EXPAND_SZ);
        EXPECT_TRUE(value(t, k, u"Empty")->data.empty());
        // keys too are case-insensitive, and ControlSet001 is the current control set
        EXPECT_NE(t.find(u"hkey_local_machine\\system\\ControlSet001\\enum\\pci"), nullptr);
    }
}

TEST(RegFile, RejectsBrokenFilesWithTheLine) {
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"REGEDIT5\r\n", "line 1"},
        {"Windows Registry Editor Version 5.00\r\n\"a\"=\"b\"\r\n", "line 2: value outside a key"},
        {"Windows Registry Editor Version 5.00\r\n[HKEY_NOWHERE\\x]\r\n", "line 2: unknown root key"},
        {"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\x]\r\n\"a\"=dword:123456789\r\n",
         "line 3: bad dword"},
        {"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\x]\r\n\"a\"=hex:1,zz\r\n",
         "line 3: bad hex bytes"},
        {"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\x]\r\n\"a\"=\"open\r\n",
         "line 3: unterminated string"},
        {"", "line 1: empty file"},
    };
    for (auto &c : cases) {
        RegTree t;
        std::string err;
        EXPECT_FALSE(regfile_parse(c.text, t, &err)) << c.text;
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
}

TEST(RegFile, DeletionsApplyInFileOrder) {
    RegTree base;
    base.set_sz(u"HKLM\\A\\B", u"x", u"1");
    base.set_sz(u"HKLM\\A\\C", u"y", u"2");
    base.set_sz(u"HKLM\\A", u"keep", u"3");
    base.set_sz(u"HKLM\\A", u"gone", u"4");
    RegTree changes;
    ASSERT_TRUE(regfile_parse("Windows Registry Editor Version 5.00\r\n"
                              "[-HKEY_LOCAL_MACHINE\\A\\B]\r\n"
                              "[HKEY_LOCAL_MACHINE\\A\\B]\r\n\"new\"=\"5\"\r\n"
                              "[HKEY_LOCAL_MACHINE\\A]\r\n\"gone\"=-\r\n"
                              "[-HKEY_LOCAL_MACHINE\\A\\C]\r\n",
                              changes));
    base.apply(changes);
    EXPECT_EQ(base.find(u"HKEY_LOCAL_MACHINE\\A\\C"), nullptr);
    ASSERT_NE(base.find(u"HKEY_LOCAL_MACHINE\\A\\B"), nullptr);
    EXPECT_EQ(base.find(u"HKEY_LOCAL_MACHINE\\A\\B")->value(u"x"), nullptr); // the key came back empty
    EXPECT_NE(base.find(u"HKEY_LOCAL_MACHINE\\A\\B")->value(u"new"), nullptr);
    EXPECT_EQ(base.find(u"HKEY_LOCAL_MACHINE\\A")->value(u"gone"), nullptr);
    EXPECT_NE(base.find(u"HKEY_LOCAL_MACHINE\\A")->value(u"keep"), nullptr);
}

TEST(RegFile, WriterRoundTripsEveryValueExactly) {
    RegTree t;
    const char16_t *k = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Test \"quoted\" [x]";
    t.set_sz(k, u"", u"default");
    t.set_sz(k, u"Name with \\ and \"", u"C:\\Windows\\inf\\");
    t.set_multi_sz(k, u"HardwareID", {u"USB\\VID_046D&PID_C52B&REV_1211", u"USB\\VID_046D&PID_C52B"});
    t.set_multi_sz(k, u"EmptyList", {});
    t.set_dword(k, u"Flags", 0xDEADBEEF);
    std::vector<uint8_t> blob(300);
    for (size_t i = 0; i < blob.size(); i++)
        blob[i] = uint8_t(i * 7);
    t.set(k, u"EDID", REG_BINARY, blob);
    t.set(k, u"Unterminated", REG_SZ, {0x41, 0x00, 0x42, 0x00});
    t.set(k, u"ShortDword", REG_DWORD, {1, 2});
    t.set(k, u"Lines", REG_SZ, wtext::sz_bytes(u"a\r\nb"));
    t.create(u"HKEY_CURRENT_USER\\Software\\Empty");
    std::string text = regfile_format(t);
    ASSERT_EQ(text.substr(0, 2), "\xFF\xFE");

    RegTree back;
    std::string err;
    ASSERT_TRUE(regfile_parse(text, back, &err)) << err;
    const RegKey *a = t.find(k);
    const RegKey *b = back.find(k);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->values.size(), b->values.size());
    for (size_t i = 0; i < a->values.size(); i++) {
        SCOPED_TRACE(wtext::to_utf8(a->values[i].name));
        EXPECT_EQ(a->values[i].name, b->values[i].name);
        EXPECT_EQ(a->values[i].type, b->values[i].type);
        EXPECT_EQ(a->values[i].data, b->values[i].data);
    }
    EXPECT_NE(back.find(u"HKEY_CURRENT_USER\\Software\\Empty"), nullptr);

    // regedit's layout: dword and string forms, lines of at most 80 columns continued with "\"
    std::u16string u;
    for (size_t i = 2; i + 1 < text.size(); i += 2)
        u += char16_t((unsigned char)text[i] | ((unsigned char)text[i + 1] << 8));
    std::string s = wtext::to_utf8(u);
    EXPECT_NE(s.find("\"Flags\"=dword:deadbeef\r\n"), std::string::npos);
    EXPECT_NE(s.find("\"Name with \\\\ and \\\"\"=\"C:\\\\Windows\\\\inf\\\\\"\r\n"), std::string::npos);
    EXPECT_NE(s.find("\"Unterminated\"=hex(1):41,00,42,00\r\n"), std::string::npos);
    EXPECT_NE(s.find("\"EmptyList\"=hex(7):00,00\r\n"), std::string::npos);
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find("\r\n", start);
        EXPECT_LE(end - start, 80u) << s.substr(start, end - start);
        start = end + 2;
    }
}

TEST(RegFile, FixtureRegistryReads) {
    RegTree t;
    std::string err;
    ASSERT_TRUE(regfile_read(data_dir() + "/laptop/registry.reg", t, &err)) << err;
    const RegKey *edid = t.find(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\LEN40A0\\4&"
                                u"1a9ab2c6&0&UID265988\\Device Parameters");
    ASSERT_NE(edid, nullptr);
    EXPECT_EQ(edid->value(u"EDID")->data.size(), 128u);
}

TEST(RegFile, ChangeSetsWriteOnlyWhatTheyHold) {
    RegTree changes;
    ASSERT_TRUE(regfile_parse("Windows Registry Editor Version 5.00\r\n"
                              "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Set]\r\n\"v\"=dword:00000001\r\n\"old\"=-\r\n",
                              changes));
    std::string bytes = regfile_format(changes);
    std::u16string u;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        u += char16_t((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8));
    EXPECT_EQ(wtext::to_utf8(u),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Set]\r\n\"v\"=dword:00000001\r\n\"old\"=-\r\n\r\n");
    RegTree back;
    ASSERT_TRUE(regfile_parse(bytes, back));
    RegTree base;
    base.set_sz(u"HKLM\\SOFTWARE\\Gone", u"x", u"1");
    base.set_sz(u"HKLM\\SOFTWARE\\Set", u"old", u"1");
    base.apply(back);
    EXPECT_EQ(base.find(u"HKLM\\SOFTWARE\\Gone"), nullptr);
    EXPECT_EQ(base.find(u"HKLM\\SOFTWARE\\Set")->value(u"old"), nullptr);
    EXPECT_NE(base.find(u"HKLM\\SOFTWARE\\Set")->value(u"v"), nullptr);
}
