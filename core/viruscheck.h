#pragma once
// The drive virus check of the current drive's root, and the driverpack-folder callback.

// Folder-monitor callback on the current drive's root (its arguments are ignored); start-up calls it
// once with an empty name. Raises warning rows 1 (autorun.inf), 2 (RECYCLER), 3 (hidden folder).
void virus_check(const char16_t *name, int action);

// Folder-monitor callback on the driverpack folder: a changed ".7z" file while no download runs asks
// for an index reload.
void drpdir_changed(const char16_t *name, int action);
