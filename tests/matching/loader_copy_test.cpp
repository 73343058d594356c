// What a load re-reads and what it copies from the shown bundle, per request bit; snapshot mode.
#include "loader_fixture.h"

#include "core/text.h"

#include <atomic>

namespace loadertest {
namespace {

using LoaderCopy = LoaderTest;

std::vector<std::u16string> pack_names(Collection &col) {
    std::vector<std::u16string> out;
    for (Driverpack &drp : col.driverpack_list) {
        if (&drp != &col.driverpack_list.front())
            out.push_back(drp.getFilename());
        EXPECT_EQ(drp.getCollection(), &col);
    }
    return out;
}

void load(Bundle *b, Bundle *shown, int request) {
    b->bundle_init();
    b->bundle_prep();
    Bundle::bundle_load(b, shown, request, held_workers);
}

// Each part is re-read exactly when its bit asks for it; the others come from the shown bundle.
TEST_F(LoaderCopy, EachRequestBitReReadsItsPartAndCopiesTheRest) {
    // A clock that always moves, so a part that was re-read never reports 0 ms.
    set_tick_source_for_tests([]() -> uint64_t {
        static std::atomic<uint64_t> now{1000}; // the load's workers read it too
        return now += 5;
    });
    struct ClockBack {
        ~ClockBack() { set_tick_source_for_tests(nullptr); }
    } clock_back;
    Bundle *shown = pair_.bundle[0];
    Bundle *b = pair_.bundle[1];
    load(shown, b, LOAD_ALL);
    State &s = shown->getState();
    const size_t scanned = s.getDevices_list().size();
    ASSERT_GT(scanned, 2u);
    // Marks that tell copies from fresh reads: one device fewer and a board maker of our own.
    s.getDevices_list().pop_back();
    s.manuf = s.add_wide(u"Copied maker");
    ASSERT_EQ(pack_names(shown->getCollection()), std::vector<std::u16string>{u"DP_Load1.7z"});

    struct Case {
        int request;
        bool rescanned, reindexed, reread;
    } cases[] = {
        {LOAD_INDEXES, false, true, false}, {LOAD_SYSINFO, false, false, true},
        {LOAD_DEVICES, true, false, false}, {LOAD_NEWLIST, false, false, false},
        {LOAD_ALL, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        Held::get().reset_calls();
        const int made = Held::get().packs_made;
        g_timers[time_devicescan] = 77;
        g_timers[time_indexes] = 77;
        load(b, shown, c.request);

        State &st = b->getState();
        EXPECT_EQ(st.getDevices_list().size(), c.rescanned ? scanned : scanned - 1);
        EXPECT_EQ(g_timers[time_devicescan] == 0, !c.rescanned);
        EXPECT_EQ(std::u16string(st.getManuf()), c.reread ? u"LENOVO" : u"Copied maker");
        std::vector<std::u16string> packs = pack_names(b->getCollection());
        // A reload makes a pack numbered after the index loads so far; a copy keeps the shown one's.
        std::u16string fresh = u"DP_Load" + std::u16string(1, char16_t(u'1' + made)) + u".7z";
        EXPECT_EQ(packs, std::vector<std::u16string>{c.reindexed ? fresh : u"DP_Load1.7z"});
        EXPECT_EQ(g_timers[time_indexes] == 0, !c.reindexed);
        EXPECT_EQ(Held::get().index_requests, std::vector<int>{c.request});
        // The workers were given the load's own request.
        EXPECT_EQ(Held::get().scan_requests, std::vector<int>{c.request});
        EXPECT_EQ(Held::get().sysinfo_requests, std::vector<int>{c.request});
        // The matcher was rebuilt over this bundle's own State and Collection.
        EXPECT_EQ(b->getMatcher()->get_state(), &st);
        EXPECT_EQ(b->getMatcher()->devicematch_count(), st.getDevices_list().size());
    }
}

// A copied collection is the bundle's own: its packs point at it and outlive the shown bundle's.
TEST_F(LoaderCopy, CopiedCollectionSurvivesTheShownBundlesReinit) {
    Bundle *shown = pair_.bundle[0];
    Bundle *b = pair_.bundle[1];
    load(shown, b, LOAD_ALL);
    Driverpack &src = shown->getCollection().driverpack_list.back();
    src.inffile.resize(3);
    load(b, shown, LOAD_DEVICES);
    shown->bundle_init();
    ASSERT_EQ(b->getCollection().driverpack_list.size(), 2u);
    Driverpack &copy = b->getCollection().driverpack_list.back();
    EXPECT_EQ(copy.getCollection(), &b->getCollection());
    EXPECT_EQ(copy.inffile.size(), 3u);
    EXPECT_EQ(std::u16string(copy.getFilename()), u"DP_Load1.7z");
}

// Snapshot mode: a request to re-read system information re-applies the emulation to the snapshot's
// own facts; the slow query of this PC does not run.
TEST_F(LoaderCopy, SnapshotFactsStayWhenSystemInformationIsReRequested) {
    Bundle *shown = pair_.bundle[0];
    Bundle *b = pair_.bundle[1];
    load(shown, b, LOAD_ALL);
    {
        // A snapshot of another PC: Windows 7, US locale, its own board maker.
        State other = shown->getState();
        other.version_info.dwMajorVersion = 6;
        other.version_info.dwMinorVersion = 1;
        other.version_info.dwBuildNumber = 7601;
        other.locale = 0x409;
        other.manuf = other.add_wide(u"Snapshot maker");
        other.reset_real_system();
        other.apply_emulation();
        g_settings.flags &= ~FLAG_NOSNAPSHOT;
        std::string path = (root_ / "other.snp").string();
        std::u16string wpath(path.begin(), path.end());
        ASSERT_EQ(state_save(other, wpath.c_str()), 0);
        str16_copy(g_settings.state_file, SETTINGS_TEXT, wpath.c_str());
    }
    g_settings.statemode = STATEMODE_SNAPSHOT;

    // The dropped snapshot (bits 2, 4 and 8).
    load(b, shown, LOAD_SYSINFO | LOAD_DEVICES | LOAD_NEWLIST);
    int major, minor, build;
    b->getState().getWinVer(&major, &minor, &build);
    EXPECT_EQ(major * 10 + minor, 61);
    EXPECT_EQ(b->getState().getLocale(), 0x409);
    EXPECT_EQ(std::u16string(b->getState().getManuf()), u"Snapshot maker");

    // The emulated Windows changes (bits 2 and 8): Windows 10 on the snapshot's facts.
    g_settings.virtual_os_version = 1017;
    load(shown, b, LOAD_SYSINFO | LOAD_NEWLIST);
    shown->getState().getWinVer(&major, &minor, &build);
    EXPECT_EQ(major * 10 + minor, 100);
    EXPECT_EQ(build, 7601);
    EXPECT_EQ(shown->getState().getLocale(), 0x409);
    EXPECT_EQ(std::u16string(shown->getState().getManuf()), u"Snapshot maker");
    EXPECT_EQ(shown->getState().getDevices_list().size(), b->getState().getDevices_list().size());

    // And back without emulation: the snapshot's own version again.
    g_settings.virtual_os_version = 0;
    load(b, shown, LOAD_SYSINFO | LOAD_NEWLIST);
    b->getState().getWinVer(&major, &minor, &build);
    EXPECT_EQ(major * 10 + minor, 61);
    EXPECT_EQ(b->getState().getLocale(), 0x409);
}

} // namespace
} // namespace loadertest
