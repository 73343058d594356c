#include "matching/itembar.h"

#include "core/format.h"
#include "database/hwidmatch.h"
#include "matching/hwidmatch.h"
#include "matching/list_texts.h"
#include "matching/status.h"

using namespace lang;
using namespace listbox;

// The nine date-and-score texts follow each other in the order of the status pairs below.
static_assert(STR_STATUS_WORSE_OLD == STR_STATUS_BETTER_NEW + 8);

itembar itembar::make(const ListTexts &texts, DeviceMatch *dm, HwidMatch *hm, uint64_t group,
                      int64_t device_index, int kind) {
    itembar r;
    r.devicematch = dm;
    r.hwidmatch = hm;
    r.group = group;
    r.device_index = device_index;
    r.kind = kind;
    r.pos = r.pos_target = -int64_t(list_theme(texts, themevar::DRVITEM_DIST_Y0)) * 65536;
    return r;
}

int itembar_boxstyle(const itembar &r, size_t index) {
    const int st = r.install_status;
    if (index < SLOT_COUNT) {
        switch (index) {
        case SLOT_VIRUS_AUTORUN:
        case SLOT_VIRUS_RECYCLER:
        case SLOT_VIRUS_HIDDEN:
            return BOX_DRVITEM_VR;
        case SLOT_EMPTYDRP:
        case SLOT_DRPEXT:
        case SLOT_SNAPSHOT:
            return BOX_DRVITEM_IF;
        case SLOT_UPDATES:
        case SLOT_NOUPDATES:
            return BOX_DRVITEM_IU;
        case SLOT_INSTALL:
            if (st == STR_INST_INSTALLING || st == STR_EXTR_EXTRACTING)
                return BOX_DRVITEM_D0;
            if (st == STR_INST_COMPLITED)
                return BOX_DRVITEM_D1;
            if (st == STR_INST_COMPLITED_RB)
                return BOX_DRVITEM_D2;
            if (st == STR_INST_STOPPING)
                return BOX_DRVITEM_DE;
            break;
        case SLOT_RESTOREPOINT:
            if (st == STR_REST_CREATING)
                return BOX_DRVITEM_D0;
            if (st == STR_REST_CREATED)
                return BOX_DRVITEM_D1;
            if (st == STR_REST_FAILED || st == STR_RESTOREPOINTS_DISABLED)
                return BOX_DRVITEM_DE;
            break;
        }
        return BOX_DRVITEM;
    }
    if (!r.hwidmatch) {
        int s = r.devicematch ? r.devicematch->status : 0;
        if (s & STATUS_NF_STANDARD)
            return BOX_DRVITEM_NS;
        if (s & STATUS_NF_UNKNOWN)
            return BOX_DRVITEM_NU;
        if (s & STATUS_NF_MISSING)
            return BOX_DRVITEM_NM;
        return BOX_DRVITEM;
    }
    if (r.kind & ROW_PACKNAME)
        return BOX_DRVITEM_PN;
    const HwidMatch &hm = *r.hwidmatch;
    if (hm.status & STATUS_INVALID)
        return BOX_DRVITEM_IN;
    if (st == STR_INST_EXTRACT || st == STR_INST_INSTALL)
        return BOX_DRVITEM_D0;
    if (st == STR_INST_OK || st == STR_EXTR_OK)
        return BOX_DRVITEM_D1;
    if (st == STR_INST_REBOOT)
        return BOX_DRVITEM_D2;
    if (st == STR_INST_FAILED || st == STR_EXTR_FAILED || st == STR_INST_STOPPING)
        return BOX_DRVITEM_DE;
    if (hm.status & STATUS_MISSING)
        return BOX_DRVITEM_MS;
    if (hm.altsectscore < 2)
        return BOX_DRVITEM_WO;
    static const int bits[9] = {0x21, 0x22, 0x24, 0x41, 0x42, 0x44, 0x81, 0x82, 0x84};
    static const int boxes[9] = {BOX_DRVITEM_BN, BOX_DRVITEM_SN, BOX_DRVITEM_WN,
                                 BOX_DRVITEM_BC, BOX_DRVITEM_SC, BOX_DRVITEM_WC,
                                 BOX_DRVITEM_BO, BOX_DRVITEM_SO, BOX_DRVITEM_WO};
    for (int k = 0; k < 9; k++)
        if ((hm.status & 0xFF & bits[k]) == bits[k])
            return boxes[k];
    return BOX_DRVITEM;
}

std::u16string itembar_status_text(const ListTexts &texts, const itembar &r) {
    std::u16string out;
    if (r.hwidmatch) {
        const HwidMatch &hm = *r.hwidmatch;
        if (hm.status & STATUS_INVALID)
            out += list_text(texts, STR_STATUS_INVALID);
        else if (hm.status & STATUS_MISSING)
            out += list_text(texts, STR_STATUS_MISSING);
        else {
            static const int bits[9] = {0x21, 0x22, 0x24, 0x41, 0x42, 0x44, 0x81, 0x82, 0x84};
            for (int k = 0; k < 9; k++)
                if ((hm.status & bits[k]) == bits[k])
                    out += list_text(texts, STR_STATUS_BETTER_NEW + k);
        }
        if (hm.status & STATUS_DUP)
            out += list_text(texts, STR_STATUS_DUP);
        if (hm.altsectscore <= 1)
            out += list_text(texts, STR_STATUS_NOTSIGNED);
        if (hm.driverpack && hm.is_online_pack())
            out += list_text(texts, STR_UPD_WEBSTATUS);
        return out;
    }
    int s = r.devicematch ? r.devicematch->status : 0;
    if (s & STATUS_NF_STANDARD)
        out += list_text(texts, STR_STATUS_NF_STANDARD);
    if (s & STATUS_NF_UNKNOWN)
        out += list_text(texts, STR_STATUS_NF_UNKNOWN);
    if (s & STATUS_NF_MISSING)
        out += list_text(texts, STR_STATUS_NF_MISSING);
    return out;
}

std::u16string lang_format_int(const ListTexts &texts, int key, long long value) {
    const char16_t *t = list_text(texts, key);
    // A language file's text is never trusted as a format: it must take exactly one integer.
    if (!fmt_compatible(t, u"%d"))
        return t;
    return wfmt_string(t, int(value));
}

std::u16string itembar_install_line(const ListTexts &texts, const itembar &r) {
    switch (r.install_status) {
    case 0:
        return itembar_status_text(texts, r);
    case STR_INST_EXTRACT:
        return lang_format_int(texts, STR_INST_EXTRACT, (r.permille + 100) / 10);
    case STR_INST_FAILED:
    case STR_EXTR_FAILED:
        return wfmt_string(u"%s %X", list_text(texts, r.install_status),
                           unsigned(uint64_t(r.done) & 0xFFFFFFFFu));
    case STR_EXTR_EXTRACTING:
        return wfmt_string(u"%s %d%%", list_text(texts, STR_EXTR_EXTRACTING), int(r.permille / 10));
    default:
        return list_text(texts, r.install_status);
    }
}
