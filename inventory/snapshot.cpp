// Snapshot files (.snp): "CRW", version 258, and the State as an LZMA86 body.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fileops.h"
#include "core/log.h"
#include "core/settings.h"
#include "database/lzma86.h"
#include "inventory/state.h"
#include "platform/fs.h"

namespace {

constexpr char SNAPSHOT_MAGIC[3] = {'C', 'R', 'W'};
constexpr size_t SNAPSHOT_HEADER = 7;
// A snapshot of a PC holds a few hundred devices and about a megabyte of texts; anything claiming
// more than this is not one.
constexpr uint64_t SNAPSHOT_MAX_BODY = 256u << 20;

void put32(std::string &out, uint32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
}

// Reads the body of a snapshot; every check reads only inside the decoded bytes.
class BodyReader {
public:
    BodyReader(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    bool u32(uint32_t *v) {
        if (n_ - pos_ < 4)
            return false;
        std::memcpy(v, p_ + pos_, 4);
        pos_ += 4;
        return true;
    }
    bool bytes(void *dst, size_t n) {
        if (n_ - pos_ < n)
            return false;
        if (n)
            std::memcpy(dst, p_ + pos_, n);
        pos_ += n;
        return true;
    }
    size_t left() const { return n_ - pos_; }

private:
    const uint8_t *p_;
    size_t n_;
    size_t pos_ = 0;
};

// The parts of a snapshot, checked before any of it reaches a State.
struct SnapshotParts {
    StateHead head;
    std::vector<Device> devices;
    std::vector<Driver> drivers;
    std::vector<uint8_t> pool;
};

class PoolCheck {
public:
    explicit PoolCheck(const std::vector<uint8_t> &pool) : pool_(pool) {}

    // A wide text: 0, or an offset whose text ends with a zero character inside the pool.
    bool wide(uint32_t ofs) const { return ofs == 0 || wide_len(ofs) >= 0; }
    // A narrow text: 0, or an offset whose text ends with a zero byte inside the pool.
    bool narrow(uint32_t ofs) const {
        if (ofs == 0)
            return true;
        if (ofs >= pool_.size())
            return false;
        return std::memchr(pool_.data() + ofs, 0, pool_.size() - ofs) != nullptr;
    }
    // A multi-string: texts each ended by a zero character, the list by an empty text, inside the pool.
    bool multi(uint32_t ofs) const {
        if (ofs == 0)
            return true;
        for (;;) {
            long len = wide_len(ofs);
            if (len < 0)
                return false;
            if (len == 0)
                return true;
            ofs += uint32_t(2 * (len + 1));
        }
    }
    bool block(uint32_t ofs, size_t n) const {
        return ofs == 0 || (ofs < pool_.size() && pool_.size() - ofs >= n);
    }
    bool monitors(uint32_t ofs) const {
        if (ofs == 0)
            return true;
        if (!block(ofs, 2))
            return false;
        uint16_t count;
        std::memcpy(&count, pool_.data() + ofs, 2);
        return block(ofs, 2 + 4 * size_t(count));
    }

private:
    long wide_len(uint32_t ofs) const {
        for (size_t i = ofs; i + 1 < pool_.size(); i += 2)
            if (pool_[i] == 0 && pool_[i + 1] == 0)
                return long((i - ofs) / 2);
        return -1;
    }
    const std::vector<uint8_t> &pool_;
};

// Parses and validates a decoded body; false with the reason when anything does not hold.
bool parse_body(const uint8_t *body, size_t size, SnapshotParts &out, const char **why) {
    auto fail = [why](const char *reason) {
        *why = reason;
        return false;
    };
    BodyReader r(body, size);
    uint32_t bytes, count, bytes2;
    if (!r.bytes(&out.head, sizeof out.head))
        return fail("body shorter than the head");

    if (!r.u32(&bytes) || !r.u32(&count))
        return fail("device list missing");
    if (uint64_t(bytes) != uint64_t(count) * sizeof(Device) || r.left() < bytes)
        return fail("device list size");
    out.devices.resize(count);
    r.bytes(out.devices.data(), bytes);

    if (!r.u32(&bytes) || !r.u32(&count))
        return fail("driver list missing");
    if (uint64_t(bytes) != uint64_t(count) * sizeof(Driver) || r.left() < bytes)
        return fail("driver list size");
    out.drivers.resize(count);
    r.bytes(out.drivers.data(), bytes);

    if (!r.u32(&bytes) || !r.u32(&bytes2))
        return fail("text pool missing");
    if (bytes != bytes2 || bytes < 2 || r.left() != bytes)
        return fail("text pool size");
    out.pool.resize(bytes);
    r.bytes(out.pool.data(), bytes);
    if (out.pool[0] != 0 || out.pool[1] != 0)
        return fail("text pool start");

    const StateHead &h = out.head;
    uint32_t vsize = h.version_info.dwOSVersionInfoSize;
    if (vsize != VERSIONINFO_SIZE_EX && vsize != VERSIONINFO_SIZE_PLAIN)
        return fail("version record size");
    const char16_t *sp = h.version_info.szCSDVersion;
    bool terminated = false;
    for (int i = 0; i < 128 && !terminated; i++)
        terminated = sp[i] == 0;
    if (!terminated)
        return fail("service pack text");

    PoolCheck pc(out.pool);
    for (uint32_t t : {h.manuf, h.model, h.product, h.windir, h.temp, h.cs_manuf, h.cs_model})
        if (!pc.wide(t))
            return fail("system text offset");
    if (!pc.monitors(h.monitors))
        return fail("monitor block");
    if (!pc.block(h.battery, sizeof(SYSTEM_POWER_STATUS)))
        return fail("battery block");

    for (const Device &d : out.devices) {
        if (d.driver_index < -1 || (d.driver_index >= 0 && size_t(d.driver_index) >= out.drivers.size()))
            return fail("driver index");
        for (uint32_t t : {d.Devicedesc, d.Driver, d.Mfg, d.FriendlyName, d.InstanceId})
            if (!pc.wide(t))
                return fail("device text offset");
        if (!pc.multi(d.HardwareID) || !pc.multi(d.CompatibleIDs))
            return fail("device id list");
    }
    for (const Driver &d : out.drivers) {
        for (uint32_t t : {d.DriverDesc, d.ProviderName, d.DriverDate, d.DriverVersion, d.MatchingDeviceId,
                           d.InfPath, d.InfSection, d.InfSectionExt})
            if (!pc.wide(t))
                return fail("driver text offset");
        if (!pc.narrow(d.cat))
            return fail("driver catalogue text");
    }
    return true;
}

// Wide texts at odd offsets (written by a pool that does not align them) get an aligned copy at the
// end of the pool, so that every wide text of a State can be read in place.
void align_wide_texts(SnapshotParts &s) {
    auto relocate = [&](uint32_t &ofs, bool multi) {
        if ((ofs & 1) == 0)
            return;
        size_t end = ofs;
        for (;;) {
            size_t start = end;
            while (s.pool[end] != 0 || s.pool[end + 1] != 0)
                end += 2;
            end += 2;
            if (!multi || end - start == 2)
                break;
        }
        std::vector<uint8_t> copy(s.pool.begin() + ofs, s.pool.begin() + end);
        if (s.pool.size() & 1)
            s.pool.push_back(0);
        size_t at = s.pool.size();
        s.pool.insert(s.pool.end(), copy.begin(), copy.end());
        ofs = uint32_t(at);
    };
    StateHead &h = s.head;
    for (uint32_t *t : {&h.manuf, &h.model, &h.product, &h.windir, &h.temp, &h.cs_manuf, &h.cs_model})
        relocate(*t, false);
    for (Device &d : s.devices) {
        for (uint32_t *t : {&d.Devicedesc, &d.Driver, &d.Mfg, &d.FriendlyName, &d.InstanceId})
            relocate(*t, false);
        relocate(d.HardwareID, true);
        relocate(d.CompatibleIDs, true);
    }
    for (Driver &d : s.drivers)
        for (uint32_t *t : {&d.DriverDesc, &d.ProviderName, &d.DriverDate, &d.DriverVersion,
                            &d.MatchingDeviceId, &d.InfPath, &d.InfSection, &d.InfSectionExt})
            relocate(*t, false);
}

} // namespace

std::string State::snapshot_body() const {
    // The device scan and the slow system query may still append to the pool.
    std::lock_guard<std::mutex> lock(pool_mutex);
    std::string out;
    StateHead h = *this;
    // A snapshot records the scanned system, not the Windows version it is being matched for.
    h.version_info = real_version();
    h.architecture = real_arch();
    out.append(reinterpret_cast<const char *>(&h), sizeof h);
    put32(out, uint32_t(Devices_list.size() * sizeof(Device)));
    put32(out, uint32_t(Devices_list.size()));
    out.append(reinterpret_cast<const char *>(Devices_list.data()), Devices_list.size() * sizeof(Device));
    put32(out, uint32_t(Drivers_list.size() * sizeof(Driver)));
    put32(out, uint32_t(Drivers_list.size()));
    out.append(reinterpret_cast<const char *>(Drivers_list.data()), Drivers_list.size() * sizeof(Driver));
    uint32_t psize = uint32_t(textas.size());
    put32(out, psize);
    put32(out, psize);
    out.append(textas.data(), psize);
    return out;
}

std::string state_pack(const std::string &body) {
    std::string file(SNAPSHOT_MAGIC, SNAPSHOT_MAGIC + 3);
    put32(file, SNAPSHOT_VERSION);
    size_t cap = lzma86_bound(body.size());
    file.resize(SNAPSHOT_HEADER + cap);
    size_t packed = lzma_encode(reinterpret_cast<uint8_t *>(file.data()) + SNAPSHOT_HEADER, cap,
                                reinterpret_cast<const uint8_t *>(body.data()), body.size());
    if (packed == 0)
        return {};
    file.resize(SNAPSHOT_HEADER + packed);
    return file;
}

int state_save(const State &state, const char16_t *filename) {
    return state_save(state, filename, std::string());
}

int state_save(const State &state, const char16_t *filename, const std::string &packed) {
    if (g_settings.flags & FLAG_NOSNAPSHOT)
        return 0;
    log_info("Saving state in '%S'...", filename);
    // Appending probes the path without emptying the snapshot that is there: the new one replaces it
    // only once it is complete.
    if (!canWriteFile(filename, u"ab")) {
        log_error("ERROR in state_save(): Write-protected,'%S'\n", filename);
        return 1;
    }

    std::string file = packed;
    if (file.empty())
        file = state_pack(state.snapshot_body());
    if (file.empty()) {
        log_error("ERROR in state_save(): compression failed\n");
        return 1;
    }
    if (!write_file_replace(filename, file.data(), file.size())) {
        log_error("ERROR in state_save(): failed _wfopen(%S)\n", errno_text());
        return 1;
    }
    log_info("OK\n");
    return 0;
}

int State::load(const char16_t *filename) {
    log_info("Loading state from '%S'...", filename);
    FILE *f = _wfopen(filename, u"rb");
    if (!f) {
        log_error("ERROR in State::load(): failed _wfopen(%S)\n", errno_text());
        return 0;
    }
    std::string file;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        file.append(buf, n);
    bool read_ok = !ferror(f);
    fclose(f);
    if (!read_ok) {
        log_error("ERROR in State::load(): failed to read '%S'\n", filename);
        return 0;
    }

    if (file.size() < SNAPSHOT_HEADER || std::memcmp(file.data(), SNAPSHOT_MAGIC, 3) != 0) {
        log_error("ERROR in State::load(): invalid snapshot\n");
        return 0;
    }
    uint32_t version;
    std::memcpy(&version, file.data() + 3, 4);
    if (version != SNAPSHOT_VERSION) {
        log_error("ERROR in State::load(): invalid version(%d)\n", int(version));
        return 0;
    }

    const uint8_t *packed = reinterpret_cast<const uint8_t *>(file.data()) + SNAPSHOT_HEADER;
    size_t packed_len = file.size() - SNAPSHOT_HEADER;
    uint64_t size = 0;
    // The smallest body holds the head, two empty lists and the pool's two sizes and empty text.
    if (!lzma86_unpacked_size(packed, packed_len, &size) || size < STATE_HEAD_SIZE + 26 ||
        size > SNAPSHOT_MAX_BODY) {
        log_error("ERROR in State::load(): invalid snapshot body\n");
        return 0;
    }
    std::vector<uint8_t> body(size);
    if (lzma_decode(body.data(), body.size(), packed, packed_len) != size) {
        log_error("ERROR in State::load(): corrupt snapshot body\n");
        return 0;
    }

    SnapshotParts parts;
    const char *why = "";
    if (!parse_body(body.data(), body.size(), parts, &why)) {
        log_error("ERROR in State::load(): invalid snapshot (%s)\n", why);
        return 0;
    }
    align_wide_texts(parts);

    {
        std::lock_guard<std::mutex> lock(pool_mutex);
        static_cast<StateHead &>(*this) = parts.head;
        Devices_list = std::move(parts.devices);
        Drivers_list = std::move(parts.drivers);
        textas.assign(parts.pool.data(), parts.pool.size());
        inf_list.clear();
    }
    reset_real_system();
    apply_emulation();
    log_info("OK\n");
    return 1;
}
