// The loader proper.  The layout, from the fixed base: code segments, the
// stubs of bound routines, then the data segments, the data cells of the
// stand-ins and the communal names.  Every frame is the one linear space,
// so an offset fix-up gets the target's linear address.
#include "loader/loader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

std::string Hex(uint64_t v) {
    char b[24];
    snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

uint32_t AlignUp(uint32_t v, uint32_t a) {
    return a <= 1 ? v : (v + a - 1) / a * a;
}

// The 8087-emulator fix-up names: bound to 0, so the x87 code stays as it is.
bool IsEmulatorName(const std::string& n) {
    static const std::set<std::string> names = {"FIWRQQ", "FIDRQQ", "FIERQQ", "FICRQQ", "FISRQQ",
                                                "FIARQQ", "FIFRQQ", "FIGRQQ", "FJCRQQ", "FJSRQQ",
                                                "FJARQQ", "FJFRQQ", "FJGRQQ"};
    return names.count(n) != 0;
}

bool IsCodeClass(const std::string& c) {
    return c.size() >= 4 && c.compare(c.size() - 4, 4, "CODE") == 0;
}

constexpr uint32_t kPage = 4096;
constexpr uint32_t kStubSize = 16;

}  // namespace

void Program::Fail(size_t module, const omf::Record& r, const std::string& what) const {
    char b[96];
    snprintf(b, sizeof b, ": %s (0x%02X) at 0x%x: ", omf::RecordName(r.type), r.type, r.position);
    throw LoadError(files_[module] + b + what);
}

uint32_t Program::PieceAddress(size_t module, uint16_t segment) const {
    auto it = pieces_.find({module, segment});
    return segments_[it->second.first].address + it->second.second;
}

void Program::Load(const std::vector<std::string>& files, bool x87) {
    files_ = files;
    x87_ = x87;
    for (const std::string& f : files) {
        try {
            modules_.push_back(omf::ReadModuleFile(f));
        } catch (const omf::OmfError& e) {
            throw LoadError(e.what());
        }
    }
    asm("mov %%cs, %0" : "=r"(cs_));
    asm("mov %%ds, %0" : "=r"(ds_));
    Layout();
    void* want = reinterpret_cast<void*>(kBase);
    void* got = mmap(want, size_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got != want) throw LoadError("cannot map " + Hex(size_) + " bytes at " + Hex(kBase));
    CopyData();
    ApplyFixups();
    Protect();
}

void Program::Layout() {
    // Combined segments: public ones of one name and class concatenated,
    // common ones overlaid at their largest size, private ones alone.
    std::map<std::pair<std::string, std::string>, size_t> by_name;
    struct Part {
        size_t module;
        uint16_t segment;
    };
    std::vector<std::vector<Part>> parts;
    for (size_t m = 0; m < modules_.size(); ++m) {
        const omf::Module& mod = modules_[m];
        for (size_t s = 0; s < mod.segments.size(); ++s) {
            const omf::Segment& seg = mod.segments[s];
            if (seg.AlignmentBytes() == 0)
                throw LoadError(files_[m] + ": absolute segment " + seg.name + " is not supported");
            if (seg.length > (256u << 20))
                throw LoadError(files_[m] + ": segment " + seg.name + " is too large");
            size_t index;
            auto key = std::make_pair(seg.name, seg.class_name);
            auto it = by_name.find(key);
            if (seg.Combine() != 0 && it != by_name.end()) {
                index = it->second;
            } else {
                index = segments_.size();
                PlacedSegment p;
                p.name = seg.name;
                p.class_name = seg.class_name;
                p.code = IsCodeClass(seg.class_name);
                p.common = seg.Combine() == 6;
                segments_.push_back(p);
                parts.emplace_back();
                if (seg.Combine() != 0) by_name[key] = index;
            }
            PlacedSegment& p = segments_[index];
            uint32_t length = static_cast<uint32_t>(seg.length);
            int align = std::max(seg.AlignmentBytes(), 1);
            p.alignment = std::max(p.alignment, align);
            uint32_t offset = 0;
            if (p.common) {
                p.size = std::max(p.size, length);
            } else {
                offset = AlignUp(p.size, static_cast<uint32_t>(align));
                p.size = offset + length;
            }
            pieces_[{m, static_cast<uint16_t>(s + 1)}] = {index, offset};
            parts[index].push_back({m, static_cast<uint16_t>(s + 1)});
        }
        for (const omf::External& e : mod.externals)
            if (e.communal)
                communal_sizes_[e.name] =
                    std::max(communal_sizes_[e.name], static_cast<uint32_t>(e.Size()));
    }
    // Every external name gets at most one stub or cell.
    std::set<std::string> names;
    for (const omf::Module& mod : modules_)
        for (const omf::External& e : mod.externals) names.insert(e.name);
    stub_room_ = static_cast<uint32_t>(names.size());

    uint32_t at = kBase;
    for (int pass = 0; pass < 2; ++pass) {
        for (PlacedSegment& p : segments_) {
            if (p.code != (pass == 0)) continue;
            at = AlignUp(at, std::max(p.alignment, 16));
            p.address = at;
            at += p.size;
        }
        if (pass == 0) {
            stubs_ = AlignUp(at, 16);
            at = AlignUp(stubs_ + stub_room_ * kStubSize, kPage);
            code_end_ = at;
        }
    }
    cells_ = AlignUp(at, 16);
    at = cells_ + stub_room_ * 16;
    communal_area_ = at;
    for (auto& [name, size] : communal_sizes_) {
        at = AlignUp(at, 16);
        communals_[name] = at;
        at += size;
    }
    size_ = AlignUp(at - kBase + 1, kPage);

    // Publics and line numbers, now that every piece has its address.
    for (size_t m = 0; m < modules_.size(); ++m) {
        for (const omf::Public& p : modules_[m].publics) {
            if (p.segment == 0)
                throw LoadError(files_[m] + ": absolute public " + p.name + " is not supported");
            uint32_t address = PieceAddress(m, p.segment) + p.offset;
            names_by_address_[address] = p.name;
            if (p.local) continue;
            if (publics_.count(p.name))
                throw LoadError(files_[m] + ": public " + p.name + " is defined twice");
            publics_[p.name] = address;
        }
        for (const omf::Line& l : modules_[m].lines)
            if (l.segment) lines_.push_back({PieceAddress(m, l.segment) + l.offset, l.number, m});
    }
    std::sort(lines_.begin(), lines_.end(),
              [](const Line& a, const Line& b) { return a.address < b.address; });
}

void Program::CopyData() {
    for (size_t m = 0; m < modules_.size(); ++m) {
        for (const omf::DataRecord& d : modules_[m].data) {
            const omf::Segment& seg = modules_[m].segments[d.segment - 1];
            if (uint64_t(d.offset) + d.content.size() > seg.length)
                Fail(m, modules_[m].records[d.record],
                     "data runs past the end of segment " + seg.name);
            memcpy(reinterpret_cast<void*>(PieceAddress(m, d.segment) + d.offset), d.content.data(),
                   d.content.size());
        }
        if (!modules_[m].comdats.empty())
            Fail(m, modules_[m].records[modules_[m].comdats[0].record], "COMDAT is not supported");
    }
}

uint32_t Program::Resolve(const std::string& name) {
    auto done = resolved_.find(name);
    if (done != resolved_.end()) return done->second;
    uint32_t address = 0;
    auto pub = publics_.find(name);
    auto com = communals_.find(name);
    const StandIn* row = nullptr;
    if (pub != publics_.end()) {
        address = pub->second;
    } else if (com != communals_.end()) {
        address = com->second;
    } else if (IsEmulatorName(name)) {
        address = 0;
    } else if ((row = FindStandIn(name)) && row->convention == Convention::kData) {
        address = cells_ + 16 * cell_count_++;
    } else if (row && row->convention == Convention::kNative) {
        address = reinterpret_cast<uint32_t>(row->native);
        names_by_address_[address] = name;
    } else {
        // A stub: push descriptor; call nux_bridge; ret n.
        StubDescriptor& d = descriptors_.emplace_back();
        d.row = row;
        d.name = name;
        d.x87 = x87_;
        if (row) {
            ArgumentPlan plan = PlanArguments(*row, x87_);
            d.x87_args = plan.x87_args;
            bool callee_pops = row->convention == Convention::kRuntime ||
                               row->convention == Convention::kIntrinsic ||
                               row->convention == Convention::kIntrinsicPassed ||
                               row->convention == Convention::kStackCheck;
            d.pop_bytes = callee_pops ? static_cast<uint16_t>(plan.stack_bytes) : 0;
        }
        address = stubs_ + kStubSize * stub_count_++;
        uint8_t* p = reinterpret_cast<uint8_t*>(address);
        uint32_t desc = reinterpret_cast<uint32_t>(&d);
        uint32_t rel = reinterpret_cast<uint32_t>(&nux_bridge) - (address + 10);
        p[0] = 0x68;
        memcpy(p + 1, &desc, 4);
        p[5] = 0xE8;
        memcpy(p + 6, &rel, 4);
        p[10] = 0xC2;
        memcpy(p + 11, &d.pop_bytes, 2);
        names_by_address_[address] = name + " (stub)";
    }
    resolved_[name] = address;
    return address;
}

uint32_t Program::TargetAddress(size_t module, const omf::Fixup& x, bool& code) {
    const omf::Module& mod = modules_[module];
    code = false;
    switch (x.target_method) {
        case 0: {
            auto it = pieces_.find({module, x.target_datum});
            code = segments_[it->second.first].code;
            return PieceAddress(module, x.target_datum) + x.displacement;
        }
        case 1: {
            // A group starts at its lowest member; FLAT, with none, at 0.
            const omf::Group& g = mod.groups[x.target_datum - 1];
            uint32_t low = 0;
            for (uint16_t s : g.segments) {
                uint32_t a = PieceAddress(module, s);
                if (low == 0 || a < low) low = a;
            }
            return low + x.displacement;
        }
        default: {
            uint32_t a = Resolve(mod.externals[x.target_datum - 1].name);
            code = a >= kBase && a < code_end_;
            return a + x.displacement;
        }
    }
}

void Program::ApplyFixups() {
    for (size_t m = 0; m < modules_.size(); ++m) {
        for (const omf::DataRecord& d : modules_[m].data) {
            const omf::Record& rec = modules_[m].records[d.record];
            for (const omf::Fixup& x : d.fixups) {
                uint32_t field = PieceAddress(m, d.segment) + d.offset + x.data_offset;
                uint8_t* p = reinterpret_cast<uint8_t*>(field);
                bool code;
                uint32_t target = TargetAddress(m, x, code);
                uint16_t selector = code ? cs_ : ds_;
                uint32_t v32;
                uint16_t v16;
                switch (x.location) {
                    case omf::kOffset32:
                    case omf::kLoaderOffset32:
                    case omf::kPointer32:
                        memcpy(&v32, p, 4);
                        v32 += target - (x.segment_relative ? 0 : field + 4);
                        memcpy(p, &v32, 4);
                        if (x.location == omf::kPointer32) {
                            if (!x.segment_relative)
                                Fail(m, rec, "self-relative 16:32 pointer fix-up");
                            memcpy(p + 4, &selector, 2);
                        }
                        break;
                    case omf::kOffset16:
                        if (x.segment_relative)
                            Fail(m, rec, "16-bit offset fix-up of a linear address");
                        memcpy(&v16, p, 2);
                        v32 = v16 + target - (field + 2);
                        if (int32_t(v32) != int16_t(v32))
                            Fail(m, rec, "16-bit self-relative fix-up out of range");
                        v16 = static_cast<uint16_t>(v32);
                        memcpy(p, &v16, 2);
                        break;
                    case omf::kBase:
                        if (!x.segment_relative) Fail(m, rec, "self-relative segment base fix-up");
                        memcpy(p, &selector, 2);
                        break;
                    case omf::kPointer16: {
                        // The offset within the target's combined segment.
                        if (!x.segment_relative || x.target_method != 0)
                            Fail(m, rec, "16:16 pointer fix-up other than to a segment");
                        memcpy(&v16, p, 2);
                        uint32_t offset = pieces_[{m, x.target_datum}].second + x.displacement;
                        if (offset + v16 > 0xFFFF) Fail(m, rec, "16:16 pointer offset past 64 KB");
                        v16 = static_cast<uint16_t>(v16 + offset);
                        memcpy(p, &v16, 2);
                        memcpy(p + 2, &selector, 2);
                        break;
                    }
                    default:
                        Fail(m, rec,
                             std::string(omf::LocationName(x.location)) +
                                 " fix-up is not supported");
                }
            }
        }
    }
}

void Program::Protect() {
    if (mprotect(reinterpret_cast<void*>(kBase), code_end_ - kBase, PROT_READ | PROT_EXEC) != 0)
        throw LoadError("cannot protect the code");
}

uint32_t Program::Entry(const std::string& name) const {
    auto it = publics_.find(name);
    if (it == publics_.end()) throw LoadError("no public " + name + " to call");
    return it->second;
}

std::string Program::Describe(uint32_t address, uint32_t line_address) const {
    std::string s = Hex(address);
    auto it = names_by_address_.upper_bound(address);
    if (it != names_by_address_.begin()) {
        --it;
        s += " (" + it->second + "+" + Hex(address - it->first);
        auto l = std::upper_bound(lines_.begin(), lines_.end(), line_address,
                                  [](uint32_t a, const Line& x) { return a < x.address; });
        if (l != lines_.begin()) {
            --l;
            s += ", " + files_[l->module] + " line " + std::to_string(l->number);
        }
        s += ")";
    }
    return s;
}
