#pragma once
// Language texts and theme values of the driver list. The list sits below the user interface, so its
// owner hands it the two lookups (ListTexts); the constants are the indices of the language-key and
// theme-variable tables, kept in namespaces so that they never clash with the ui's own enums.
//
// Language index 0 (STR_NONE) is the reserved empty entry: no key has that index and it reads as an
// empty text, which is why an install status of 0 means "none". The 403 listed keys follow from
// index 1 (STR_LANG_NAME), so the table has 404 entries and the list's literal indices (194
// STR_INST_EXTRACT ... 219 STR_RESTOREPOINTS_DISABLED) name the keys they mean.

namespace lang {
enum : int {
    STR_NONE = 0,
    STR_SHOW_MISSING = 42,
    STR_HINT_VERSION = 136,
    STR_CONT_INSTALL = 152,
    STR_CONT_SHOWALT = 153,
    STR_CONT_OPENINF = 154,
    STR_CONT_LOCATEINF = 155,
    STR_CONT_HWID_SEARCH = 156,
    STR_CONT_HWID_CLIP = 157,
    STR_STATUS_INVALID = 166,
    STR_STATUS_MISSING = 167,
    STR_STATUS_NOTSIGNED = 168,
    STR_STATUS_BETTER_NEW = 169,
    STR_STATUS_SAME_NEW = 170,
    STR_STATUS_WORSE_NEW = 171,
    STR_STATUS_BETTER_CUR = 172,
    STR_STATUS_SAME_CUR = 173,
    STR_STATUS_WORSE_CUR = 174,
    STR_STATUS_BETTER_OLD = 175,
    STR_STATUS_SAME_OLD = 176,
    STR_STATUS_WORSE_OLD = 177,
    STR_STATUS_DUP = 178,
    STR_STATUS_NF_MISSING = 179,
    STR_STATUS_NF_UNKNOWN = 180,
    STR_STATUS_NF_STANDARD = 181,
    STR_NOUPDATES = 192,
    STR_INITIALIZING = 193,
    STR_INST_EXTRACT = 194,
    STR_INST_INSTALL = 195,
    STR_INST_OK = 196,
    STR_INST_REBOOT = 197,
    STR_INST_FAILED = 198,
    STR_INST_INSTALLING = 199,
    STR_INST_COMPLITED = 200,
    STR_INST_COMPLITED_RB = 201,
    STR_INST_CLOSE = 202,
    STR_EXTR_EXTRACTING = 203,
    STR_EXTR_OK = 204,
    STR_EXTR_FAILED = 205,
    STR_INST_STOPPING = 206,
    STR_INDEXING = 207,
    STR_INDEXLZMA = 208,
    STR_OF = 209,
    STR_RESTOREPOINT = 210,
    STR_REST_SCHEDULE = 212,
    STR_REST_ROLLBACK = 213,
    STR_REST_CREATING = 216,
    STR_REST_CREATED = 217,
    STR_REST_FAILED = 218,
    STR_RESTOREPOINTS_DISABLED = 219,
    STR_UPD_WEBSTATUS = 255,
    LANG_VAR_COUNT = 404,
};
} // namespace lang

namespace themevar {
enum : int {
    DRVITEM_WX = 369,
    DRVITEM_WY = 370,
    DRVITEM_OFSX = 371,
    DRVITEM_OFSY = 372,
    DRVITEM_LINE_INTEND = 373,
    DRVITEM_LINE_WIDTH = 375,
    DRVITEM_DIST_Y0 = 376,
    DRVITEM_DIST_Y1 = 377,
    DRVITEM_DIST_Y2 = 378,
    ITEM_CHECKBOX_OFS_X = 379,
    ITEM_CHECKBOX_OFS_Y = 380,
    ITEM_CHECKBOX_SIZE = 381,
    ITEM_ICON_OFS_X = 386,
    ITEM_ICON_OFS_Y = 387,
    ITEM_ICON_SIZE = 388,
    ITEM_TEXT_OFS_X = 389,
    ITEM_TEXT_OFS_Y = 390,
    ITEM_TEXT_DIST_Y = 391,
    THEME_VAR_COUNT = 780,
};
} // namespace themevar

// Box ids of the theme's box table used by the list rows (the hover form is id + 1).
namespace listbox {
enum : int {
    BOX_PROGR = 2,
    BOX_DRVLIST = 33,
    BOX_DRVITEM = 34,
    BOX_DRVITEM_BN = 36,
    BOX_DRVITEM_SN = 38,
    BOX_DRVITEM_WN = 40,
    BOX_DRVITEM_BC = 42,
    BOX_DRVITEM_SC = 44,
    BOX_DRVITEM_WC = 46,
    BOX_DRVITEM_BO = 48,
    BOX_DRVITEM_SO = 50,
    BOX_DRVITEM_WO = 52,
    BOX_DRVITEM_MS = 54,
    BOX_DRVITEM_IN = 56,
    BOX_DRVITEM_DP = 58,
    BOX_DRVITEM_NM = 60,
    BOX_DRVITEM_NU = 62,
    BOX_DRVITEM_NS = 64,
    BOX_DRVITEM_VR = 66,
    BOX_DRVITEM_IF = 68,
    BOX_DRVITEM_D0 = 70,
    BOX_DRVITEM_D1 = 72,
    BOX_DRVITEM_D2 = 74,
    BOX_DRVITEM_DE = 76,
    BOX_DRVITEM_IU = 80,
    BOX_DRVITEM_PN = 82,
};
} // namespace listbox

// The language and theme tables as the list reads them; the program's reads its stores.
class ListTexts {
public:
    virtual ~ListTexts() = default;
    // The current text of a language key inside the table (null: none).
    virtual const char16_t *text(int key) const = 0;
    // The raw value of a theme variable inside the table.
    virtual int theme(int index) const = 0;
};

// The current text of a language key; "" outside the table or when there is none (never null).
const char16_t *list_text(const ListTexts &texts, int key);
// The raw theme value; 0 outside the table.
int list_theme_raw(const ListTexts &texts, int index);
// A theme length scaled by the settings' scale (v * 256 / scale, truncating).
int list_theme(const ListTexts &texts, int index);
