#pragma once
// The USB drive wizard's copy list: what goes where on the target drive, the size figures and the
// portable settings and autorun files written on the way.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes.h"

class Collection;

// What the copy list reads from the rest of the program (the shown driver list, the language and
// theme stores, the page); the wizard supplies the real ones, tests their own.
class UsbCopyHost {
public:
    virtual ~UsbCopyHost() = default;
    // The collection shown in the driver list; nullptr when there is none.
    virtual Collection *collection() = 0;
    // Whether a checked driver row comes from a driverpack whose name contains text.
    virtual bool hasPack(const char16_t *text) = 0;
    // The file of the language selected in the main window's language list.
    virtual std::u16string languagePath() = 0;
    // The file of the theme with this name.
    virtual std::u16string themePath(const char16_t *theme) = 0;
    // The current language's id (STR_LANG_ID), empty when unset.
    virtual std::u16string langId() = 0;
    // The temporary folder (GetTempPathW); empty when it cannot be had.
    virtual std::u16string tempFolder() = 0;
    virtual int releaseNumber() = 0;
    // The wait cursor during the recompute, the arrow after it.
    virtual void busy(bool on) = 0;
    // The required, available and executable figures on the page.
    virtual void showFigures(HWND page, const std::u16string &required, const std::u16string &available,
                             const std::u16string &executable) = 0;
};

// The texts into their controls of the wizard pages (only the ids the page has take effect), then
// the whole page redrawn so that the red colouring follows the figures.
void usb_show_figures(HWND page, const std::u16string &required, const std::u16string &available,
                      const std::u16string &executable);

// The list with the wizard's choices; the wizard object builds on it.
class UsbCopyList {
public:
    // Rebuilds the list from nothing, writes the temporary files and shows the figures on the page.
    void update(HWND page);
    // Adds source when it is a file; a destination that would leave the drive root is refused.
    void addFile(const std::u16string &source, const std::u16string &destination);
    // Adds every file under source, recursively, below root + destination.
    void addFolder(const std::u16string &source, const std::u16string &destination);
    void clearLists();
    // The drive root, such as E:\ for drive E.
    std::u16string root() const;

    UsbCopyHost *host = nullptr;

    std::vector<std::u16string> sources;
    std::vector<std::u16string> destinations;
    int64_t bytesRequired = 0;
    int64_t bytesAvailable = 0;
    int64_t bytesCopied = 0;
    int64_t bytesExecutable = 0;
    int targetDrive = 0;
    int packChoice = 0;
    int langChoice = 0;
    int themeChoice = 0;
    std::u16string extraFolder;
    bool extraFolderEdited = false;
    bool onlineIndexes = false;
    bool expertMode = false;
    bool noUpdateCheck = true;
    bool noSnapshots = false;
    bool noLogFiles = false;
    bool autorunFiles = true;

private:
    bool append(const std::u16string &source, std::u16string destination, int64_t size);
};

// Whether a driverpack file name marks a network driverpack ("_LAN_", "_WLAN-WiFi_", "_WWAN-4G_").
bool usb_is_network_pack(const char16_t *filename);
// The figure texts: "N MB" above 1048575 bytes, else "N KB"; "N MB" always.
std::u16string usb_required_text(int64_t bytes);
std::u16string usb_mb_text(int64_t bytes);
// Whether destination lies inside root: no "." or ".." step and no drive or stream colon after it.
bool usb_inside_root(const std::u16string &root, const std::u16string &destination);
