#include "database/indexer.h"

#include "core/log.h"
#include "core/text.h"
#include "database/decoration.h"
#include "database/driverpack.h"
#include "database/parser.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t TEXT_MAX = 1023;         // folder and file names, "$" lists
constexpr int SECTION_NAMES_MAX = 64;     // names on one [Manufacturer] line
constexpr size_t MODELS_NAME_MAX = 255;   // models-section name, NUL excluded
constexpr size_t INSTALL_NAME_MAX = 4095; // install-section name with its suffixes
constexpr size_t INSTALL_LIST_MAX = 4095; // list of decorated install sections

struct Body {
    char *begin;
    char *end;
};

// Lower-case section name -> bodies in file order; visited from the last to the first.
using SectionMap = std::unordered_map<std::string, std::vector<Body>, StringMapHash, std::equal_to<>>;

std::string cut(std::string s, size_t n) {
    if (s.size() > n)
        s.resize(n);
    return s;
}

std::string narrow(const char16_t *s) {
    return u16_to_ansi(s ? std::u16string_view(s) : std::u16string_view());
}

class InfIndexer {
public:
    InfIndexer(Driverpack *drp, const char16_t *folder, const char16_t *filename, char *text, size_t len)
        : drp_(drp), text_(text), len_(len) {
        inf_path_ = folder ? folder : u"";
        inf_path_ += filename ? filename : u"";
        p_main_ = std::make_unique<Parser>(drp, strings_, inf_path_.c_str());
        p_models_ = std::make_unique<Parser>(drp, strings_, inf_path_.c_str());
        p_install_ = std::make_unique<Parser>(drp, strings_, inf_path_.c_str());

        inf_index_ = int32_t(drp->inffile.size());
        InfFileRecord rec{};
        rec.inf_folder = drp->text.add_text(cut(narrow(folder), TEXT_MAX).c_str());
        rec.inf_name = drp->text.add_text(cut(narrow(filename), TEXT_MAX).c_str());
        rec.inf_size = int32_t(len);
        reset_version(rec.driver_version);
        drp->inffile.push_back(rec);
    }

    void run() {
        scan_sections();
        read_strings();
        read_version();
        read_manufacturers();
    }

private:
    InfFileRecord &inf() { return drp_->inffile[inf_index_]; }

    static void reset_version(Version &v) {
        v = Version{};
        v.year = -1;
        v.ver1 = -1;
    }

    const std::vector<Body> *sections(std::string_view name) const {
        auto it = sections_.find(name);
        return it == sections_.end() ? nullptr : &it->second;
    }
    bool exists(std::string_view name) const { return sections_.find(name) != sections_.end(); }

    // Pass 1: section map and check value.
    void scan_sections() {
        uint32_t crc = 0;
        Body *open = nullptr;
        size_t p = 0;
        while (p < len_) {
            char c = text_[p];
            if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
                p++;
            } else if (c == ';') {
                while (p < len_ && text_[p] != '\r' && text_[p] != '\n')
                    p++;
            } else if (c == '[') {
                if (open)
                    open->end = text_ + p;
                size_t s = p + 1, q = s;
                while (q < len_ && text_[q] != ']')
                    q++;
                for (size_t i = s; i < q; i++)
                    crc += uint32_t(int32_t(static_cast<signed char>(text_[i])));
                str_tolower(text_ + s, q - s);
                size_t body = q < len_ ? q + 1 : len_;
                std::vector<Body> &v = sections_[std::string(text_ + s, q - s)];
                v.push_back({text_ + body, text_ + len_});
                open = &v.back();
                p = body;
            } else {
                while (p < len_ && text_[p] != '\r' && text_[p] != '\n') {
                    crc += uint32_t(int32_t(static_cast<signed char>(text_[p])));
                    p++;
                }
            }
        }
        inf().infcrc = int32_t(crc);
    }

    // Pass 2: [Strings]; of several sections the last in the file wins, within one the first line.
    void read_strings() {
        const std::vector<Body> *list = sections("strings");
        if (!list) {
            log_silent("ERROR: missing [strings] in %S\n", inf_path_.c_str());
            return;
        }
        Parser &p = *p_main_;
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            p.set_range(it->begin, it->end);
            while (p.read_key()) {
                p.token_tolower();
                std::string key(p.token());
                if (!p.read_value())
                    continue;
                strings_.try_emplace(std::move(key), std::string(p.token()));
            }
        }
    }

    // Pass 3: [Version].
    void read_version() {
        static const struct {
            const char *key;
            int slot;
        } keys[] = {
            {"classguid", VER_CLASSGUID},
            {"class", VER_CLASS},
            {"provider", VER_PROVIDER},
            {"catalogfile", VER_CATALOGFILE},
            {"catalogfile.nt", VER_CATALOGFILE_NT},
            {"catalogfile.ntx86", VER_CATALOGFILE_NTX86},
            {"catalogfile.ntia64", VER_CATALOGFILE_NTIA64},
            {"catalogfile.ntamd64", VER_CATALOGFILE_NTAMD64},
            {"driverpackagedisplayname", VER_DRIVERPACKAGEDISPLAYNAME},
            {"driverpackagetype", VER_DRIVERPACKAGETYPE},
        };
        reset_version(inf().driver_version);
        const std::vector<Body> *list = sections("version");
        if (!list) {
            log_silent("ERROR: missing [version] in %S\n", inf_path_.c_str());
            return;
        }
        Parser &p = *p_main_;
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            p.set_range(it->begin, it->end);
            while (p.read_key()) {
                p.token_tolower();
                std::string_view key = p.token();
                if (key == "driverver") {
                    if (p.read_value()) {
                        p.read_date(&inf().driver_version);
                        if (p.read_value())
                            p.read_version(&inf().driver_version);
                    }
                } else {
                    for (const auto &k : keys) {
                        if (key != k.key)
                            continue;
                        if (p.read_value()) {
                            std::string_view v = p.token();
                            inf().version_value[k.slot] = drp_->text.memcpyz(v.data(), v.size());
                        }
                        break;
                    }
                }
                while (p.read_value()) {
                }
            }
        }
    }

    // Pass 4: [Manufacturer] and the models sections its lines name.
    void read_manufacturers() {
        const std::vector<Body> *list = sections("manufacturer");
        if (!list) {
            log_silent("ERROR: missing [manufacturer] in %S\n", inf_path_.c_str());
            return;
        }
        Parser &p = *p_main_;
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            p.set_range(it->begin, it->end);
            while (p.read_key()) {
                int32_t manuf_index = int32_t(drp_->manufacturer_list.size());
                std::string_view name = p.token();
                ManufacturerRecord rec{};
                rec.inf_index = inf_index_;
                rec.manuf_name = drp_->text.memcpyz(name.data(), name.size());
                drp_->manufacturer_list.push_back(rec);

                int32_t names[SECTION_NAMES_MAX];
                int count = 0;
                std::string base;
                while (p.read_value()) {
                    if (count == SECTION_NAMES_MAX)
                        continue; // the rest of an overlong line is dropped
                    p.token_tolower();
                    std::string_view v = p.token();
                    names[count] = drp_->text.memcpyz(v.data(), v.size());
                    std::string secname;
                    if (count == 0) {
                        base = std::string(v);
                        secname = base;
                    } else {
                        secname = base + "." + std::string(v);
                    }
                    secname = cut(std::move(secname), MODELS_NAME_MAX);
                    str_tolower(secname.data(), secname.size());
                    std::string decoration = count ? std::string(v) : std::string();
                    int decor_index = count;
                    count++;

                    const std::vector<Body> *models = sections(secname);
                    if (!models) {
                        log_silent("ERROR: missing [%s] in %S\n", secname.c_str(), inf_path_.c_str());
                        continue;
                    }
                    for (auto m = models->rbegin(); m != models->rend(); ++m)
                        read_models(*m, manuf_index, decor_index, secname, decoration);
                }
                ManufacturerRecord &r = drp_->manufacturer_list[manuf_index];
                r.section_names = drp_->text.memcpyz(names, size_t(count) * sizeof(int32_t));
                r.section_count = count;
            }
        }
    }

    // Picks the install section of a models line; returns the name whose sections to read ("" none).
    std::string pick_install(const std::string &install, const std::string &decoration, std::string &picked) {
        std::string lname = cut(install, INSTALL_NAME_MAX);
        str_tolower(lname.data(), lname.size());

        std::string cand = cut(lname + ".nt", INSTALL_NAME_MAX);
        if (exists(cand))
            return picked = cand;
        if (exists(lname))
            return picked = lname;

        cand = decoration.empty() ? lname : cut(lname + "." + decoration, INSTALL_NAME_MAX);
        while (cand.size() >= lname.size()) {
            if (exists(cand))
                return picked = cand;
            if (cand.empty())
                break;
            cand.pop_back();
        }

        std::string list, last;
        for (const Decoration &d : decoration_table) {
            cand = cut(lname + "." + d.name, INSTALL_NAME_MAX);
            if (!exists(cand))
                continue;
            last = cand;
            list += cand;
            list += ',';
        }
        if (list.empty()) {
            picked = "{missing}";
            return {};
        }
        picked = cut("$" + cut(std::move(list), INSTALL_LIST_MAX), TEXT_MAX);
        return last;
    }

    void read_models(const Body &body, int32_t manuf_index, int decor_index, const std::string &secname,
                     const std::string &decoration) {
        Parser &p = *p_models_;
        p.set_range(body.begin, body.end);
        while (p.read_key()) {
            std::string_view key = p.token();
            int32_t desc = drp_->text.strcpy_dedup(key.data(), key.size());
            std::string install;
            if (p.read_value())
                install = std::string(p.token());
            int32_t install_ofs = drp_->text.strcpy_dedup(install.data(), install.size());

            std::string picked;
            std::string chosen = pick_install(install, decoration, picked);
            int32_t picked_ofs = drp_->text.strcpy_dedup(picked.data(), picked.size());

            int feature = 0xFF;
            if (!chosen.empty()) {
                if (picked == secname) {
                    log_silent("ERROR: [%s] refers to itself in %S\n", secname.c_str(), inf_path_.c_str());
                } else if (const std::vector<Body> *inst = sections(chosen)) {
                    Parser &q = *p_install_;
                    for (auto s = inst->rbegin(); s != inst->rend(); ++s) {
                        q.set_range(s->begin, s->end);
                        while (q.read_key()) {
                            q.token_tolower();
                            if (q.token() != "featurescore")
                                continue;
                            feature = 0;
                            if (q.read_value())
                                feature = q.read_hex();
                        }
                    }
                }
            }

            int32_t desc_index = int32_t(drp_->desc_list.size());
            drp_->desc_list.push_back({manuf_index, decor_index, desc, install_ofs, picked_ofs, feature});

            int pos = 0;
            while (p.read_value()) {
                if (p.token().empty())
                    continue;
                p.token_toupper();
                std::string_view id = p.token();
                drp_->hwid_list.push_back({desc_index, pos++, drp_->text.strcpy_dedup(id.data(), id.size())});
            }
        }
    }

    Driverpack *drp_;
    char *text_;
    size_t len_;
    std::u16string inf_path_;
    int32_t inf_index_ = 0;
    SectionMap sections_;
    StringMap strings_;
    std::unique_ptr<Parser> p_main_, p_models_, p_install_;
};

} // namespace

void driverpack_indexinf(Driverpack *drp, const char16_t *folder, const char16_t *filename, char *text,
                         size_t len) {
    if (!text)
        len = 0;
    InfIndexer(drp, folder, filename, text, len).run();
}

bool inf_is_utf16(const char *bytes, size_t len) {
    if (!bytes || len <= 4)
        return false;
    return (static_cast<unsigned char>(bytes[0]) == 0xFF && bytes[3] == 0) || bytes[0] == 0;
}

std::string inf_utf16_to_ansi(const char *bytes, size_t len) {
    size_t chars = len / 2;
    std::u16string wide(chars, u'\0');
    std::memcpy(wide.data(), bytes, chars * 2);
    std::string out(len + 2, '\0');
    int n = unicode2ansi(wide.data(), out.data(), int(chars * 2));
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

void driverpack_indexinf_any(Driverpack *drp, const char16_t *folder, const char16_t *filename, char *bytes,
                             size_t len) {
    if (inf_is_utf16(bytes, len)) {
        std::string text = inf_utf16_to_ansi(bytes, len);
        driverpack_indexinf(drp, folder, filename, text.data(), text.size());
    } else {
        driverpack_indexinf(drp, folder, filename, bytes, len);
    }
}

void driverpack_parsecat(Driverpack *drp, const char16_t *folder, const char16_t *filename, const char *bytes,
                         size_t len) {
    char osattr[CAT_OSATTR_BUFFER];
    cat_find_osattr(osattr, bytes, len);
    if (!*osattr) {
        log_info("Not found signature in '%ws%ws'(%d)\n", folder, filename, int(len));
        return;
    }
    std::string key = narrow(folder) + narrow(filename);
    str_tolower(key.data(), key.size());
    int32_t ofs = drp->text.strcpy_dedup(osattr, std::strlen(osattr));
    drp->cat_list.try_emplace(std::move(key), ofs);
}
