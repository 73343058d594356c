#pragma once
// The matcher: one State and one Collection turned into a DeviceMatch per device and a run of
// scored, ordered HwidMatch candidates per device.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "matching/hwidmatch.h"

class State;
class Collection;

constexpr size_t NOTEBOOK_MARKER_SIZE = 4096;

class Matcher {
public:
    virtual ~Matcher() = default;
    virtual void find_hwid(DeviceMatch *dm, const char16_t *id, int n, bool in_hwid) = 0;
    virtual void init(State *state, Collection *col) = 0;
    virtual void populate() = 0;
    virtual void print() const = 0; // matcher_print
    virtual void sort(std::vector<int> &order) const = 0;
    virtual int write_device_list(const char16_t *filename) const = 0;
    virtual const char16_t *find_driverpack(const char16_t *text) const = 0;
    virtual State *get_state() const = 0;
    virtual Collection *get_collection() const = 0;
    virtual size_t devicematch_count() const = 0;
    virtual DeviceMatch *devicematch_at(size_t i) = 0;
    virtual size_t hwidmatch_count() const = 0;
    virtual void hwidmatch_append(const HwidMatch &hm) = 0;
    virtual HwidMatch *hwidmatch_at(size_t i) = 0;

    // The notebook facts of the system this matcher judges: the laptop flag copied from its State
    // when it was populated, and the notebook marker that detect_marker set for it.
    virtual bool is_laptop() const = 0;
    virtual const char *get_marker() const = 0;
    virtual void set_marker(const char *marker) = 0;
};

class PackKeyFilter;

class MatcherImp : public Matcher {
public:
    MatcherImp();

    void find_hwid(DeviceMatch *dm, const char16_t *id, int n, bool in_hwid) override;
    void init(State *state, Collection *col) override;
    void populate() override;
    void print() const override;
    void sort(std::vector<int> &order) const override;
    int write_device_list(const char16_t *filename) const override;
    const char16_t *find_driverpack(const char16_t *text) const override;
    State *get_state() const override { return state; }
    Collection *get_collection() const override { return col; }
    size_t devicematch_count() const override { return devicematch_list.size(); }
    DeviceMatch *devicematch_at(size_t i) override { return &devicematch_list[i]; }
    size_t hwidmatch_count() const override { return hwidmatch_list.size(); }
    void hwidmatch_append(const HwidMatch &hm) override { hwidmatch_list.push_back(hm); }
    HwidMatch *hwidmatch_at(size_t i) override { return &hwidmatch_list[i]; }

    bool is_laptop() const override { return laptop; }
    const char *get_marker() const override { return marker.c_str(); }
    void set_marker(const char *text) override;

    const std::vector<DeviceMatch> &devicematches() const { return devicematch_list; }
    const std::vector<HwidMatch> &hwidmatches() const { return hwidmatch_list; }

private:
    // Orders one device's candidates (best first) and marks the repeats.
    static void sort_run(HwidMatch *run, size_t n);
    // The candidates of one of the device's ids, appended to out.
    void collect(DeviceMatch *dm, const char16_t *id, int n, bool in_hwid, const PackKeyFilter &filter,
                 std::vector<HwidMatch> &out, CandidateMemo *memo) const;

    State *state = nullptr;
    Collection *col = nullptr;
    std::vector<DeviceMatch> devicematch_list;
    std::vector<HwidMatch> hwidmatch_list;
    bool laptop = false;
    std::string marker;
};

Matcher *create_matcher();

// Sets the notebook marker of the matcher from the State's manufacturer and logs it.
void detect_marker(const State &state, Matcher &matcher);

// The matcher's log table (verbosity bit 0x8).
void matcher_print(const MatcherImp &matcher);
