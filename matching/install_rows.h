#pragma once
// The run modes, driver-list rows and install statuses that the install thread uses. The driver
// list's own headers (itembar and status texts) give the same names the same values; a build that
// has them includes those instead.
enum { MODE_IDLE = 0, MODE_INSTALLING = 1, MODE_STOPPING = 2, MODE_FINISHED = 3 };
enum { INSTALL_FLAG_INSTALL = 1, INSTALL_FLAG_EXTRACT = 2 };

// Rows of the driver list that the thread uses.
enum { SLOT_INSTALL = 12, SLOT_RESTOREPOINT = 13, SLOT_FIRST_DEVICE = 14 };

// Install statuses (indexes into the language table).
enum {
    STR_INST_EXTRACT = 194,
    STR_INST_INSTALL = 195,
    STR_INST_OK = 196,
    STR_INST_REBOOT = 197,
    STR_INST_FAILED = 198,
    STR_INST_INSTALLING = 199,
    STR_INST_COMPLITED = 200,
    STR_INST_COMPLITED_RB = 201,
    STR_EXTR_EXTRACTING = 203,
    STR_EXTR_OK = 204,
    STR_EXTR_FAILED = 205,
    STR_INST_STOPPING = 206,
    STR_REST_CREATING = 216,
    STR_REST_CREATED = 217,
    STR_REST_FAILED = 218,
    STR_RESTOREPOINTS_DISABLED = 219,
};
