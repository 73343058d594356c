// The drive table: letters, types, volumes, sizes, attributes, the read-only hook and formatting.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include "laptop_system.h"
#include "platform/actions.h"
#include "platform/drives.h"
#include "platform/env.h"
#include "platform/fs.h"

using namespace standin_test;

using Drives = LaptopSystem;

TEST_F(Drives, TableGivesLettersTypesAndTheMapping) {
    // Bit 0 stands for A, so bits 2 to 5 are the drives C to F.
    EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5));
    // The letter's case and a missing backslash do not matter, but a path below the root is no
    // root and gives DRIVE_NO_ROOT_DIR. F: has a type even though it is not ready in the tests
    // below.
    struct {
        const char16_t *root;
        UINT type;
    } cases[] = {{u"C:\\", DRIVE_FIXED},          {u"d:\\", DRIVE_REMOVABLE},
                 {u"E:\\", DRIVE_CDROM},          {u"F:", DRIVE_REMOVABLE},
                 {u"Z:\\", DRIVE_NO_ROOT_DIR},    {u"C:\\Windows\\", DRIVE_NO_ROOT_DIR},
                 {u"nonsense", DRIVE_NO_ROOT_DIR}};
    for (auto &c : cases)
        EXPECT_EQ(GetDriveTypeW(c.root), c.type) << (int)c.root[0];
    // Each drive of the table is a folder below the fixture's own folder, so the tests can prepare
    // files with native paths and read them back through Windows paths.
    EXPECT_EQ(native_path(u"D:\\autorun.inf"), folder + "/D/autorun.inf");
    EXPECT_EQ(native_path(u"C:\\Windows\\inf\\oem1.inf"), folder + "/C/Windows/inf/oem1.inf");
    EXPECT_EQ(env_get_or(u"windir"), u"C:\\Windows");
    EXPECT_EQ(env_get_or(u"SystemDrive"), u"C:");
    EXPECT_EQ(env_get_or(u"PROCESSOR_ARCHITECTURE"), u"AMD64");
    EXPECT_EQ(env_get_or(u"COMPUTERNAME"), u"T480-TEST");
    EXPECT_EQ(expand_env(u"%windir%\\inf\\"), u"C:\\Windows\\inf\\");
}

TEST_F(Drives, VolumeInformationAndItsErrors) {
    char16_t label[261], fsname[32];
    DWORD serial = 0, maxlen = 0, flags = 0;
    ASSERT_TRUE(GetVolumeInformationW(u"D:\\", label, 261, &serial, &maxlen, &flags, fsname, 32));
    EXPECT_EQ(std::u16string(label), u"STICK");
    EXPECT_EQ(std::u16string(fsname), u"FAT32");
    EXPECT_EQ(flags & FILE_READ_ONLY_VOLUME, 0u);
    EXPECT_EQ(maxlen, 255u);
    // Output pointers the caller does not need may be null. The read-only flag is set for the CD
    // drive E:, while the stick above lacks it.
    ASSERT_TRUE(GetVolumeInformationW(u"E:\\", label, 261, nullptr, nullptr, &flags, nullptr, 0));
    EXPECT_NE(flags & FILE_READ_ONLY_VOLUME, 0u);
    // Three failures are kept apart: a drive without a medium, a letter that is not in the table,
    // and a root without its backslash. GetDriveTypeW is less strict and accepts "F:".
    struct {
        const char16_t *root;
        DWORD error;
    } fails[] = {{u"F:\\", ERROR_NOT_READY}, {u"Z:\\", ERROR_PATH_NOT_FOUND}, {u"C:", ERROR_INVALID_NAME}};
    for (auto &f : fails) {
        EXPECT_FALSE(GetVolumeInformationW(f.root, label, 261, nullptr, nullptr, nullptr, nullptr, 0));
        EXPECT_EQ(GetLastError(), f.error);
    }
    // "STICK" needs six characters with its terminator, so a buffer of 3 makes the call fail
    // instead of returning a cut label.
    EXPECT_FALSE(GetVolumeInformationW(u"D:\\", label, 3, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);

    // The return value says whether the volume is read-only, and ok says whether the answer means
    // anything. For Z both are false, so a caller that ignores ok would take an unknown drive for
    // a writable one.
    bool ok = false;
    EXPECT_TRUE(standin_volume_is_readonly('E', &ok));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(standin_volume_is_readonly('d', &ok));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(standin_volume_is_readonly('Z', &ok));
    EXPECT_FALSE(ok);
}

TEST_F(Drives, FreeSpaceFromTheTableOrTheFolder) {
    ULARGE_INTEGER avail, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"D:\\", &avail, &total, &free));
    EXPECT_EQ(total.QuadPart, 8004304896ull);
    EXPECT_EQ(avail.QuadPart / 1048576, 7400ull);
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"F:\\", &avail, &total, &free));
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"Q:\\", &avail, &total, &free));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // This entry gives no size, so the numbers come from the file system that holds the folder.
    // They differ from machine to machine, which is why the test only asks for a total above 0.
    add_ini("[Drives]\nG=type=remote; folder=G");
    fs::create_directories(folder + "/G");
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"G:\\", &avail, &total, &free));
    EXPECT_GT(total.QuadPart, 0ull);
}

TEST_F(Drives, FileAttributes) {
    // A leading dot is what makes this folder hidden; RECYCLER, without one, has the directory
    // attribute alone.
    fs::create_directories(folder + "/D/.hidden");
    fs::create_directories(folder + "/D/RECYCLER");
    write_file(folder + "/D/autorun.inf", "[autorun]\r\nopen=setup.exe\r\n");
    write_file(folder + "/D/ro.txt", "x");
    // Taking away the owner's write permission is what shows up as FILE_ATTRIBUTE_READONLY.
    fs::permissions(folder + "/D/ro.txt", fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(GetFileAttributesW(u"D:\\RECYCLER"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(u"D:\\.hidden"), DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(u"D:\\autorun.inf"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesW(u"D:\\ro.txt") & FILE_ATTRIBUTE_READONLY, DWORD(FILE_ATTRIBUTE_READONLY));
    // The error depends on the parent: RECYCLER exists, so only the file is missing, while below
    // the absent folder "nowhere" the path itself is reported as not found.
    EXPECT_EQ(GetFileAttributesW(u"D:\\RECYCLER\\not_a_virus.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(u"D:\\nowhere\\x.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Drives, FormattingIsRecordedAndTouchesNothing) {
    write_file(folder + "/D/keep.txt", "data");
    // Drives are counted from A = 0, so 3 is D: and 25 is Z:. The call for D: is written to the
    // action log and reports a cancelled format; Z: is not in the table, fails and leaves no
    // entry, so the log holds one line.
    EXPECT_EQ(SHFormatDrive(nullptr, 3, 1, 0), SHFMT_CANCEL);
    EXPECT_EQ(SHFormatDrive(nullptr, 25, 1, 0), SHFMT_ERROR);
    EXPECT_EQ(read_file_text(folder + "/D/keep.txt"), "data");
    auto log = action_log_read();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].action, u"SHFormatDrive");
    EXPECT_EQ(log[0].detail, u"D: id=1 options=0");
}

TEST_F(Drives, DosAttributesFromSambaStyleXattr) {
    fs::create_directories(folder + "/D/x");
    // The length 5 includes the terminating null of "0x16". The value is 0x10 + 0x4 + 0x2:
    // directory, system and hidden. A file system without user attributes skips the test instead
    // of failing it.
    if (setxattr((folder + "/D/x").c_str(), "user.DOSATTRIB", "0x16", 5, 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system";
    EXPECT_EQ(GetFileAttributesW(u"D:\\x"),
              DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

TEST_F(Drives, SystemEntriesAtTheRootOfADrive) {
    fs::create_directories(folder + "/D/System Volume Information");
    // The same name one level down must stay a plain directory, because the system names count
    // only at the root of a drive.
    fs::create_directories(folder + "/D/data/System Volume Information");
    const DWORD sys = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    EXPECT_EQ(GetFileAttributesW(u"D:\\System Volume Information"), sys);
    EXPECT_EQ(GetFileAttributesW(u"D:\\data\\System Volume Information"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    // The system list in the new entry replaces the built-in names instead of adding to them:
    // boot.ini becomes hidden and system, and System Volume Information loses both attributes in
    // the last check.
    add_ini("[Drives]\nD=type=removable; folder=D; system=boot.ini");
    write_file(folder + "/D/boot.ini", "[boot loader]\r\n");
    EXPECT_EQ(GetFileAttributesW(u"D:\\boot.ini"),
              DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(GetFileAttributesW(u"D:\\System Volume Information"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
}
