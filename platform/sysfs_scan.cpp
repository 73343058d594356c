#include "platform/sysfs_scan.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/wtext.h"

namespace {

using wtext::from_utf8;
using wtext::hex;

struct ClassInfo {
    const char16_t *name;
    const char16_t *guid;
    const char16_t *description;
};
const ClassInfo kClasses[] = {
    {u"Display", u"{4d36e968-e325-11ce-bfc1-08002be10318}", u"Display adapters"},
    {u"Net", u"{4d36e972-e325-11ce-bfc1-08002be10318}", u"Network adapters"},
    {u"MEDIA", u"{4d36e96c-e325-11ce-bfc1-08002be10318}", u"Sound, video and game controllers"},
    {u"hdc", u"{4d36e96a-e325-11ce-bfc1-08002be10318}", u"IDE ATA/ATAPI controllers"},
    {u"SCSIAdapter", u"{4d36e97b-e325-11ce-bfc1-08002be10318}", u"Storage controllers"},
    {u"USB", u"{36fc9e60-c465-11cf-8056-444553540000}", u"Universal Serial Bus controllers"},
    {u"System", u"{4d36e97d-e325-11ce-bfc1-08002be10318}", u"System devices"},
    {u"HIDClass", u"{745a17a0-74d3-11d0-b6fe-00a0c90f57da}", u"Human Interface Devices"},
    {u"Monitor", u"{4d36e96e-e325-11ce-bfc1-08002be10318}", u"Monitors"},
    {u"Battery", u"{72631e54-78a4-11d0-bcf7-00aa00b7b32a}", u"Batteries"},
    {u"Bluetooth", u"{e0cbf06c-cd8b-4647-bb8a-263b43f0f974}", u"Bluetooth"},
    {u"Keyboard", u"{4d36e96b-e325-11ce-bfc1-08002be10318}", u"Keyboards"},
    {u"Mouse", u"{4d36e96f-e325-11ce-bfc1-08002be10318}", u"Mice and other pointing devices"},
    {u"Ports", u"{4d36e978-e325-11ce-bfc1-08002be10318}", u"Ports (COM & LPT)"},
    {u"SDHost", u"{a0a588a4-c46f-4b37-b7ea-c82fe89870c6}", u"SD host adapters"},
    {u"Camera", u"{ca3e7ab9-b4c3-4ae6-8251-579ef933890f}", u"Cameras"},
    {u"DiskDrive", u"{4d36e967-e325-11ce-bfc1-08002be10318}", u"Disk drives"},
    {u"Processor", u"{50127dc3-0f36-415e-a6cc-4cb3be910b65}", u"Processors"},
};

const ULONG kRunning = DN_DRIVER_LOADED | DN_STARTED | DN_DISABLEABLE | DN_NT_ENUMERATOR | DN_NT_DRIVER;
const ULONG kNoDriver = DN_HAS_PROBLEM | DN_DISABLEABLE | DN_NT_ENUMERATOR | DN_NT_DRIVER;

std::string read_text(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return {};
    std::stringstream ss;
    ss << f.rdbuf();
    return wtext::trim(ss.str());
}

std::vector<uint8_t> read_bytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return {};
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string &path) {
    std::vector<std::string> names;
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string real(const std::string &path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

uint32_t read_hex(const std::string &path, bool *ok = nullptr) {
    std::string t = read_text(path);
    uint32_t v = 0;
    bool good = !t.empty() && wtext::parse_u32(t.rfind("0x", 0) == 0 ? t : "0x" + t, v);
    if (ok)
        *ok = good;
    return good ? v : 0;
}

uint32_t read_dec(const std::string &path) {
    uint32_t v = 0;
    wtext::parse_u32(read_text(path), v);
    return v;
}

// A short stable hash for the parent part of instance ids ("3&11583659&0&18").
std::u16string id_hash(const std::string &s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s)
        h = (h ^ c) * 16777619u;
    std::u16string r;
    do {
        r.insert(r.begin(), char16_t(u"0123456789abcdef"[h & 15]));
        h >>= 4;
    } while (h);
    return r;
}

std::u16string u(const std::string &s) {
    return from_utf8(s);
}
std::u16string lhex2(uint32_t v) {
    return hex(v, 2, false);
}

ScannedDevice &add(SysfsScan &scan) {
    scan.devices.emplace_back();
    return scan.devices.back();
}

void set_class(ScannedDevice &d, const char16_t *cls, bool running) {
    if (running) {
        d.class_name = cls;
        d.class_guid = class_guid_of(cls);
        d.status = kRunning;
    } else {
        d.status = kNoDriver;
        d.problem = CM_PROB_FAILED_INSTALL;
        d.config_flags = CONFIGFLAG_FAILEDINSTALL;
    }
}

// ---- PCI ----

struct PciInfo {
    std::u16string first_id, description;
    uint32_t vendor = 0, device = 0, revision = 0, cls = 0;
};

const char16_t *pci_description(uint32_t cls) {
    uint32_t base = cls >> 16, sub = (cls >> 8) & 0xFF;
    switch (base) {
    case 0x01:
        if (sub == 0x06)
            return u"Standard SATA AHCI Controller";
        if (sub == 0x08)
            return u"Standard NVM Express Controller";
        return u"Mass Storage Controller";
    case 0x02:
        return sub == 0x80 ? u"Network Controller" : u"Ethernet Controller";
    case 0x03:
        return u"Video Controller";
    case 0x04:
        return sub == 0x03 ? u"High Definition Audio Controller" : u"Multimedia Audio Controller";
    case 0x05:
        return u"RAM Memory";
    case 0x06:
        if (sub == 0x00)
            return u"PCI standard host CPU bridge";
        if (sub == 0x01)
            return u"PCI standard ISA bridge";
        if (sub == 0x04)
            return u"PCI standard PCI-to-PCI bridge";
        return u"PCI Bridge";
    case 0x07:
        return u"PCI Simple Communications Controller";
    case 0x08:
        return u"Base System Device";
    case 0x0C:
        if (sub == 0x03)
            return u"Universal Serial Bus (USB) Controller";
        if (sub == 0x05)
            return u"SM Bus Controller";
        return u"Serial Bus Controller";
    case 0x0D:
        return u"Wireless Controller";
    case 0x10:
        return u"Encryption Controller";
    case 0x11:
        return u"PCI Data Acquisition and Signal Processing Controller";
    case 0x12:
        return u"Processing Accelerator";
    case 0x13:
        return u"Non-Essential Instrumentation";
    default:
        return u"PCI Device";
    }
}

const char16_t *pci_class_name(uint32_t cls) {
    uint32_t base = cls >> 16, sub = (cls >> 8) & 0xFF;
    switch (base) {
    case 0x01:
        return sub == 0x01 || sub == 0x06 ? u"hdc" : u"SCSIAdapter";
    case 0x02:
        return u"Net";
    case 0x03:
        return u"Display";
    case 0x04:
        return u"MEDIA";
    case 0x08:
        return sub == 0x05 ? u"SDHost" : u"System";
    case 0x0C:
        return sub == 0x03 ? u"USB" : u"System";
    case 0x0D:
        return u"Bluetooth";
    default:
        return u"System";
    }
}

void scan_pci(const std::string &root, SysfsScan &scan, std::map<std::string, PciInfo> &by_path) {
    std::string dir = root + "/bus/pci/devices";
    for (auto &addr : list_dir(dir)) {
        std::string p = dir + "/" + addr;
        bool ok = false;
        uint32_t ven = read_hex(p + "/vendor", &ok);
        if (!ok)
            continue;
        uint32_t dev = read_hex(p + "/device"), sven = read_hex(p + "/subsystem_vendor"),
                 sdev = read_hex(p + "/subsystem_device"), rev = read_hex(p + "/revision"),
                 cls = read_hex(p + "/class");
        std::u16string v = u"PCI\\VEN_" + hex(ven, 4), vd = v + u"&DEV_" + hex(dev, 4);
        std::u16string subsys = u"&SUBSYS_" + hex(sdev, 4) + hex(sven, 4), r = u"&REV_" + hex(rev, 2);
        std::u16string cc3 = u"CC_" + hex(cls, 6), cc2 = u"CC_" + hex(cls >> 8, 4);
        ScannedDevice &d = add(scan);
        d.hardware_ids = {vd + subsys + r, vd + subsys, vd + u"&" + cc3, vd + u"&" + cc2};
        d.compatible_ids = {vd + r, vd, v + u"&" + cc3, v + u"&" + cc2, v, u"PCI\\" + cc3, u"PCI\\" + cc2};
        // "0000:00:1f.3": bus 00, device 1f, function 3
        unsigned dom = 0, bus = 0, slot = 0, fn = 0;
        sscanf(addr.c_str(), "%x:%x:%x.%x", &dom, &bus, &slot, &fn);
        std::string parent = real(p + "/..");
        d.instance_id = vd + subsys + r + u"\\3&" + id_hash(parent) + u"&0&" + hex(slot * 8 + fn, 2);
        d.description = pci_description(cls);
        d.location = u"PCI bus " + u(std::to_string(bus)) + u", device " + u(std::to_string(slot)) +
                     u", function " + u(std::to_string(fn));
        set_class(d, pci_class_name(cls), exists(p + "/driver"));
        PciInfo info;
        info.first_id = d.hardware_ids[0];
        info.description = d.description;
        info.vendor = ven;
        info.device = dev;
        info.revision = rev;
        info.cls = cls;
        by_path[real(p)] = info;
    }
}

// ---- USB ----

struct UsbIntf {
    std::string path;
    uint32_t number = 0, cls = 0, sub = 0, proto = 0;
    int iad_first = -1, iad_count = 0;
    bool bound = false;
};

const char16_t *usb_intf_class_name(uint32_t cls) {
    switch (cls) {
    case 0x01:
        return u"MEDIA";
    case 0x03:
        return u"HIDClass";
    case 0x0E:
        return u"Camera";
    case 0xE0:
        return u"Bluetooth";
    case 0x02:
    case 0x0A:
        return u"Ports";
    default:
        return u"USB";
    }
}

const char16_t *usb_intf_description(uint32_t cls) {
    switch (cls) {
    case 0x01:
        return u"USB Audio Device";
    case 0x03:
        return u"USB Input Device";
    case 0x08:
        return u"USB Mass Storage Device";
    case 0x09:
        return u"Generic USB Hub";
    case 0x0E:
        return u"USB Video Device";
    case 0xE0:
        return u"Generic Bluetooth Adapter";
    default:
        return u"USB Device";
    }
}

std::vector<std::u16string> class_ids(const char16_t *prefix, uint32_t c, uint32_t s, uint32_t p) {
    std::u16string a = std::u16string(prefix) + u"Class_" + lhex2(c);
    return {a + u"&SubClass_" + lhex2(s) + u"&Prot_" + lhex2(p), a + u"&SubClass_" + lhex2(s), a};
}

// Functions of a composite device: interfaces grouped by their association descriptors (or, where
// the kernel does not show them, a control interface with the streaming or data interfaces after it).
std::vector<std::vector<UsbIntf>> usb_functions(const std::vector<UsbIntf> &intfs) {
    std::vector<std::vector<UsbIntf>> out;
    for (size_t i = 0; i < intfs.size(); i++) {
        const UsbIntf &f = intfs[i];
        std::vector<UsbIntf> fn{f};
        size_t count = 1;
        if (f.iad_first >= 0 && uint32_t(f.iad_first) == f.number && f.iad_count > 1) {
            count = f.iad_count;
        } else {
            for (size_t k = i + 1; k < intfs.size(); k++) {
                const UsbIntf &n = intfs[k];
                bool joins =
                    (f.cls == 0x0E && f.sub == 0x01 && n.cls == 0x0E && n.sub == 0x02) ||
                    (f.cls == 0x01 && f.sub == 0x01 && n.cls == 0x01 && (n.sub == 0x02 || n.sub == 0x03)) ||
                    (f.cls == 0x02 && n.cls == 0x0A);
                if (!joins)
                    break;
                count++;
            }
        }
        for (size_t k = 1; k < count && i + 1 < intfs.size(); k++)
            fn.push_back(intfs[++i]);
        out.push_back(fn);
    }
    return out;
}

struct UsbDevInfo {
    std::u16string vid_pid, rev;
    bool composite = false;
};

void scan_usb(const std::string &root, SysfsScan &scan, const std::map<std::string, PciInfo> &pci,
              std::map<std::string, UsbDevInfo> &usb_by_intf) {
    std::string dir = root + "/bus/usb/devices";
    std::vector<std::string> names = list_dir(dir);
    std::map<std::string, int> hubs_per_controller;
    for (auto &name : names) {
        if (name.find(':') != std::string::npos)
            continue;
        std::string p = dir + "/" + name;
        bool ok = false;
        uint32_t vid = read_hex(p + "/idVendor", &ok);
        if (!ok)
            continue;
        uint32_t pid = read_hex(p + "/idProduct"), bcd = read_hex(p + "/bcdDevice");
        uint32_t dcls = read_hex(p + "/bDeviceClass"), dsub = read_hex(p + "/bDeviceSubClass"),
                 dproto = read_hex(p + "/bDeviceProtocol");
        uint32_t nconf = read_dec(p + "/bNumConfigurations");
        std::string serial = read_text(p + "/serial"), product = read_text(p + "/product");
        std::string realp = real(p);

        if (name.rfind("usb", 0) == 0) {
            // Root hub: Windows names it after the host controller it belongs to.
            std::string ctrl = real(p + "/..");
            auto it = pci.find(ctrl);
            std::string version = read_text(p + "/version");
            bool xhci =
                it != pci.end() && (it->second.cls & 0xFFFF00) == 0x0C0300 && (it->second.cls & 0xFF) == 0x30;
            if (xhci && hubs_per_controller[ctrl]++)
                continue; // one ROOT_HUB30 for both buses
            std::u16string kind = xhci || version.rfind("3", 0) == 0 ? u"ROOT_HUB30"
                                  : version.rfind("2", 0) == 0       ? u"ROOT_HUB20"
                                                                     : u"ROOT_HUB";
            uint32_t hv = it != pci.end() ? it->second.vendor : vid,
                     hp = it != pci.end() ? it->second.device : pid,
                     hr = it != pci.end() ? it->second.revision : bcd;
            ScannedDevice &d = add(scan);
            std::u16string base = u"USB\\" + kind;
            d.hardware_ids = {base + u"&VID" + hex(hv, 4) + u"&PID" + hex(hp, 4) + u"&REV" + hex(hr, 4),
                              base + u"&VID" + hex(hv, 4) + u"&PID" + hex(hp, 4), base};
            d.instance_id = base + u"\\4&" + id_hash(ctrl) + u"&0&0";
            d.description = kind == u"ROOT_HUB30" ? u"USB Root Hub (USB 3.0)" : u"USB Root Hub";
            d.capabilities = 0;
            set_class(d, u"USB", true);
            continue;
        }

        std::vector<UsbIntf> intfs;
        for (auto &iname : names) {
            if (iname.rfind(name + ":", 0) != 0)
                continue;
            std::string ip = dir + "/" + iname;
            UsbIntf in;
            in.path = real(ip);
            in.number = read_hex(ip + "/bInterfaceNumber");
            in.cls = read_hex(ip + "/bInterfaceClass");
            in.sub = read_hex(ip + "/bInterfaceSubClass");
            in.proto = read_hex(ip + "/bInterfaceProtocol");
            bool has_iad = false;
            uint32_t first = read_hex(ip + "/iad_bFirstInterface", &has_iad);
            if (has_iad) {
                in.iad_first = int(first);
                in.iad_count = int(read_hex(ip + "/iad_bInterfaceCount"));
            }
            in.bound = exists(ip + "/driver");
            intfs.push_back(in);
        }
        std::sort(intfs.begin(), intfs.end(),
                  [](const UsbIntf &a, const UsbIntf &b) { return a.number < b.number; });

        std::u16string vp = u"USB\\VID_" + hex(vid, 4) + u"&PID_" + hex(pid, 4), rev = u"&REV_" + hex(bcd, 4);
        size_t dot = name.find_last_of(".-");
        std::string port = dot == std::string::npos ? name : name.substr(dot + 1);
        bool iad_class = dcls == 0xEF && dsub == 0x02 && dproto == 0x01;
        bool composite = (dcls == 0x00 || iad_class) && nconf <= 1 && intfs.size() > 1;

        ScannedDevice &d = add(scan);
        d.hardware_ids = {vp + rev, vp};
        bool unique = !serial.empty();
        d.instance_id =
            vp + u"\\" + (unique ? u(serial) : u"5&" + id_hash(real(p + "/..")) + u"&0&" + u(port));
        d.capabilities =
            CM_DEVCAP_REMOVABLE | CM_DEVCAP_SURPRISEREMOVALOK | (unique ? DWORD(CM_DEVCAP_UNIQUEID) : 0u);
        d.location = u"Port_#" +
                     hex(read_dec(p + "/portnum") ? read_dec(p + "/portnum") : atoi(port.c_str()), 4) +
                     u".Hub_#0001";
        if (composite) {
            auto dc = class_ids(u"USB\\Dev", dcls, dsub, dproto);
            d.compatible_ids = dc;
            d.compatible_ids.push_back(u"USB\\COMPOSITE");
            d.description = u"USB Composite Device";
            set_class(d, u"USB", true);
            int k = 0;
            for (auto &fn : usb_functions(intfs)) {
                const UsbIntf &f = fn[0];
                std::u16string mi = u"&MI_" + hex(f.number, 2);
                ScannedDevice &c = add(scan);
                c.hardware_ids = {vp + rev + mi, vp + mi};
                c.compatible_ids = class_ids(u"USB\\", f.cls, f.sub, f.proto);
                c.instance_id = vp + mi + u"\\6&" + id_hash(realp) + u"&0&" + hex(k++, 4);
                c.description = product.empty() ? usb_intf_description(f.cls) : u(product);
                c.capabilities = CM_DEVCAP_REMOVABLE | CM_DEVCAP_SURPRISEREMOVALOK;
                bool bound = false;
                for (auto &i : fn)
                    bound = bound || i.bound;
                set_class(c, usb_intf_class_name(f.cls), bound);
                for (auto &i : fn)
                    usb_by_intf[i.path] = {vp, rev, true};
            }
            continue;
        }
        uint32_t c = dcls, s = dsub, pr = dproto;
        if (c == 0 && !intfs.empty()) {
            c = intfs[0].cls;
            s = intfs[0].sub;
            pr = intfs[0].proto;
        }
        d.compatible_ids = class_ids(u"USB\\", c, s, pr);
        if (c == 0x09) {
            std::string speed = read_text(p + "/speed");
            d.compatible_ids.insert(d.compatible_ids.begin(),
                                    atoi(speed.c_str()) >= 5000 ? u"USB\\USB30_HUB" : u"USB\\USB20_HUB");
        }
        d.description = product.empty() ? usb_intf_description(c) : u(product);
        bool bound = c == 0x09 || (!intfs.empty() && intfs[0].bound);
        set_class(d, usb_intf_class_name(c), bound);
        for (auto &i : intfs)
            usb_by_intf[i.path] = {vp, rev, false};
    }
}

// ---- HID ----

const char16_t *hid_system_id(uint16_t page, uint16_t usage) {
    if (page != 1)
        return nullptr;
    switch (usage) {
    case 2:
        return u"HID_DEVICE_SYSTEM_MOUSE";
    case 6:
        return u"HID_DEVICE_SYSTEM_KEYBOARD";
    case 4:
    case 5:
        return u"HID_DEVICE_SYSTEM_GAME";
    case 0x80:
        return u"HID_DEVICE_SYSTEM_CONTROL";
    default:
        return nullptr;
    }
}

void hid_kind(uint16_t page, uint16_t usage, std::u16string &desc, const char16_t *&cls) {
    cls = u"HIDClass";
    if (page == 1 && usage == 6) {
        desc = u"HID Keyboard Device";
        cls = u"Keyboard";
    } else if (page == 1 && usage == 2) {
        desc = u"HID-compliant mouse";
        cls = u"Mouse";
    } else if (page == 1 && (usage == 4 || usage == 5)) {
        desc = u"HID-compliant game controller";
    } else if (page == 1 && usage == 0x80) {
        desc = u"HID-compliant system controller";
    } else if (page == 0x0C) {
        desc = u"HID-compliant consumer control device";
    } else if (page >= 0xFF00) {
        desc = u"HID-compliant vendor-defined device";
    } else {
        desc = u"HID-compliant device";
    }
}

void scan_hid(const std::string &root, SysfsScan &scan,
              const std::map<std::string, UsbDevInfo> &usb_by_intf) {
    std::string dir = root + "/bus/hid/devices";
    for (auto &name : list_dir(dir)) {
        unsigned bus = 0, vid = 0, pid = 0, seq = 0;
        if (sscanf(name.c_str(), "%x:%x:%x.%x", &bus, &vid, &pid, &seq) != 4)
            continue;
        std::string p = dir + "/" + name;
        std::string parent = real(p + "/..");
        std::u16string base = u"HID\\VID_" + hex(vid, 4) + u"&PID_" + hex(pid, 4), rev, mi;
        auto it = usb_by_intf.find(parent);
        if (it != usb_by_intf.end()) {
            rev = it->second.rev;
            if (it->second.composite)
                mi = u"&MI_" + hex(read_hex(parent + "/bInterfaceNumber"), 2);
        }
        auto tlcs = hid_top_collections(read_bytes(p + "/report_descriptor"));
        if (tlcs.empty())
            tlcs.push_back({0, 0});
        bool bound = exists(p + "/driver");
        for (size_t k = 0; k < tlcs.size(); k++) {
            auto [page, usage] = tlcs[k];
            std::u16string col = tlcs.size() > 1 ? u"&Col" + hex(uint32_t(k + 1), 2) : u"";
            std::u16string up = u"UP:" + hex(page, 4) + u"_U:" + hex(usage, 4);
            ScannedDevice &d = add(scan);
            if (!rev.empty())
                d.hardware_ids.push_back(base + rev + mi + col);
            d.hardware_ids.push_back(base + mi + col);
            d.hardware_ids.push_back(u"HID\\VID_" + hex(vid, 4) + u"&" + up);
            if (const char16_t *sys = hid_system_id(page, usage))
                d.hardware_ids.push_back(sys);
            d.hardware_ids.push_back(u"HID_DEVICE_" + up);
            d.hardware_ids.push_back(u"HID_DEVICE");
            d.instance_id = base + mi + col + u"\\7&" + id_hash(real(p)) + u"&0&" + hex(uint32_t(k), 4);
            const char16_t *cls;
            hid_kind(page, usage, d.description, cls);
            d.capabilities = CM_DEVCAP_SILENTINSTALL | CM_DEVCAP_SURPRISEREMOVALOK;
            set_class(d, cls, bound);
        }
    }
}

// ---- ACPI ----

struct AcpiInfo {
    const char16_t *hid;
    const char16_t *description;
    const char16_t *cls;
};
const AcpiInfo kAcpi[] = {
    {u"PNP0A08", u"PCI Express Root Complex", u"System"},
    {u"PNP0A03", u"PCI Bus", u"System"},
    {u"PNP0C0A", u"Microsoft ACPI-Compliant Control Method Battery", u"Battery"},
    {u"ACPI0003", u"Microsoft AC Adapter", u"Battery"},
    {u"PNP0C0C", u"ACPI Power Button", u"System"},
    {u"PNP0C0D", u"ACPI Lid", u"System"},
    {u"PNP0C0E", u"ACPI Sleep Button", u"System"},
    {u"PNP0303", u"Standard PS/2 Keyboard", u"Keyboard"},
    {u"PNP0F13", u"PS/2 Compatible Mouse", u"Mouse"},
    {u"PNP0501", u"Communications Port", u"Ports"},
    {u"PNP0B00", u"System CMOS/real time clock", u"System"},
    {u"PNP0103", u"High precision event timer", u"System"},
    {u"PNP0C01", u"System board", u"System"},
    {u"PNP0C02", u"Motherboard resources", u"System"},
    {u"PNP0200", u"Direct memory access controller", u"System"},
    {u"PNP0100", u"System timer", u"System"},
    {u"PNP0000", u"Programmable interrupt controller", u"System"},
    {u"PNP0C04", u"Numeric data processor", u"System"},
    {u"PNP0C09", u"Microsoft ACPI-Compliant Embedded Controller", u"System"},
    {u"PNP0C14", u"Microsoft Windows Management Interface for ACPI", u"System"},
    {u"ACPI0007", u"Processor", u"Processor"},
    {u"ACPI0010", u"Processor Aggregator", u"System"},
    {u"ACPI0013", u"Generic Bus", u"System"},
    {u"FixedButton", u"ACPI Fixed Feature Button", u"System"},
    {u"ThermalZone", u"ACPI Thermal Zone", u"System"},
};

void scan_acpi(const std::string &root, SysfsScan &scan) {
    std::string dir = root + "/bus/acpi/devices";
    for (auto &name : list_dir(dir)) {
        std::string p = dir + "/" + name;
        std::string hid = read_text(p + "/hid");
        if (hid.empty() || hid == "device")
            continue;
        if (hid == "LNXPWRBN")
            hid = "FixedButton";
        else if (hid == "LNXTHERM")
            hid = "ThermalZone";
        else if (hid.rfind("LNX", 0) == 0)
            continue; // Linux's own nodes (system bus, processors as LNXCPU, video) have no Windows device
        bool has_status = false;
        uint32_t status = 0;
        std::string st = read_text(p + "/status");
        if (!st.empty())
            has_status = wtext::parse_u32(st, status);
        if (has_status && !(status & 1))
            continue; // not present
        // modalias "acpi:HID:CID1:CID2:"
        std::vector<std::string> cids;
        std::string mod = read_text(p + "/modalias");
        if (mod.rfind("acpi:", 0) == 0) {
            std::stringstream ss(mod.substr(5));
            std::string part;
            bool first = true;
            while (std::getline(ss, part, ':')) {
                if (part.empty())
                    continue;
                if (first) {
                    first = false;
                    continue;
                }
                cids.push_back(part);
            }
        }
        std::u16string h = u(hid);
        ScannedDevice &d = add(scan);
        // "PNP0A08" and "ACPI0003" also show as vendor and device: letters, then four hex digits
        bool pnp_form = (hid.size() == 7 || hid.size() == 8) &&
                        hid.find_first_not_of("0123456789ABCDEF", hid.size() - 4) == std::string::npos;
        if (pnp_form) {
            size_t vlen = hid.size() - 4;
            d.hardware_ids.push_back(u"ACPI\\VEN_" + h.substr(0, vlen) + u"&DEV_" + h.substr(vlen));
        }
        d.hardware_ids.push_back(u"ACPI\\" + h);
        d.hardware_ids.push_back(u"*" + h);
        for (auto &c : cids)
            d.compatible_ids.push_back(u"*" + u(c));
        std::string uid = read_text(p + "/uid");
        size_t colon = name.find(':');
        std::string inst = colon == std::string::npos ? "0" : name.substr(colon + 1);
        d.instance_id =
            u"ACPI\\" + h + u"\\" +
            (uid.empty() ? u"2&daba3ff&" + u(std::to_string(strtoul(inst.c_str(), nullptr, 16))) : u(uid));
        const AcpiInfo *info = nullptr;
        for (auto &a : kAcpi)
            if (wtext::iequal(h, a.hid))
                info = &a;
        if (!info)
            for (auto &c : cids)
                for (auto &a : kAcpi)
                    if (!info && wtext::iequal(u(c), a.hid))
                        info = &a;
        d.description = info ? info->description : u"Unknown device";
        set_class(d, info ? info->cls : u"System", info != nullptr);
    }
}

// ---- DRM monitors ----

void scan_monitors(const std::string &root, SysfsScan &scan, const std::map<std::string, PciInfo> &pci) {
    std::string dir = root + "/class/drm";
    const std::u16string monitor_guid = class_guid_of(u"Monitor");
    int n = 0;
    for (auto &name : list_dir(dir)) {
        // connectors are "card0-HDMI-A-1"
        size_t dash = name.find('-');
        if (name.rfind("card", 0) != 0 || dash == std::string::npos)
            continue;
        std::string p = dir + "/" + name;
        if (read_text(p + "/status") != "connected")
            continue;
        std::vector<uint8_t> edid = read_bytes(p + "/edid");
        std::u16string model = edid_pnp_id(edid);
        if (model.empty())
            continue;
        std::u16string key = monitor_guid + u"\\" + hex(uint32_t(n), 4);
        ScannedDevice &d = add(scan);
        d.hardware_ids = {u"MONITOR\\" + model};
        d.compatible_ids = {u"*PNP09FF"};
        d.instance_id = u"DISPLAY\\" + model + u"\\5&" + id_hash(real(p)) + u"&0&UID" + u(std::to_string(n));
        d.description = u"Generic PnP Monitor";
        d.manufacturer = u"(Standard monitor types)";
        d.edid = edid;
        d.driver_key = key;
        set_class(d, u"Monitor", true);

        StandinDisplay disp;
        disp.device_name = u"\\\\.\\DISPLAY" + u(std::to_string(n + 1));
        auto it = pci.find(real(dir + "/" + name.substr(0, dash) + "/device"));
        if (it != pci.end()) {
            disp.device_string = it->second.description;
            disp.device_id = it->second.first_id;
        }
        disp.state_flags =
            DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (n == 0 ? DWORD(DISPLAY_DEVICE_PRIMARY_DEVICE) : 0u);
        StandinMonitor mon;
        mon.device_name = disp.device_name + u"\\Monitor0";
        mon.device_string = d.description;
        mon.device_id = u"MONITOR\\" + model + u"\\" + key;
        mon.device_key = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\" + key;
        disp.monitors.push_back(mon);
        scan.displays.push_back(disp);
        n++;
    }
}

// ---- power supply and DMI ----

void scan_power(const std::string &root, SysfsScan &scan) {
    std::string dir = root + "/class/power_supply";
    bool mains = false, mains_online = false, battery = false, charging = false, discharging = false;
    int capacity = -1;
    for (auto &name : list_dir(dir)) {
        std::string p = dir + "/" + name;
        std::string type = read_text(p + "/type");
        if (type == "Mains") {
            mains = true;
            mains_online = mains_online || read_text(p + "/online") == "1";
        } else if (type == "Battery") {
            if (read_text(p + "/present") == "0")
                continue;
            if (read_text(p + "/scope") == "Device")
                continue; // a mouse's battery is not the system's
            battery = true;
            std::string status = read_text(p + "/status");
            charging = charging || status == "Charging";
            discharging = discharging || status == "Discharging";
            std::string cap = read_text(p + "/capacity");
            if (!cap.empty())
                capacity = atoi(cap.c_str());
        }
    }
    SYSTEM_POWER_STATUS &s = scan.power;
    s = {1, 128, 255, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    if (mains)
        s.ACLineStatus = mains_online ? 1 : 0;
    else if (battery)
        s.ACLineStatus = discharging ? 0 : 1;
    if (battery) {
        BYTE flag = 0;
        if (capacity >= 0) {
            s.BatteryLifePercent = BYTE(std::min(capacity, 100));
            flag = capacity > 66 ? 1 : capacity < 5 ? 2 | 4 : capacity < 33 ? 2 : 0;
        } else {
            flag = 255;
        }
        if (charging && flag != 255)
            flag |= 8;
        s.BatteryFlag = flag;
    }
}

WmiValue wtext_value(const std::string &t) {
    WmiValue v;
    if (!t.empty()) {
        v.kind = WmiValue::Text;
        v.text = u(t);
    }
    return v;
}

void scan_dmi(const std::string &root, SysfsScan &scan) {
    std::string dir = root + "/class/dmi/id/";
    WmiObject board{u"Win32_BaseBoard", {}};
    board.properties = {{u"Manufacturer", wtext_value(read_text(dir + "board_vendor"))},
                        {u"Model", WmiValue{}},
                        {u"Product", wtext_value(read_text(dir + "board_name"))},
                        {u"Version", wtext_value(read_text(dir + "board_version"))}};
    WmiObject cs{u"Win32_ComputerSystem", {}};
    cs.properties = {{u"Manufacturer", wtext_value(read_text(dir + "sys_vendor"))},
                     {u"Model", wtext_value(read_text(dir + "product_name"))}};
    WmiObject enc{u"Win32_SystemEnclosure", {}};
    WmiValue chassis;
    std::string ct = read_text(dir + "chassis_type");
    if (!ct.empty()) {
        chassis.kind = WmiValue::IntArray;
        chassis.array = {atoi(ct.c_str())};
    }
    enc.properties = {{u"ChassisTypes", chassis},
                      {u"Manufacturer", wtext_value(read_text(dir + "chassis_vendor"))}};
    scan.wmi = {board, cs, enc};
}

} // namespace

std::u16string class_guid_of(std::u16string_view class_name) {
    for (auto &c : kClasses)
        if (wtext::iequal(class_name, c.name))
            return c.guid;
    return {};
}

std::u16string class_description_of(std::u16string_view class_name) {
    for (auto &c : kClasses)
        if (wtext::iequal(class_name, c.name))
            return c.description;
    return {};
}

std::u16string edid_pnp_id(const std::vector<uint8_t> &e) {
    if (e.size() < 128)
        return {};
    uint16_t m = uint16_t((e[8] << 8) | e[9]);
    std::u16string id;
    for (int shift : {10, 5, 0}) {
        int v = (m >> shift) & 0x1F;
        if (v < 1 || v > 26)
            return {};
        id += char16_t(u'A' + v - 1);
    }
    const char *h = "0123456789ABCDEF";
    id += char16_t(h[e[11] >> 4]);
    id += char16_t(h[e[11] & 15]);
    id += char16_t(h[e[10] >> 4]);
    id += char16_t(h[e[10] & 15]);
    return id;
}

std::vector<std::pair<uint16_t, uint16_t>> hid_top_collections(const std::vector<uint8_t> &r) {
    std::vector<std::pair<uint16_t, uint16_t>> out;
    uint32_t page = 0, usage = 0;
    bool have_usage = false, extended_usage = false;
    int depth = 0;
    size_t i = 0;
    while (i < r.size()) {
        uint8_t b = r[i];
        if (b == 0xFE) { // long item
            if (i + 1 >= r.size())
                break;
            i += 3 + r[i + 1];
            continue;
        }
        size_t size = (b & 3) == 3 ? 4 : (b & 3);
        if (i + 1 + size > r.size())
            break;
        uint32_t data = 0;
        for (size_t k = 0; k < size; k++)
            data |= uint32_t(r[i + 1 + k]) << (8 * k);
        int type = (b >> 2) & 3, tag = b >> 4;
        if (type == 1 && tag == 0)
            page = data;
        if (type == 2 && tag == 0 && !have_usage) {
            usage = data;
            have_usage = true;
            extended_usage = size == 4; // the usage carries its own page in the high half
        }
        if (type == 0) {
            if (tag == 0xA) {
                if (depth == 0 && data == 1) {
                    uint16_t p = extended_usage ? uint16_t(usage >> 16) : uint16_t(page);
                    out.push_back({p, uint16_t(usage & 0xFFFF)});
                }
                depth++;
            } else if (tag == 0xC && depth > 0) {
                depth--;
            }
            have_usage = false; // local items end with each main item
        }
        i += 1 + size;
    }
    return out;
}

SysfsScan sysfs_scan(const std::string &sys_root) {
    SysfsScan scan;
    std::map<std::string, PciInfo> pci;
    std::map<std::string, UsbDevInfo> usb_by_intf;
    scan_pci(sys_root, scan, pci);
    scan_usb(sys_root, scan, pci, usb_by_intf);
    scan_hid(sys_root, scan, usb_by_intf);
    scan_acpi(sys_root, scan);
    scan_monitors(sys_root, scan, pci);
    scan_power(sys_root, scan);
    scan_dmi(sys_root, scan);
    return scan;
}
