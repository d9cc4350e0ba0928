// The stream decoder of the tests; see ic_decoder.h.  It shares the opcode
// table with the writer (the table is the contract) but none of the
// writer's code: operands are read back through the replay's routines and
// their meaning taken from the records and the option words, as the
// replay will.
#include "tools/ic_decoder.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "frontend/common_equivalence.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_format.h"
#include "frontend/ic_writer.h"
#include "frontend/options.h"
#include "frontend/statement_labels.h"
#include "frontend/structures.h"
#include "frontend/type_statements.h"
#include "frontend/symbol_table.h"

namespace {

using K = IcOperandKind;

// Type numbers of the stream, shown by their short names.
std::string TypeName(unsigned t) {
    static const char* const kNames[] = {
        "none",   "LOGICAL*1", "LOGICAL", "INTEGER*1", "INTEGER*2", "INTEGER",   "REAL",
        "DOUBLE", "EXTENDED",  "COMPLEX", "DCOMPLEX",  "XCOMPLEX",  "CHARACTER", "STRUCTURE"};
    // Numbers 0 to 13 index the table directly, so its order is part of the stream's numbering. A
    // legal number without a short name, such as 512, is shown as T?512.
    if (t < std::size(kNames)) return kNames[t];
    if (t == 256) return "GENERIC";
    return "T?" + std::to_string(t);
}

// In a type pair or an argument word the type is a single byte, so there only 0 to 13 can pass;
// the values from 256 up need a full type operand.
bool LegalType(unsigned t) {
    return t <= 13 || t == 256 || t == 512 || t == 1024;
}

// Type codes of the records (0 LOGICAL*1 ... 12 STRUCTURE).
constexpr int kCharacterCode = 11;
constexpr int kStructureCode = 12;
// The same type in the stream's numbering, which has "none" at 0 and so lies one above the record
// codes: STRUCTURE is 12 in a record and 13 in a type operand. The two must not be compared with
// each other.
constexpr unsigned kStructureT = 13;

std::string Format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// A text constant between quotes, a quote doubled; a byte that is no
// printable character (a hexadecimal DATA constant) as \xNN, so that the
// listing stays one line of text.
std::string QuotedText(const char* text, uint32_t length) {
    std::string s = "'";
    for (uint32_t i = 0; i < length; ++i) {
        // Plain char may be signed; without the cast a byte from 0x80 up could be negative and
        // pass the test for control characters.
        auto b = static_cast<unsigned char>(text[i]);
        if (b == '\'') s += '\'';
        if (b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            s += hex;
        } else {
            s += static_cast<char>(b);
        }
    }
    return s + "'";
}

// Shows a numeric or logical constant by its record type code. Types other than default INTEGER
// and the logicals carry a prefix, so that INTEGER*2:5 and 5 stay apart in the listing.
std::string ConstantText(const ConstantEntry* c) {
    auto integer = [&](int bytes) {
        int64_t v = 0;
        std::memcpy(&v, c->value, static_cast<size_t>(bytes));
        // Sign extension for the short integers: the one byte 0xFF is loaded as 255, bit 7 is set,
        // and subtracting 256 gives -1. Eight bytes already fill v and need no step.
        if (bytes < 8 && (v >> (8 * bytes - 1)) & 1) v -= int64_t{1} << (8 * bytes);
        return std::to_string(v);
    };
    auto real = [&](int part) {
        float f;
        std::memcpy(&f, c->value + 4 * part, 4);
        // Nine significant digits tell any two floats apart, as 17 do for doubles below, so
        // different constants do not print alike.
        return Format("%.9g", f);
    };
    auto dble = [&](int part) {
        double d;
        std::memcpy(&d, c->value + 8 * part, 8);
        return Format("%.17g", d);
    };
    switch (c->typeCode) {
        case 0:
        case 1:
            return c->value[0] ? ".TRUE." : ".FALSE.";
        case 2:
            return "INTEGER*1:" + integer(1);
        case 3:
            return "INTEGER*2:" + integer(2);
        case 4:
            return integer(4);
        case 5:
            return "REAL:" + real(0);
        case 6:
        case 7:
            return std::string(c->typeCode == 6 ? "DOUBLE:" : "EXTENDED:") + dble(0);
        case 8:
            return "COMPLEX:(" + real(0) + "," + real(1) + ")";
        case 9:
        case 10:
            return std::string(c->typeCode == 9 ? "DCOMPLEX:(" : "XCOMPLEX:(") + dble(0) + "," +
                   dble(1) + ")";
        default:
            return "constant?";
    }
}

// Walks the unit's stream once from the start and builds a listing line per opcode, with nested
// bodies indented. DecodeOne reads the operands named by the opcode table, then Shape reads those
// whose presence depends on records, options or earlier values. Jump targets and label definitions
// are collected on the way and checked in Run after the walk. Reading moves the shared stream
// position, so the order of the Operand calls is the format itself.
class Decoder {
  public:
    IcDecoded Run() {
        // The stream must stand at its end on entry, since this position becomes the limit for
        // every later read. It has to be taken before the FORMAT chain is followed, because that
        // seeks.
        end_ = IcTell();
        CollectFormatBlocks();
        IcRewind();
        DecodeSequence(0, IC_TERMINATOR);
        // After a stop the position lies somewhere inside the stream, and this test would only add
        // a second fault for the same cause.
        if (!stopped_ && IcTell() != end_) Fault("bytes after the terminator");
        for (const auto& [at, what] : targets_)
            if (!starts_.count(at)) Fault(what + " does not land on an opcode", at);
        for (const auto& [label, n] : label_defs_)
            if (n > 1)
                Fault("compiler label L" + std::to_string(label) + " defined " + std::to_string(n) +
                      " times");
        for (const auto& [label, n] : statement_label_defs_)
            if (n > 1) Fault("statement label " + std::to_string(label) + " defined twice");
        // The result is moved out, so a Decoder serves for one Run.
        return std::move(result_);
    }

  private:
    IcPosition end_ = 0;
    bool stopped_ = false;  // a fault that leaves the rest unreadable
    bool in_data_ = false;
    int data_lists_ = 0;
    std::set<IcPosition> starts_;
    // Positions that must begin an opcode, with the wording for the fault. They often lie ahead of
    // the point where they are found, hence the check after the walk.
    std::map<IcPosition, std::string> targets_;
    std::set<IcPosition> format_blocks_;  // positions of their distances
    std::map<uint32_t, int> label_defs_;
    std::map<uint32_t, int> statement_label_defs_;
    // Numbers temporaries in the order they first appear, keyed by record address, so that the
    // listing never shows an address.
    std::map<const void*, int> temp_numbers_;
    std::string line_;
    IcDecoded result_;

    void Fault(const std::string& what, IcPosition at) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%06x: ", at);
        result_.faults.push_back(buf + what);
    }
    void Fault(const std::string& what) { result_.faults.push_back(what); }

    // Records the fault only the first time. Once stopped_ is set, Have refuses further reads and
    // the nested decoding loops run out without adding follow-up stops.
    void Stop(const std::string& what) {
        if (!stopped_) Fault(what, IcTell());
        stopped_ = true;
    }

    bool Have(int bytes) {
        if (stopped_) return false;
        if (IcTell() + static_cast<uint32_t>(bytes) > end_) {
            Stop("the stream ends inside an opcode");
            return false;
        }
        return true;
    }

    // The FORMAT blocks are found through their chain, as the
    // code-generation layer finds them.
    void CollectFormatBlocks() {
        uint32_t at = IcFormatChainHead();
        while (at != 0 && !stopped_) {
            // A block needs at least six bytes here: the two of its distance word, where the chain
            // points, and the four of the link to the previous block.
            if (at + 6 > end_ || format_blocks_.count(at)) {
                Stop("broken FORMAT chain");
                return;
            }
            format_blocks_.insert(at);
            IcSeek(at + 2);
            uint32_t previous = IcReadLong();
            // Links must go strictly backwards, which also guarantees that the loop ends. A head
            // of 0x120 may lead to 0x40 and then to 0, the end of the chain.
            if (previous >= at) {
                Stop("FORMAT chain does not lead back");
                return;
            }
            at = previous;
        }
    }

    void Add(const std::string& text) {
        line_ += ' ';
        line_ += text;
    }

    // Turns a record handle into text for the listing. Handle 0 is no record but the end mark of
    // pointer lists, or an absent operand, and is shown as it stands.
    std::string RecordText(uint32_t handle) {
        if (handle == 0) return "0";
        IcRecordRef r = IcRecordOfHandle(handle);
        switch (r.kind) {
            case IcRecordKind::SYMBOL:
                return SymbolName(static_cast<const SymbolHead*>(r.record));
            case IcRecordKind::TEMP: {
                // The number is computed before the insertion, so the first temporary becomes T1;
                // for one already known emplace changes nothing and the old number is used.
                auto [it, fresh] =
                    temp_numbers_.emplace(r.record, static_cast<int>(temp_numbers_.size()) + 1);
                return "T" + std::to_string(it->second);
            }
            case IcRecordKind::CONSTANT:
                return ConstantText(static_cast<const ConstantEntry*>(r.record));
            case IcRecordKind::TEXT: {
                auto* t = static_cast<const TextConstant*>(r.record);
                return QuotedText(t->text, t->length);
            }
            case IcRecordKind::LABEL:
                return "label:" +
                       std::to_string(LabelNumberOf(static_cast<const LabelEntry*>(r.record)));
            case IcRecordKind::NAMELIST: {
                auto* g = static_cast<const NamelistGroup*>(r.record);
                return "namelist:" + std::string(g->name, g->nameLength);
            }
            case IcRecordKind::NONE:
                // The handle has just been read, so the fault is placed four bytes back, at the
                // operand itself.
                Fault("P " + std::to_string(handle) + " names no record", IcTell() - 4);
                return "?";
            default:
                return "record:" + std::to_string(handle);
        }
    }

    // Reads one operand, shows it and returns its value.
    uint32_t Operand(K kind) {
        // A read that would pass the end yields 0, which is also the end mark of pointer lists, so
        // callers looping on the value finish.
        if (!Have(IcOperandWidth(kind))) return 0;
        uint32_t v = 0;
        switch (IcOperandWidth(kind)) {
            case 1:
                v = IcReadByte();
                break;
            case 2:
                v = IcReadWord();
                break;
            default:
                v = IcReadLong();
                break;
        }
        switch (kind) {
            case K::T:
                if (!LegalType(v)) Fault("illegal type " + std::to_string(v), IcTell() - 2);
                Add(TypeName(v));
                break;
            case K::TP:
                // Both types share one word, the first in the high byte: 0x0506 is shown as
                // INTEGER,REAL.
                if (!LegalType(v >> 8) || !LegalType(v & 0xff))
                    Fault("illegal type pair", IcTell() - 2);
                Add(TypeName(v >> 8) + "," + TypeName(v & 0xff));
                break;
            case K::N:
                Add("L" + std::to_string(v));
                break;
            case K::DIST:
                Add("+" + std::to_string(v));
                break;
            case K::FLAGS: {
                char buf[16];
                std::snprintf(buf, sizeof buf, "flags=%#x", v);
                Add(buf);
                break;
            }
            case K::L:
                Add(std::to_string(static_cast<int32_t>(v)));
                break;
            case K::POS: {
                char buf[16];
                std::snprintf(buf, sizeof buf, "@%06x", v);
                Add(buf);
                break;
            }
            case K::P:
                Add(RecordText(v));
                break;
            default:
                Add(std::to_string(v));
                break;
        }
        return v;
    }

    // Gives the common head of a symbol or temporary, and null for any other kind of record. A
    // caller that needs a full SymbolEntry must rule out temporaries before it casts.
    const SymbolHead* SymbolOf(uint32_t handle) {
        IcRecordRef r = IcRecordOfHandle(handle);
        if (r.kind != IcRecordKind::SYMBOL && r.kind != IcRecordKind::TEMP) return nullptr;
        return static_cast<const SymbolHead*>(r.record);
    }

    // P ... P 0.
    void PointerList() {
        // The loop body is empty because Operand both consumes and lists each pointer; the closing
        // 0 appears in the listing too.
        while (!stopped_ && Operand(K::P) != 0) {
        }
    }

    // Writes the pending line and clears it, so that operands read after a nested body start a
    // continuation line of their own.
    void Emit(int depth) {
        result_.listing += std::string(static_cast<size_t>(2 * depth), ' ');
        result_.listing += line_;
        result_.listing += '\n';
        line_.clear();
    }

    // Decodes opcodes up to and including the stop opcode.
    void DecodeSequence(int depth, uint16_t stop) {
        while (!stopped_) {
            uint16_t op = DecodeOne(depth);
            // The stop opcode is tested first, so a terminator ends a nested body normally but is
            // a fault inside a block that must end with another opcode.
            if (op == stop) return;
            if (op == IC_TERMINATOR) {
                Stop("unexpected terminator");
                return;
            }
        }
    }

    // Decodes one opcode with all its operands and nested bodies, and returns the opcode so that
    // the caller can see its end mark. When nothing can be read it returns IC_TERMINATOR, which
    // lets every enclosing sequence unwind.
    uint16_t DecodeOne(int depth) {
        if (!Have(2)) return IC_TERMINATOR;
        IcPosition at = IcTell();
        uint16_t op = IcReadOpcode();
        starts_.insert(at);
        // This test must come before the table is indexed. Without a layout the operand length is
        // unknown, so decoding cannot go on.
        if (op >= kIcOpcodeCount) {
            Stop("opcode " + std::to_string(op) + " out of range");
            return IC_TERMINATOR;
        }
        const IcOpcodeLayout& row = IcOpcodeTable[op];
        line_ = row.name;
        if (row.shape == IcShape::UNUSED) Fault(std::string(row.name) + " is never written", at);
        // Each row tells whether the opcode belongs to the code table, the DATA table or both;
        // in_data_ picks the bit to test. The terminator is accepted in either state.
        bool allowed =
            row.shape == IcShape::TERMINATOR ||
            (static_cast<unsigned>(row.tables) &
             static_cast<unsigned>(in_data_ ? IcReplayTables::DATA : IcReplayTables::CODE));
        if (!allowed)
            Fault(std::string(row.name) + (in_data_ ? " inside" : " outside") + " a DATA block",
                  at);
        // Holds the fixed operands, so a table row may have at most four. Unused places stay 0 for
        // Shape.
        uint32_t values[4] = {};
        for (int i = 0; i < row.operand_count; ++i) values[i] = Operand(row.operands[i]);
        if (op == IC_CONVERT) {
            // Rebuilds the line, because the general pair form with a comma would hide the
            // direction: 0x0506 becomes INTEGER->REAL.
            line_ = row.name;
            Add(TypeName(values[0] >> 8) + "->" + TypeName(values[0] & 0xff));
        }
        if (op == IC_LABEL) ++label_defs_[values[0]];
        if (op == IC_STMT_LABEL) ++statement_label_defs_[values[0]];
        if (op == IC_DATA_LIST_END) ++data_lists_;
        if (op == IC_REPLAY_BLOCK) CheckReplayedBlock(values[0], at);
        Shape(row, values, depth);
        // A shape with a nested body has already written its line; what is left here is either a
        // plain opcode or the operands after the last body, if any.
        if (!line_.empty()) Emit(depth);
        return op;
    }

    // 182 names a dummy array whose bound computations stand in a skipped
    // block: the replay lands on that block's first opcode.
    void CheckReplayedBlock(uint32_t handle, IcPosition at) {
        // The temporary test guards the cast that follows, since DimensionOf takes a full
        // SymbolEntry, and only an array is asked for its dimensions.
        const SymbolHead* s = SymbolOf(handle);
        const DimensionRecord* d = s && !IsTemp(s) && (s->flags & VR_ARRAY)
                                       ? DimensionOf(static_cast<const SymbolEntry*>(s))
                                       : nullptr;
        if (!d || !d->blockPosition) {
            Fault("182 names no array with bound computations", at);
            return;
        }
        targets_.emplace(d->blockPosition, "182's bound computations");
    }

    // Writes the opcode's own line before its body, then reads the body one level deeper through
    // the terminator that closes it.
    void Nested(int depth) {
        Emit(depth);
        DecodeSequence(depth + 1, IC_TERMINATOR);
    }

    // Reads what follows the fixed operands in v. Much of it is not announced in the stream but
    // follows from the symbol's type, the options or the DATA state, so a wrong choice here
    // misreads everything after it.
    void Shape(const IcOpcodeLayout& row, const uint32_t* v, int depth) {
        switch (row.shape) {
            case IcShape::ALLOCATE:
                for (;;) {
                    // Each object is a pointer followed by its own nested body; a pointer of 0
                    // ends the list.
                    if (stopped_ || Operand(K::P) == 0) break;
                    Nested(depth);
                }
                AllocateTail(depth, true);
                break;
            case IcShape::DEALLOCATE:
                PointerList();
                AllocateTail(depth, false);
                break;
            case IcShape::SUBSTRING:
                // A first operand of 0 means that one more long follows. The pointer after it is
                // present only outside a DATA block.
                if (v[0] == 0) Operand(K::L);
                if (!in_data_) Operand(K::P);
                break;
            case IcShape::ARRAY_ELEMENT:
            case IcShape::DESC_ARRAY_ELEMENT: {
                IcRecordRef r = IcRecordOfHandle(v[0]);
                // One type per dimension. The number comes from the array's record, not from the
                // stream.
                for (int i = 0; i < r.dimensions; ++i) Operand(K::T);
                const SymbolHead* array = SymbolOf(v[0]);
                if (row.shape == IcShape::ARRAY_ELEMENT && !in_data_ && array &&
                    TypeOf(array) == kCharacterCode)
                    Operand(K::P);
                break;
            }
            case IcShape::STORE: {
                // 1: the target's address is on the stack; then for a
                // STRUCTURE target type the field's record (0: a whole element).
                const SymbolHead* target = SymbolOf(v[0]);
                // The symbol's type is a record code, while the high byte of the second operand is
                // a stream type, hence the two different STRUCTURE constants.
                if (target && TypeOf(target) == kStructureCode) {
                    uint32_t on_stack = Operand(K::W);
                    if (on_stack && (v[1] >> 8) == kStructureT) Operand(K::P);
                }
                break;
            }
            case IcShape::CASE_LIST:
            case IcShape::LABEL_CASE_LIST:
                for (uint32_t i = 0; i < v[0] && !stopped_; ++i) {
                    // The two shapes differ only in how a case names its label: by compiler label
                    // number or by a pointer to a record. Two longs follow in both.
                    Operand(row.shape == IcShape::CASE_LIST ? K::N : K::P);
                    Operand(K::L);
                    Operand(K::L);
                }
                // A count that does not match its entries leaves no selector here.
                if (!SymbolOf(Operand(K::P))) Fault("the case count does not match the cases");
                break;
            case IcShape::SKIPPED_BLOCK:
                SkippedBlock(v[0], depth);
                break;
            case IcShape::POINTER_LIST:
                PointerList();
                break;
            case IcShape::SF_CALL: {
                PointerList();
                const SymbolHead* f = SymbolOf(v[0]);
                // A character function has one more pointer after the argument list has been
                // closed by its 0.
                if (f && TypeOf(f) == kCharacterCode) Operand(K::P);
                break;
            }
            case IcShape::CALL:
                Call(v[0], v[1]);
                break;
            case IcShape::SF_BEGIN:
                // With OPT_OI the body stands in the stream right here, preceded by the absolute
                // position that follows it; otherwise just a pointer and a label number are
                // present.
                if (Options.optimise & OPT_OI) {
                    uint32_t after = Operand(K::POS);
                    Nested(depth);
                    if (IcTell() != after) Fault("the in-line body does not end where 125 says");
                } else {
                    Operand(K::P);
                    Operand(K::N);
                }
                break;
            case IcShape::COUNTED_POINTERS:
                // The count alone ends this list; there is no closing 0 as in PointerList.
                for (uint32_t i = 0; i < v[0] && !stopped_; ++i) Operand(K::P);
                break;
            case IcShape::DATA_BLOCK:
                DataBlock(v[0], depth);
                break;
            case IcShape::NESTED_BODY:
                Nested(depth);
                break;
            case IcShape::DO_BEGIN:
                // The second operand selects the form: nonzero gives a pointer and a type, zero a
                // long and then a pointer. DO_END makes the same choice for its single operand.
                if (v[1] != 0) {
                    Operand(K::P);
                    Operand(K::T);
                } else {
                    Operand(K::L);
                    Operand(K::P);
                }
                Operand(K::T);
                Operand(K::T);
                Operand(K::N);  // the top label: the replay defines it
                Operand(K::N);
                break;
            case IcShape::DO_END:
                Operand(v[1] != 0 ? K::P : K::L);
                Operand(K::N);
                break;
            case IcShape::FIELD:
                if (in_data_) Operand(K::P);
                break;
            default:
                break;
        }
    }

    // Reads the flag word and the nested bodies it announces, the location before the status. For
    // DEALLOCATE the location bit is not looked at.
    void AllocateTail(int depth, bool allocate) {
        uint32_t flags = Operand(K::FLAGS);
        if (allocate && (flags & IC_ALLOC_LOCATION)) Nested(depth);
        if (flags & IC_ALLOC_STAT) Nested(depth);
    }

    void Call(uint32_t callee, uint32_t count) {
        const SymbolHead* s = SymbolOf(callee);
        if (!s) Fault("119 names no subprogram");
        bool character_function = s && TypeOf(s) == kCharacterCode && ClassOf(s) == SY_SUBPROGRAM &&
                                  (s->flags & SP_KIND_MASK) == SP_FUNCTION;
        // Places the extra pointer of a character function: after the argument words with
        // GEN_DESCRIPTOR or for an intrinsic, before them otherwise.
        bool after = (Options.general & GEN_DESCRIPTOR) || (s && (s->flags & SP_INTRINSIC));
        if (character_function && !after) Operand(K::P);
        for (uint32_t i = 0; i < count && Have(2); ++i) {
            uint32_t w = IcReadWord();
            // The low byte is the type, bits 8 to 14 the kind and the top bit the far16 mark:
            // 0x8105 is an INTEGER of kind 1 with far16.
            unsigned t = w & 0xff, kind = (w >> 8) & 0x7f;
            if (!LegalType(t) || kind > 7) Fault("argument word out of shape", IcTell() - 2);
            Add("arg(" + TypeName(t) + ",kind " + std::to_string(kind) +
                ((w & 0x8000) ? ",far16)" : ")"));
        }
        if (character_function && after) Operand(K::P);
    }

    void SkippedBlock(uint32_t distance, int depth) {
        // The distance word has just been read, so it starts two bytes back. That is the position
        // the FORMAT chain holds, which makes the lookup below work.
        IcPosition word = IcTell() - 2;
        // Counted from the end of the distance word: with the word at 0x100 and a distance of 0x20
        // the block ends at 0x122.
        IcPosition after = IcTell() + distance;
        targets_.emplace(after, "skip distance");
        if (format_blocks_.count(word)) {
            Operand(K::L);  // the previous FORMAT block
            Operand(K::W);  // the label number
            if (after > end_) {
                Stop("FORMAT block runs past the end");
                return;
            }
            Add("format[" + std::to_string(after - IcTell()) + " bytes]");
            // The format text holds no opcodes, so it is stepped over and not decoded.
            IcSeek(after);
            return;
        }
        Emit(depth);
        // An ordinary block is decoded like other code although the replay skips it, and its
        // closing opcode must end exactly where the distance lands.
        DecodeSequence(depth + 1, IC_BLOCK_RETURN);
        if (!stopped_ && IcTell() != after)
            Fault("skip distance does not land after the block's 107", word);
    }

    void DataBlock(uint32_t distance, int depth) {
        IcPosition word = IcTell() - 2;
        // Counted from the start of the distance word, unlike a skipped block: a word at 0x200
        // with distance 0x30 puts the constants at 0x230, not 0x232.
        IcPosition constants = word + distance;
        Emit(depth);
        // While this is set, DecodeOne tests against the DATA table and some shapes change their
        // operands. It has to be cleared before the early return below.
        in_data_ = true;
        data_lists_ = 0;
        uint16_t last = 0;
        while (!stopped_ && IcTell() < constants) last = DecodeOne(depth + 1);
        in_data_ = false;
        if (stopped_) return;
        if (IcTell() != constants || last != IC_END_IO)
            Fault("DATA block distance does not reach the constant lists", word);
        // The constant lists: one per variable list, each ended by P 0.
        int lists = data_lists_ > 0 ? data_lists_ : 1;
        // A block without any IC_DATA_LIST_END counts as a single list.
        for (int i = 0; i < lists && !stopped_; ++i) {
            line_ = "constants";
            // An entry is a pointer, a type and a second pointer; a first pointer of 0 closes the
            // list.
            while (!stopped_ && Operand(K::P) != 0) {
                Operand(K::T);
                Operand(K::P);
            }
            Emit(depth + 1);
        }
    }
};

}  // namespace

// Uses a fresh Decoder each time, so numbering and label counts start anew. The call leaves the
// stream position moved.
IcDecoded DecodeUnitStream() {
    return Decoder().Run();
}

namespace {

// Fields at their packed offsets; a union's maps all begin at its own.
std::string DescribeFields(const FieldRecord* fields, uint64_t base) {
    std::string out;
    uint64_t offset = base;
    for (const FieldRecord* f = fields; f; f = f->next) {
        uint64_t bytes = FieldBytes(f);
        if (f->kind == FK_UNION) {
            out += " union " + std::to_string(offset) + " " + std::to_string(bytes) + " {";
            // For a union the size member is the handle of its first map record. Each map restarts
            // at the union's offset: a union of 8 bytes at 8 has maps beginning at 8, and the next
            // field stands at 16.
            for (auto* m = RecordAs<MapRecord>(f->size); m; m = m->next)
                out += " map" + DescribeFields(m->fields, offset) + ";";
            out += " }";
        } else {
            out += " " + std::string(f->name, f->nameLength) + " " + std::to_string(offset) + " " +
                   std::to_string(bytes);
        }
        offset += bytes;
    }
    return out;
}

// The detail handle leads to a text record for CHARACTER and to a constant entry for the other
// types, so the type must be tested before the record is read. A missing record gives a question
// mark.
std::string ParameterValue(const SymbolEntry* s) {
    if (TypeOf(s) == kCharacterCode) {
        auto* t = RecordAs<TextConstant>(s->detail);
        return t ? QuotedText(t->text, t->length) : "?";
    }
    auto* c = RecordAs<ConstantEntry>(s->detail);
    return c ? ConstantText(c) : "?";
}

}  // namespace

// Joins the storage layout, the structures in their list order and the named constants into one
// text.
std::string DumpUnitLayout() {
    std::string out = DumpStorageLayout();
    for (StructureDef* d = Structures(); d; d = d->next) {
        std::string name = d->nameLength ? std::string(d->name, d->nameLength) : "(anonymous)";
        out += "STRUCTURE " + name + " size " + std::to_string(StructureSize(d->self)) + ":" +
               DescribeFields(d->fields, 0) + "\n";
    }
    std::vector<std::string> constants;
    for (SymbolHead* h = LocalSymbols(); h; h = h->next)
        if (!IsTemp(h) && ClassOf(h) == SY_CONSTANT)
            constants.push_back("PARAMETER " + SymbolName(h) + " = " +
                                ParameterValue(static_cast<const SymbolEntry*>(h)) + "\n");
    // Sorting by the finished text makes the constants' order independent of the order in the
    // symbol list.
    std::sort(constants.begin(), constants.end());
    for (const std::string& c : constants) out += c;
    return out;
}
