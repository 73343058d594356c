#pragma once
// The matcher's side of a candidate: the device record it belongs to while matching, and the rules
// that fill and judge a HwidMatch for one scanned system.
#include <cstdint>
#include <unordered_map>

#include "database/hwidmatch.h"
#include "matching/scoring.h"
#include "matching/status.h"

class State;
class Matcher;
struct Device;
struct Driver;

// One scanned device with the run of its candidates in the matcher's candidate vector.
struct DeviceMatch {
    uint64_t start_matches = 0;
    uint64_t num_matches = 0; // 0 when none was found (an all-zero HwidMatch still sits at start_matches)
    int status = 0;           // 0 with candidates, else one STATUS_NF_ bit
    Device *device = nullptr;
    Driver *driver = nullptr; // installed driver or nullptr

    // Whether the device counts as missing its driver.
    bool is_missing(const State &state) const;
};

// The Windows version and architecture of a State (emulated values when set).
WinFacts win_facts(const State &state);

// Fit of a decoration_table row (or -1: no decoration) to the State's Windows.
int decor_fit(int row, const State &state);
// OS-marker score of an INF folder.
int calc_markerscore(const State &state, const char *inf_folder);

// The candidate's catalogue is signed for the State's Windows version.
bool is_signed_for_os(const HwidMatch &hm, const State &state);
// Which catalogue the signature comes from: 7 NTamd64 (64-bit only), 5 NTx86, 4 NT, 3 CatalogFile, 0 none.
int get_signature_kind(const HwidMatch &hm, const State &state);
// The notebook check, judged with the laptop flag and marker of the matcher that holds the candidate.
bool notebook_fits(const HwidMatch &hm, const Matcher &matcher);

// What one matching pass over one collection and State has already worked out for the candidates
// that share an INF folder or a manufacturer line (each device asks for the same few INFs many times).
struct CandidateMemo {
    std::unordered_map<const char *, int> markerscore;      // by the pack's folder text
    std::unordered_map<const void *, int> best_section_fit; // by manufacturer record
};

// Fills a candidate: record, identifier score, decoration fit, marker score, validity, driver score
// and status. n and in_hwid tell which of the device's ids matched.
// memo, when given, must belong to this pass: the same collection and State.
void hwidmatch_init(HwidMatch &hm, Driverpack *drp, uint64_t hwid_index, int n, bool in_hwid,
                    const State &state, DeviceMatch *devicematch, const Matcher &matcher,
                    CandidateMemo *memo = nullptr);
// Validity: 0 invalid, 1 valid, 2 valid and signed. d is the candidate's own decoration fit.
int calc_altsectscore(const HwidMatch &hm, const State &state, int d, const Matcher &matcher,
                      CandidateMemo *memo = nullptr);
// STATUS_ bits against the installed driver of the candidate's DeviceMatch.
int calc_status(const HwidMatch &hm, const State &state);

// The log block of one candidate.
void hwidmatch_print(const HwidMatch &hm);
