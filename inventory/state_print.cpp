// The State's log blocks: the system facts and every device with its driver.
#include "core/log.h"
#include "inventory/state.h"

#include <cstring>

// Log blocks
// -----------------------------------------------------------------------------------------

void State::print() const {
    // The two if blocks below read the verbosity bits separately, so the device list can follow
    // either form of the system facts or stand alone.
    int verbose = g_log.verbose;
    int major, minor, build;
    getWinVer(&major, &minor, &build);
    // architecture and the version can carry emulated values after apply_emulation; real_arch()
    // and real_version() keep the scanned ones.
    const char *bits = architecture ? "64-bit" : "32-bit";
    // laptop starts at 0, so a State for which it has not been worked out yet prints as Desktop.
    const char *type = isLaptop() ? "Laptop" : "Desktop";

    // The batch form wins when both bits are set. The batch bit without the sysinfo bit prints no
    // system facts.
    if ((verbose & LOG_VERBOSE_BATCH) && (verbose & LOG_VERBOSE_SYSINFO)) {
        log_write("%S (%d.%d.%d), ", getOSName(), major, minor, build);
        log_write("%s\n", bits);
        log_write("%s, ", type);
        log_write("Product='%S', ", getProduct());
        log_write("Model='%S', ", getModel());
        log_write("Manuf='%S'\n", getManuf());
    } else if (verbose & LOG_VERBOSE_SYSINFO) {
        log_write("Windows\n");
        log_write("  Version:     %S (%d.%d.%d)\n", getOSName(), major, minor, build);
        log_write("  PlatformId:  %d\n", int(version_info.dwPlatformId));
        // One character more than the 128 of szCSDVersion, so a field filled to its last character
        // still ends in a zero.
        char16_t sp[129];
        std::memcpy(sp, version_info.szCSDVersion, sizeof version_info.szCSDVersion);
        sp[128] = 0;
        log_write("  Update:      %S\n", sp);
        // After the plain GetVersionExW call the record size is 276, and the fields below were not
        // filled by the system.
        if (version_info.dwOSVersionInfoSize == VERSIONINFO_SIZE_EX) {
            log_write("  ServicePack: %d.%d\n", int(version_info.wServicePackMajor),
                      int(version_info.wServicePackMinor));
            log_write("  SuiteMask:   %d\n", int(version_info.wSuiteMask));
            log_write("  ProductType: %d\n", int(version_info.wProductType));
        }
        log_write("\nEnvironment\n");
        log_write("  windir:      %S\n", text(windir));
        log_write("  temp:        %S\n", text(temp));

        log_write("\nMotherboard\n");
        log_write("  Product:     %S\n", text(product));
        log_write("  Model:       %S\n", text(model));
        log_write("  Manuf:       %S\n", text(manuf));
        log_write("  cs_Model:    %S\n", text(cs_model));
        log_write("  cs_Manuf:    %S\n", text(cs_manuf));
        log_write("  Chassis:     %d\n", chassis);

        SYSTEM_POWER_STATUS ps = power_status();
        log_write("\nBattery\n");
        log_write("  AC_Status:   ");
        if (ps.ACLineStatus == 0)
            log_write("Offline\n");
        else if (ps.ACLineStatus == 1)
            log_write("Online\n");
        else
            log_write("Unknown\n");
        int flag = ps.BatteryFlag;
        log_write("  Flags:       %d", flag);
        // The tags are independent bits: a flag byte of 9 prints [high][charging].
        if (flag & 1)
            log_write("[high]");
        if (flag & 2)
            log_write("[low]");
        if (flag & 4)
            log_write("[critical]");
        if (flag & 8)
            log_write("[charging]");
        if (flag & 128)
            log_write("[no battery]");
        if (flag == 255)
            log_write("[unknown]");
        log_write("\n");
        // 255 stands for an unknown percentage, and 0xFFFFFFFF for an unknown time below; such
        // lines are left out.
        if (ps.BatteryLifePercent != 255)
            log_write("  Charged:      %d\n", int(ps.BatteryLifePercent));
        // Seconds become whole minutes with the rest dropped: 5430 prints 90 mins.
        if (ps.BatteryLifeTime != 0xFFFFFFFFu)
            log_write("  LifeTime:     %d mins\n", int(ps.BatteryLifeTime / 60));
        if (ps.BatteryFullLifeTime != 0xFFFFFFFFu)
            log_write("  FullLifeTime: %d mins\n", int(ps.BatteryFullLifeTime / 60));

        log_write("\nMonitors\n");
        for (const MonitorSize &m : monitor_list()) {
            double ratio = m.ratio();
            // The limit is the one in is_wide_monitor: height 30 and width 53 give 1.767 and
            // "wide", 30 and 40 give 1.333 and no word.
            log_write("  %dcmx%dcm (%.1fin)\t%.3f %s\n", m.height, m.width, m.diagonal_in(), ratio,
                      ratio > 1.35 ? "wide" : "");
        }

        log_write("\nMisc\n");
        log_write("  Type:        %s\n", type);
        log_write("  Locale:      %X\n", locale);
        log_write("  CPU_Arch:    %s\n", bits);
        log_write("\n");
    }

    if (verbose & LOG_VERBOSE_DEVICES) {
        for (const Device &cur : Devices_list) {
            // A Device keeps texts such as HardwareID as pool offsets, so it needs this State to
            // resolve them.
            cur.print(*this);
            log_write("DriverInfo\n");
            // A negative index or one past the end of Drivers_list means no installed driver to
            // show.
            if (cur.driver_index >= 0 && size_t(cur.driver_index) < Drivers_list.size())
                Drivers_list[cur.driver_index].print(*this);
            else
                log_write("  NoDriver\n");
            cur.print_ids(*this);
            log_write("\n\n");
        }
    }
}
