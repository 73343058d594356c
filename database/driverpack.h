#pragma once
// A driverpack's index (four record arrays over one text pool, the HWID lookup) and the Collection
// of the driverpacks of one driverpack folder.
//
// The records are stored byte for byte in the index files: little-endian, no padding, texts as
// offsets into the pack's TextPool (offset 0 is the empty text).
#include "core/pool.h"
#include "core/version.h"
#include "database/pack_filter.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

static_assert(sizeof(Version) == 28, "Version is stored raw in index records");

// [Version] slots of InfFileRecord::version_value.
enum : int {
    VER_CLASSGUID = 0,
    VER_CLASS = 1,
    VER_PROVIDER = 2,
    VER_CATALOGFILE = 3,
    VER_CATALOGFILE_NT = 4,
    VER_CATALOGFILE_NTX86 = 5,
    VER_CATALOGFILE_NTIA64 = 6,
    VER_CATALOGFILE_NTAMD64 = 7,
    VER_RESERVED = 8,
    VER_DRIVERPACKAGEDISPLAYNAME = 9,
    VER_DRIVERPACKAGETYPE = 10,
    NUM_VERSIONS = 11,
};

#pragma pack(push, 1)
struct InfFileRecord {
    int32_t inf_folder; // folder inside the pack, 8-bit, ending with "\"
    int32_t inf_name;
    int32_t version_value[NUM_VERSIONS];
    int32_t version_pair[NUM_VERSIONS]; // slots 3-7: OS attribute of the named catalogue
    Version driver_version;
    int32_t inf_size;
    int32_t infcrc; // signed byte sum of the text outside comments and blanks
};

struct ManufacturerRecord {
    int32_t inf_index;
    int32_t manuf_name;
    int32_t section_names; // pool offset of section_count int32 offsets: base name, then decorations
    int32_t section_count;
};

struct DescRecord {
    int32_t manuf_index;
    int32_t decor_index; // entry of the section-name array that named the models section
    int32_t desc;
    int32_t install;
    int32_t install_picked; // chosen install section, a "$" list or "{missing}"
    int32_t feature;        // FeatureScore, 0xFF when absent
};

struct HwidRecord {
    int32_t desc_index;
    int32_t hwid_pos;  // position among the non-empty IDs of the line
    int32_t hwid_text; // upper case
};
#pragma pack(pop)

static_assert(sizeof(InfFileRecord) == 132);
static_assert(offsetof(InfFileRecord, version_value) == 8);
static_assert(offsetof(InfFileRecord, version_pair) == 52);
static_assert(offsetof(InfFileRecord, driver_version) == 96);
static_assert(offsetof(InfFileRecord, inf_size) == 124);
static_assert(offsetof(InfFileRecord, infcrc) == 128);
static_assert(sizeof(ManufacturerRecord) == 16);
static_assert(sizeof(DescRecord) == 24);
static_assert(offsetof(DescRecord, feature) == 20);
static_assert(sizeof(HwidRecord) == 12);

enum : int {
    DRIVERPACK_TYPE_PENDING_SAVE = 0, // built in this run, not yet saved
    DRIVERPACK_TYPE_INDEXED = 1,      // loaded from its index file or saved to it
    DRIVERPACK_TYPE_ONLINE = 2,       // online index; the archive is not present yet
};

class Collection;
template <class T> class BlockingQueue;
struct DriverpackJobs; // the job queue of a pack while it is being indexed (loading pipeline)

class Driverpack {
public:
    Driverpack(const char16_t *folder, const char16_t *filename, Collection *col);
    Driverpack(const Driverpack &other);
    Driverpack &operator=(const Driverpack &) = delete;
    ~Driverpack();

    const char16_t *getPath() const;
    const char16_t *getFilename() const;
    int getType() const { return type; }
    Collection *getCollection() const { return col; }

    // Where a wide text of the pool starts (see getPath); -1 outside the pool.
    int32_t wide_offset(int32_t ofs) const;
    // An 8-bit text of the pool; "" for an offset outside it.
    const char *get_text(int32_t offset) const;
    // Entry k of a manufacturer's section-name array (the array may start at any byte); 0 when it
    // lies outside the array or the pool.
    int32_t get_section_name_entry(const ManufacturerRecord &m, int k) const;

    int32_t drppath = 0;     // wide folder text
    int32_t drpfilename = 0; // wide file name text
    int type = DRIVERPACK_TYPE_PENDING_SAVE;
    Collection *col = nullptr;

    HashTable indexes;                                 // aphash(hwid_text) -> HwidRecord index
    std::unordered_map<std::string, int32_t> cat_list; // lower-case catalogue path -> OS attribute text

    std::vector<InfFileRecord> inffile;
    std::vector<ManufacturerRecord> manufacturer_list;
    std::vector<DescRecord> desc_list;
    std::vector<HwidRecord> hwid_list;

    TextPool text;
    DriverpackJobs *job_queue = nullptr; // not owned here
};

class LoadProgress;

class Collection {
public:
    Collection(const char16_t *driverpack_dir, const char16_t *index_bin_dir,
               const char16_t *index_linear_dir);
    Collection(const Collection &) = delete;
    Collection &operator=(const Collection &) = delete;
    ~Collection();

    void init(const char16_t *driverpack_dir, const char16_t *index_bin_dir,
              const char16_t *index_linear_dir);

    // File name of the newest local pack whose name contains text (case-insensitive), or nullptr.
    const char16_t *find_newest_driverpack(const char16_t *text) const;

    const char16_t *getDriverpack_dir() const { return driverpack_dir; }
    const char16_t *getIndex_bin_dir() const { return index_bin_dir; }
    const char16_t *getIndex_linear_dir() const { return index_linear_dir; }
    void setDriverpack_dir(const char16_t *dir) { driverpack_dir = dir; }

    // Loading (collection_load.cpp) and the log block and dumps (driverpack_index.cpp, index_dump.cpp).
    void populate_from_settings(LoadProgress &progress);
    void populate(LoadProgress &progress);
    int count_unindexed(const char16_t *folder);
    void scanfolder(const char16_t *folder, BlockingQueue<Driverpack *> *queue);
    void loadOnlineIndexes();
    void print_driverpacks();
    void print_indexes();

    const char16_t *index_bin_dir;    // index files
    const char16_t *index_linear_dir; // text dumps
    // A deque keeps every pack at its address while the list grows, so the loader's pointers stay valid.
    std::deque<Driverpack> driverpack_list;
    const char16_t *driverpack_dir;

    // Which packs may hold an ID hash; made at the end of a load, and again when the packs changed.
    const PackKeyFilter &key_filter();

private:
    PackKeyFilter pack_filter_;
};

// Whether the records of a pack refer only to records and texts that exist (index files come from
// outside): every index in range (HWID lookup included), every text offset inside the pool, the pool
// ending with a zero and the pack's folder and file name terminated inside it.
bool driverpack_records_valid(const Driverpack *drp);

// Completes an index built in this run: joins catalogue attributes and builds the HWID lookup.
void genhashes(Driverpack *drp);

constexpr size_t SECTIONNAME_BUFFER = 4096;
// Models-section name of manufacturer m with decoration entry k, into buf (SECTIONNAME_BUFFER bytes).
void driverpack_sectionname(const Driverpack *drp, char *buf, int k, int m);

// Finds the installed entry (ID and install section) among the HwidRecords [first, end), end -1 meaning
// to the last record; returns whether one was found.
bool driverpack_findinstalled(Driverpack *drp, const char *section, const char *hwid, int first, int *pos,
                              int32_t *cat, int *catalogbits, int *feature, int end = -1);
