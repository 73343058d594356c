#pragma once
// The USB drive wizard object: the copy list with the choices of the pages and the work on the drive.
#include <cstdint>
#include <memory>

#include "usbwizard/copylist.h"
#include "usbwizard/usbcopy.h"

class UsbWizard : public UsbCopyList {
public:
    explicit UsbWizard(UsbCopyHost *copyHost);

    // Deletes everything on the target drive but its system entries.
    void deleteFiles(HWND owner);
    void deleteTree(const std::u16string &folder);
    void formatDrive(HWND owner);
    void copyFiles(HWND owner);
    void showCopyProgress(int64_t transferred, int64_t fileSize);

    std::unique_ptr<UsbProgress> progress;
    uint32_t copyIndex = 0;
    bool moreDrives = false;
    // Pause between attempts to remove a folder.
    int retryWaitMs = 1000;

private:
    // Whether a program-form path lies on the target drive's own folder (never outside it).
    bool onDrive(const std::u16string &path) const;
};

// The wizard being shown; the pages and the progress routine reach it only through this.
extern UsbWizard *g_usb_wizard;
