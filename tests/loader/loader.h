// Lays the segments of OMF modules out in one mapping at a fixed address,
// applies their data and fix-ups and binds their externals: publics first,
// then the stand-in table, the emulator names to 0, and anything else to a
// stub that reports the missing name when it is called.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "loader/bridge.h"
#include "omf/omf_reader.h"

struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Segments of one name and class, combined across modules.
struct PlacedSegment {
    std::string name, class_name;
    uint32_t address = 0, size = 0;
    bool code = false, common = false;
    int alignment = 1;
};

class Program {
  public:
    static constexpr uint32_t kBase = 0x20000000;

    // Reads the modules and builds the image; throws LoadError.
    void Load(const std::vector<std::string>& files, bool x87);
    uint32_t Entry(const std::string& name) const;

    // "NAME+0x12 (file.obj line 7)" for a code address.
    std::string Describe(uint32_t address) const { return Describe(address, address); }
    // A call's return address, with the line of the call before it.
    std::string DescribeReturn(uint32_t address) const { return Describe(address, address - 1); }
    bool Contains(uint32_t address, uint32_t n) const {
        return address >= kBase && address - kBase <= size_ && n <= size_ - (address - kBase);
    }
    const std::vector<PlacedSegment>& Segments() const { return segments_; }
    uint32_t Size() const { return size_; }

  private:
    std::string Describe(uint32_t address, uint32_t line_address) const;
    struct Line {
        uint32_t address;
        uint16_t number;
        size_t module;
    };

    void Layout();
    void CopyData();
    void ApplyFixups();
    void Protect();
    uint32_t Resolve(const std::string& name);
    uint32_t PieceAddress(size_t module, uint16_t segment) const;
    uint32_t TargetAddress(size_t module, const omf::Fixup& x, bool& code);
    [[noreturn]] void Fail(size_t module, const omf::Record& r, const std::string& what) const;

    std::vector<std::string> files_;
    std::vector<omf::Module> modules_;
    std::vector<PlacedSegment> segments_;
    std::map<std::pair<size_t, uint16_t>, std::pair<size_t, uint32_t>>
        pieces_;  // -> segment, offset
    std::map<std::string, uint32_t> publics_;
    std::map<std::string, uint32_t> communal_sizes_, communals_;
    std::map<std::string, uint32_t> resolved_;
    std::map<uint32_t, std::string> names_by_address_;
    std::vector<Line> lines_;
    std::deque<StubDescriptor> descriptors_;
    uint32_t size_ = 0, code_end_ = 0;
    uint32_t stubs_ = 0, stub_count_ = 0, stub_room_ = 0;
    uint32_t cells_ = 0, cell_count_ = 0;
    uint32_t communal_area_ = 0;
    bool x87_ = true;
    uint16_t cs_ = 0, ds_ = 0;
};
