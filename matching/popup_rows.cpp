#include "matching/popup_rows.h"

#include "matching/status.h"

const char *popup_row_color(int altsectscore, int status) {
    if (altsectscore == 0)
        return "POPUP_LST_INVALID_COLOR";
    if (status & (STATUS_BETTER | STATUS_NEW))
        return "POPUP_LST_BETTER_COLOR";
    if (status & (STATUS_WORSE | STATUS_OLD))
        return "POPUP_LST_WORSE_COLOR";
    return "POPUP_TEXT_COLOR";
}
