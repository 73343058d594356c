#pragma once
// Writing the index files that a load built, on a pool of threads, and deleting stale index files.
#include "database/collection_load.h"

class Collection;
class Lzma86Crew;

// Returns when every index file is written and the clean-up is done; nothing while an external
// driverpack folder is set. The saving row shows the progress.
void collection_save(Collection *col, LoadProgress &progress);
// Saves packs until it pops an empty reference, then helps the crew's other members finish theirs.
void collection_save_thread(DriverpackQueue *queue, LoadProgress &progress, Lzma86Crew *crew);
// Deletes the index files of the index folder that no pack of the collection claims: only files
// named "*.bin", not beginning with "_", and carrying an index header.
void collection_delete_stale_indexes(Collection *col);
