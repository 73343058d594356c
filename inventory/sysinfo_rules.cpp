// The system facts that need no system call: the EDID id, the laptop rule, and the copy of another
// State's board facts.
#include <mutex>
#include <string>

#include "core/log.h"
#include "core/text.h"
#include "inventory/state.h"
#include "inventory/sysinfo.h"

// The letters are packed as 5-bit numbers with A as 1: bytes 0x04 0x43 hold 1, 2, 3 and give
// "ABC". The product code is stored low byte first, so 0x34 0x12 in bytes 10 and 11 give "1234"
// and the id "ABC1234".
std::u16string edid_pnp_id(const uint8_t *edid) {
    char16_t id[8];
    id[0] = char16_t(u'A' - 1 + ((edid[8] >> 2) & 0x1F));
    id[1] = char16_t(u'A' - 1 + (((edid[8] & 0x3) << 3) | (edid[9] >> 5)));
    id[2] = char16_t(u'A' - 1 + (edid[9] & 0x1F));
    const char16_t *hex = u"0123456789ABCDEF";
    id[3] = hex[edid[11] >> 4];
    id[4] = hex[edid[11] & 0xF];
    id[5] = hex[edid[10] >> 4];
    id[6] = hex[edid[10] & 0xF];
    id[7] = 0;
    return id;
}

void State::getsysinfo_slow2(const State &prev) {
    log_debug("State::getsysinfo_slow2\n");
    BoardFacts facts;
    {
        // The texts are copied out under prev's lock, which is released before this State's own is
        // taken. Holding just one at a time means two States copying from each other cannot
        // deadlock.
        std::lock_guard<std::mutex> lock(prev.pool_mutex);
        facts.manuf = prev.text(prev.manuf);
        facts.product = prev.text(prev.product);
        facts.model = prev.text(prev.model);
        facts.cs_manuf = prev.text(prev.cs_manuf);
        facts.cs_model = prev.text(prev.cs_model);
        facts.chassis = prev.chassis;
    }
    {
        std::lock_guard<std::mutex> lock(pool_mutex);
        manuf = add_wide(facts.manuf.c_str());
        product = add_wide(facts.product.c_str());
        model = add_wide(facts.model.c_str());
        cs_manuf = add_wide(facts.cs_manuf.c_str());
        cs_model = add_wide(facts.cs_model.c_str());
        // The chassis belongs to the same query as the texts.
        chassis = facts.chassis;
    }
    // No query ran for this State, so no time is shown for it.
    g_timers[time_sysinfo] = 0;
}

bool is_wide_monitor(const MonitorSize &m) {
    return m.ratio() > 1.35;
}

// Needs the chassis, monitors, battery and Devices_list to be filled first. Chassis 3 and 10
// settle the answer alone.
void State::detect_laptop() {
    laptop = 0;
    if (chassis == 3)
        return;
    if (chassis == 10) {
        laptop = 1;
        return;
    }

    std::vector<MonitorSize> mons = monitor_list();
    int diag = 99;
    bool chosen_wide = false;
    for (const MonitorSize &m : mons) {
        int d = int(m.diagonal_in());
        bool wide = is_wide_monitor(m);
        // Picks the smallest diagonal in whole inches; on a tie a wide monitor wins.
        if (d < diag || (d == diag && wide)) {
            diag = d;
            chosen_wide = wide;
        }
    }

    // An unknown status of 255 has this bit set too, so it counts as no battery.
    bool has_battery = (power_status().BatteryFlag & 128) == 0;
    bool has_acadapter = false;
    for (const Device &d : Devices_list) {
        for (int n = 0; !has_acadapter; n++) {
            const char16_t *id = id_text_at(d.HardwareID, n);
            if (!id)
                break;
            has_acadapter = str16_istr(id, u"*ACPI0003") != nullptr;
        }
        if (has_acadapter)
            break;
    }
    if (!has_battery && !has_acadapter)
        return;
    // With a power sign but no monitor size, the answer is laptop. A chosen monitor that is not
    // wide leaves 0; a wide one of 18 inches gives 1, of 19 gives 0.
    if (mons.empty())
        laptop = 1;
    else if (chosen_wide)
        laptop = diag < 19 ? 1 : 0;
}
