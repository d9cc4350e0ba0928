// Location expressions (DWARF 2 section 2.4): a builder that a client fills
// operation by operation, with the shortest encodings for constants and
// registers; finished blocks whose address and segment operands are written
// by the client as relocations; and location lists in .debug_loc.
#include <cstring>

#include "output/dwarf/dwarf_codes.h"
#include "output/dwarf/dwl_handle.h"

using namespace dwarf;

namespace {

// The limit is what 16 bits hold: DwlLocationBlock keeps the expression's length in a uint16_t,
// and a location list entry writes it in a 2-byte field.
constexpr uint32_t kMaxExpression = 65535;

// The operation of each index of the interface, in index order.
// clang-format off
constexpr uint8_t kOperations[DWL_LOC_OPERATION_COUNT] = {
    DW_OP_fbreg, DW_OP_bregx, DW_OP_dup, DW_OP_drop, DW_OP_over, DW_OP_pick,           //  0-5
    DW_OP_swap, DW_OP_rot, DW_OP_deref, DW_OP_xderef, DW_OP_abs, DW_OP_and,            //  6-11
    DW_OP_div, DW_OP_minus, DW_OP_mod, DW_OP_mul, DW_OP_neg, DW_OP_not,                // 12-17
    DW_OP_or, DW_OP_plus, DW_OP_plus_uconst, DW_OP_shl, DW_OP_shr, DW_OP_shra,         // 18-23
    DW_OP_xor, DW_OP_bra, DW_OP_eq, DW_OP_ge, DW_OP_gt, DW_OP_le,                      // 24-29
    DW_OP_lt, DW_OP_ne, DW_OP_skip, DW_OP_nop, DW_OP_piece, DW_OP_deref_size,          // 30-35
    DW_OP_xderef_size, DW_OP_breg0,                                                    // 36-37
};
// clang-format on

enum class NodeKind : uint8_t { kPlain, kRelocation, kBranch };

// One operation of an expression under construction. The nodes stay in a chain until
// DwlFinishLocation, because a branch may name an operation that is appended after it.
struct LocNode {
    LocNode* next;
    NodeKind kind;
    uint8_t op;
    uint8_t operand_length;  // bytes of the operand in the expression
    // Ten bytes hold the longest operand stored here, that of DW_OP_bregx: a 32-bit register and a
    // 32-bit offset take at most 5 LEB128 bytes each. A relocation's operand is never stored, only
    // its length is counted.
    uint8_t operand[10];
    DwlSymbol target;  // relocation: the symbol; branch: the target operation
    uint32_t reloc_kind;
};

// A relocation record of a finished block: the operation byte, then the
// target and kind, each 32 bits.
constexpr uint32_t kRelocRecord = 9;

// Put16, Put32 and their readers go byte by byte, least significant first, because the fields of a
// finished block are packed and may fall on odd addresses.
void Put16(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* out, uint32_t value) {
    for (int k = 0; k < 4; k++) out[k] = static_cast<uint8_t>(value >> (8 * k));
}

uint32_t Get16(const uint8_t* in) {
    return in[0] | (in[1] << 8);
}

uint32_t Get32(const uint8_t* in) {
    return in[0] | (in[1] << 8) | (in[2] << 16) | (uint32_t{in[3]} << 24);
}

}  // namespace

// The builder owns its nodes. DwlFinishLocation frees both, so the pointer is dead once that call
// has returned a block.
struct DwlLocationBuilder {
    LocNode* head;
    LocNode* tail;
    uint32_t op_count;
    uint32_t length;  // bytes of the expression
    uint32_t reloc_count;
};

// A finished expression or a location list. An expression's data follows the struct in the same
// allocation. For DW_OP_addr of a symbol and then DW_OP_plus_uconst 8, the data is an empty run
// (00 00), the 9-byte record, and a run of two bytes (02 00 23 08), so data_length is 15. With
// 4-byte addresses, length is 5 + 2 = 7, the size in the output.
struct DwlLocationBlock {
    DwlLocationBlock* next;  // on the handle's live list, or in a list's chain
    DwlLocationBlock* prev;
    uint8_t kind;     // 0 plain, 1 a location list chaining its entries' blocks
    uint16_t length;  // of the expression
    uint16_t reloc_count;
    DwlLocationBlock* chain;  // a list's entries
    bool list_started;
    uint32_t list_offset;  // a list's position in .debug_loc
    uint32_t data_length;
    // Then the runs: a 16-bit length and the plain bytes, and after each run
    // but the last a relocation record.
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

namespace {

// Callers use loc right after this check, so it depends on DwlRaise not returning.
void RequireBuilder(DwlHandle* dw, DwlLocationBuilder* loc) {
    if (loc == nullptr) DwlRaise(dw, DWL_ERR_CALL_ORDER);
}

// Adds a node at the tail and counts its bytes, the opcode included. The limit is tested before
// anything is allocated or linked, so a raise leaves the builder as it was. The node's next and
// kind are not set here: the code relies on DwlPoolAlloc returning zeroed memory, where kind 0 is
// kPlain.
LocNode* Append(DwlHandle* dw, DwlLocationBuilder* loc, uint8_t op, uint32_t operand_length) {
    RequireBuilder(dw, loc);
    if (loc->length + 1 + operand_length > kMaxExpression) DwlRaise(dw, DWL_ERR_LOC_TOO_LONG);
    auto* node = static_cast<LocNode*>(DwlPoolAlloc(dw, sizeof(LocNode)));
    node->op = op;
    node->operand_length = static_cast<uint8_t>(operand_length);
    if (loc->tail != nullptr) {
        loc->tail->next = node;
    } else {
        loc->head = node;
    }
    loc->tail = node;
    loc->op_count++;
    loc->length += 1 + operand_length;
    return node;
}

void AppendPlain(DwlHandle* dw, DwlLocationBuilder* loc, uint8_t op, const uint8_t* operand,
                 uint32_t operand_length) {
    LocNode* node = Append(dw, loc, op, operand_length);
    // An operation without an operand passes a null pointer, which memcpy may not be given even
    // for a length of 0.
    if (operand_length != 0) std::memcpy(node->operand, operand, operand_length);
}

void AppendULeb(DwlHandle* dw, DwlLocationBuilder* loc, uint8_t op, uint64_t value) {
    uint8_t bytes[10];
    // The encoder fills bytes while the arguments are evaluated, so they are ready when
    // AppendPlain copies them.
    AppendPlain(dw, loc, op, bytes, DwlEncodeULeb(bytes, value));
}

void AppendSLeb(DwlHandle* dw, DwlLocationBuilder* loc, uint8_t op, int64_t value) {
    uint8_t bytes[10];
    AppendPlain(dw, loc, op, bytes, DwlEncodeSLeb(bytes, value));
}

// Keeps the low size bytes of value, at most 4. A negative number passed as its two's complement
// bits survives the cut if it fits the size: -300 is 0xfffffed4 and is stored in 2 bytes as d4 fe.
void AppendFixed(DwlHandle* dw, DwlLocationBuilder* loc, uint8_t op, uint32_t value,
                 uint32_t size) {
    uint8_t bytes[4];
    Put32(bytes, value);
    AppendPlain(dw, loc, op, bytes, size);
}

// A register operand and an offset: DW_OP_breg0+n or DW_OP_bregx.
void AppendBreg(DwlHandle* dw, DwlLocationBuilder* loc, uint32_t reg, int32_t offset) {
    uint8_t bytes[10];
    uint32_t n = 0;
    uint8_t op = DW_OP_bregx;
    // Registers 0 to 31 have opcodes of their own, which saves the register operand. Register 5
    // with offset -8 becomes DW_OP_breg0 + 5 and the byte 78; register 40 with offset 16 becomes
    // DW_OP_bregx and the bytes 28 10.
    if (reg < 32) {
        op = static_cast<uint8_t>(DW_OP_breg0 + reg);
    } else {
        n = DwlEncodeULeb(bytes, reg);
    }
    n += DwlEncodeSLeb(bytes + n, offset);
    AppendPlain(dw, loc, op, bytes, n);
}

// Operand bytes the client writes for a relocation of each kind.
uint32_t RelocOperandSize(DwlHandle* dw, uint32_t kind) {
    // With no segment size set, a segment operand counts as 2 bytes. DwlFinishLocation repeats
    // this fallback to choose the opcode, and the two must agree or the block's length would not
    // match what is written.
    uint32_t segment = dw->segment_size != 0 ? dw->segment_size : 2;
    switch (kind) {
        case DWL_RELOC_SYMBOL_SEG:
        case DWL_RELOC_LABEL_SEG:
            return segment;
        case DWL_RELOC_SECTION_OFFSET:
        case DWL_RELOC_INFO_LENGTH:
        case DWL_RELOC_USER_SYMBOL:
            return 4;
        case DWL_RELOC_DEFAULT_PARM:
            return 1;
        case DWL_RELOC_ARANGE:
            return dw->address_size + dw->segment_size;
        case DWL_RELOC_LOC_RANGE:
            return 2 * dw->address_size;
        default:
            return dw->address_size;
    }
}

bool IsSegmentKind(uint32_t kind) {
    return kind == DWL_RELOC_SYMBOL_SEG || kind == DWL_RELOC_LABEL_SEG;
}

void FreeBuilder(DwlHandle* dw, DwlLocationBuilder* loc) {
    for (LocNode* node = loc->head; node != nullptr;) {
        LocNode* next = node->next;
        DwlPoolFree(dw, node);
        node = next;
    }
    DwlPoolFree(dw, loc);
}

void LinkLive(DwlHandle* dw, DwlLocationBlock* block) {
    block->prev = nullptr;
    block->next = dw->blocks;
    if (dw->blocks != nullptr) dw->blocks->prev = block;
    dw->blocks = block;
}

// Also accepts a block that is not on the live list and has null links: the head is moved only if
// it is this block.
void UnlinkLive(DwlHandle* dw, DwlLocationBlock* block) {
    if (block->prev != nullptr) {
        block->prev->next = block->next;
    } else if (dw->blocks == block) {
        dw->blocks = block->next;
    }
    if (block->next != nullptr) block->next->prev = block->prev;
    block->next = block->prev = nullptr;
}

}  // namespace

// No field is set here, so an empty builder depends on DwlPoolAlloc returning zeroed memory.
DwlLocationBuilder* DwlNewLocation(DwlHandle* dw) {
    return static_cast<DwlLocationBuilder*>(DwlPoolAlloc(dw, sizeof(DwlLocationBuilder)));
}

// DW_OP_reg0+n and DW_OP_regx say that the object is in the register itself, while the breg forms
// of AppendBreg compute an address from the register's contents.
void DwlLocReg(DwlHandle* dw, DwlLocationBuilder* loc, uint32_t reg) {
    if (reg < 32) {
        AppendPlain(dw, loc, static_cast<uint8_t>(DW_OP_reg0 + reg), nullptr, 0);
    } else {
        AppendULeb(dw, loc, DW_OP_regx, reg);
    }
}

void DwlLocPiece(DwlHandle* dw, DwlLocationBuilder* loc, uint32_t size) {
    AppendULeb(dw, loc, DW_OP_piece, size);
}

void DwlLocSymbolAddr(DwlHandle* dw, DwlLocationBuilder* loc, DwlSymbol symbol, DwlRelocKind kind) {
    if (kind > DWL_RELOC_USER_SYMBOL) DwlRaise(dw, DWL_ERR_CALL_ORDER);
    // The length counts the operand bytes the client will write. For the segment kinds DW_OP_addr
    // is only a placeholder, which DwlFinishLocation replaces with a constant opcode of the
    // segment's size.
    LocNode* node = Append(dw, loc, DW_OP_addr, RelocOperandSize(dw, kind));
    node->kind = NodeKind::kRelocation;
    node->target = symbol;
    node->reloc_kind = kind;
    loc->reloc_count++;
}

void DwlLocStaticAddr(DwlHandle* dw, DwlLocationBuilder* loc, DwlSymbol symbol) {
    DwlLocSymbolAddr(dw, loc, symbol, DWL_RELOC_SYMBOL_ADDR);
}

void DwlLocSegment(DwlHandle* dw, DwlLocationBuilder* loc, DwlSymbol symbol) {
    DwlLocSymbolAddr(dw, loc, symbol, DWL_RELOC_SYMBOL_SEG);
}

void DwlLocConstU(DwlHandle* dw, DwlLocationBuilder* loc, uint32_t value) {
    if (value < 32) {
        AppendPlain(dw, loc, static_cast<uint8_t>(DW_OP_lit0 + value), nullptr, 0);
    } else if (value < 256) {
        AppendFixed(dw, loc, DW_OP_const1u, value, 1);
    } else if (value < 0x4000) {
        AppendFixed(dw, loc, DW_OP_const2u, value, 2);
    } else if (value <= 0x1fffff) {
        AppendULeb(dw, loc, DW_OP_constu, value);
    } else {
        // From 0x200000 on, a ULEB128 needs at least 4 bytes, so the fixed operand is never
        // longer.
        AppendFixed(dw, loc, DW_OP_const4u, value, 4);
    }
}

void DwlLocConstS(DwlHandle* dw, DwlLocationBuilder* loc, int32_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    // This test comes before the one for DW_OP_const1s, which also covers 0 to 31 but takes two
    // bytes instead of one.
    if (value >= 0 && value < 32) {
        AppendPlain(dw, loc, static_cast<uint8_t>(DW_OP_lit0 + value), nullptr, 0);
    } else if (value >= -128 && value <= 127) {
        AppendFixed(dw, loc, DW_OP_const1s, bits, 1);
    } else if (value >= -0x4000 && value <= 0x3fff) {
        AppendFixed(dw, loc, DW_OP_const2s, bits, 2);
    } else if (DwlSLebSize(value) <= 4) {
        AppendSLeb(dw, loc, DW_OP_consts, value);
    } else {
        AppendFixed(dw, loc, DW_OP_const4s, bits, 4);
    }
}

void DwlLocOp(DwlHandle* dw, DwlLocationBuilder* loc, uint8_t index) {
    if (index >= DWL_LOC_OPERATION_COUNT) DwlRaise(dw, DWL_ERR_LOC_OPERATION);
    switch (index) {
        case DWL_LOC_FBREG:
        case DWL_LOC_BREGX:
        case DWL_LOC_PICK:
        case DWL_LOC_PLUS_UCONST:
        case DWL_LOC_BRA:
        case DWL_LOC_SKIP:
        case DWL_LOC_PIECE:
        case DWL_LOC_DEREF_SIZE:
        case DWL_LOC_XDEREF_SIZE:
        case DWL_LOC_BREG:
            // These cannot be read without their operands.
            DwlRaise(dw, DWL_ERR_CALL_ORDER);
        default:
            AppendPlain(dw, loc, kOperations[index], nullptr, 0);
    }
}

// Only DWL_LOC_BREGX and DWL_LOC_BREG use b, as the offset from register a. Operations without an
// operand ignore both values.
void DwlLocOpWithOperand(DwlHandle* dw, DwlLocationBuilder* loc, uint8_t index, int32_t a,
                         int32_t b) {
    if (index >= DWL_LOC_OPERATION_COUNT) DwlRaise(dw, DWL_ERR_LOC_OPERATION);
    uint8_t op = kOperations[index];
    switch (index) {
        case DWL_LOC_FBREG:
            AppendSLeb(dw, loc, op, a);
            break;
        case DWL_LOC_BREGX: {
            uint8_t bytes[10];
            uint32_t n = DwlEncodeULeb(bytes, static_cast<uint32_t>(a));
            n += DwlEncodeSLeb(bytes + n, b);
            AppendPlain(dw, loc, op, bytes, n);
            break;
        }
        case DWL_LOC_PICK:
        case DWL_LOC_DEREF_SIZE:
        case DWL_LOC_XDEREF_SIZE:
            AppendFixed(dw, loc, op, static_cast<uint32_t>(a), 1);
            break;
        case DWL_LOC_PLUS_UCONST:
        case DWL_LOC_PIECE:
            AppendULeb(dw, loc, op, static_cast<uint32_t>(a));
            break;
        case DWL_LOC_BRA:
        case DWL_LOC_SKIP: {
            LocNode* node = Append(dw, loc, op, 2);
            node->kind = NodeKind::kBranch;
            // The target is an operation index, counted from 0, and is checked only in
            // DwlFinishLocation, so forward branches are allowed. A negative a becomes a huge
            // unsigned index, which that check rejects.
            node->target = static_cast<uint32_t>(a);
            break;
        }
        case DWL_LOC_BREG:
            AppendBreg(dw, loc, static_cast<uint32_t>(a), b);
            break;
        default:
            AppendPlain(dw, loc, op, nullptr, 0);
            break;
    }
}

// Turns the node chain into one compact block in three passes: measure and validate, resolve
// branches, then copy. Each check that raises here comes before the block is allocated. The block
// joins the handle's live list, and the builder is freed.
DwlLocationBlock* DwlFinishLocation(DwlHandle* dw, DwlLocationBuilder* loc) {
    RequireBuilder(dw, loc);
    uint32_t segment = dw->segment_size != 0 ? dw->segment_size : 2;
    bool has_segment = false;
    bool has_branch = false;
    uint32_t plain = 0;
    for (LocNode* node = loc->head; node != nullptr; node = node->next) {
        has_segment |= node->kind == NodeKind::kRelocation && IsSegmentKind(node->reloc_kind);
        has_branch |= node->kind == NodeKind::kBranch;
        plain += node->kind == NodeKind::kRelocation ? 0 : 1 + node->operand_length;
    }
    // The segment is pushed as a constant, and only sizes 1, 2 and 4 have an opcode chosen below.
    // Another size passes as long as the expression has no segment operation.
    if (has_segment && segment != 1 && segment != 2 && segment != 4) {
        DwlRaise(dw, DWL_ERR_SEGMENT_SIZE);
    }
    // There is one more run than there are relocations, each with a 2-byte length, even if it is
    // empty.
    uint32_t data_length = plain + 2 * (loc->reloc_count + 1) + kRelocRecord * loc->reloc_count;
    if (plain + kRelocRecord * loc->reloc_count > kMaxExpression) {
        DwlRaise(dw, DWL_ERR_LOC_TOO_LONG);
    }

    // Branch displacements count from the end of the 2-byte operand to the
    // target operation (the operation count names the end).
    uint32_t* positions = nullptr;
    if (has_branch) {
        // The extra element holds the end of the expression, so a target equal to op_count is
        // valid and branches past the last operation.
        positions = static_cast<uint32_t*>(DwlAlloc(dw, (loc->op_count + 1) * 4));
        uint32_t position = 0;
        uint32_t k = 0;
        for (LocNode* node = loc->head; node != nullptr; node = node->next) {
            positions[k++] = position;
            position += 1 + node->operand_length;
        }
        positions[k] = position;
        k = 0;
        for (LocNode* node = loc->head; node != nullptr; node = node->next, k++) {
            if (node->kind != NodeKind::kBranch) continue;
            if (node->target > loc->op_count) {
                // The array must be released before raising, since nothing else holds it.
                DwlRelease(dw, positions);
                DwlRaise(dw, DWL_ERR_CALL_ORDER);
            }
            // The 3 bytes are the branch's opcode and operand. A branch at position 4 to an
            // operation at 10 gets 10 - 7 = 3; one at 5 back to 0 gets -8.
            int64_t displacement = int64_t{positions[node->target]} - (positions[k] + 3);
            if (displacement < -32768 || displacement > 32767) {
                DwlRelease(dw, positions);
                DwlRaise(dw, DWL_ERR_BRANCH);
            }
            Put16(node->operand, static_cast<uint32_t>(displacement));
        }
        DwlRelease(dw, positions);
    }

    auto* block =
        static_cast<DwlLocationBlock*>(DwlAlloc(dw, sizeof(DwlLocationBlock) + data_length));
    block->kind = 0;
    block->length = static_cast<uint16_t>(loc->length);
    block->reloc_count = static_cast<uint16_t>(loc->reloc_count);
    block->data_length = data_length;
    uint8_t* out = block->Data();
    // A run's length is known only when a relocation or the end closes it, so its two bytes are
    // skipped here and filled in later.
    uint8_t* run_length = out;
    out += 2;
    uint32_t run = 0;
    for (LocNode* node = loc->head; node != nullptr; node = node->next) {
        if (node->kind == NodeKind::kRelocation) {
            uint8_t op = node->op;
            if (IsSegmentKind(node->reloc_kind)) {
                op = segment == 1 ? DW_OP_const1u : segment == 2 ? DW_OP_const2u : DW_OP_const4u;
            }
            Put16(run_length, run);
            *out++ = op;
            Put32(out, node->target);
            Put32(out + 4, node->reloc_kind);
            out += 8;
            run_length = out;
            out += 2;
            run = 0;
            continue;
        }
        *out++ = node->op;
        if (node->operand_length != 0) std::memcpy(out, node->operand, node->operand_length);
        out += node->operand_length;
        run += 1 + node->operand_length;
    }
    Put16(run_length, run);
    LinkLive(dw, block);
    FreeBuilder(dw, loc);
    return block;
}

// Freeing a list also frees the entry blocks it took over in DwlAddLocListEntry, so those must not
// be freed separately. The bytes already written to .debug_loc are not affected.
void DwlFreeLocation(DwlHandle* dw, DwlLocationBlock* block) {
    if (block == nullptr) return;
    UnlinkLive(dw, block);
    for (DwlLocationBlock* entry = block->chain; entry != nullptr;) {
        DwlLocationBlock* next = entry->next;
        DwlRelease(dw, entry);
        entry = next;
    }
    DwlRelease(dw, block);
}

void DwlCheckLocationBlock(DwlHandle* dw, const DwlLocationBlock* block, uint32_t form_size) {
    if (block == nullptr) return;
    if (block->kind != 0) DwlRaise(dw, DWL_ERR_CALL_ORDER);  // a list is no expression
    // A block form's length must hold the expression's.
    if (form_size < 4 && block->length >= (1u << (8 * form_size))) {
        DwlRaise(dw, DWL_ERR_LOC_TOO_LONG);
    }
}

void DwlWriteLocationBlock(DwlHandle* dw, DwlSection section, const DwlLocationBlock* block,
                           uint32_t form_size) {
    // A missing location becomes an empty block: a length of 0 and no bytes.
    if (block == nullptr) {
        DwlWriteSized(dw, section, 0, form_size);
        return;
    }
    DwlCheckLocationBlock(dw, block, form_size);
    DwlWriteSized(dw, section, block->length, form_size);
    const uint8_t* in = block->Data();
    // The last run has no record after it, so the loop leaves in the middle, after reloc_count + 1
    // runs.
    for (uint32_t k = 0;; k++) {
        uint32_t run = Get16(in);
        DwlWrite(dw, section, in + 2, run);
        in += 2 + run;
        if (k == block->reloc_count) break;
        DwlWriteByte(dw, section, in[0]);
        DwlRelocate(dw, section, static_cast<DwlRelocKind>(Get32(in + 5)), Get32(in + 1));
        in += kRelocRecord;
    }
}

// Location lists.

DwlLocationBlock* DwlNewLocList(DwlHandle* dw) {
    auto* list = static_cast<DwlLocationBlock*>(DwlAlloc(dw, sizeof(DwlLocationBlock)));
    list->kind = 1;
    LinkLive(dw, list);
    return list;
}

void DwlAddLocListEntry(DwlHandle* dw, DwlLocationBlock* list, DwlSymbol begin, DwlSymbol end,
                        DwlLocationBlock* block) {
    if (list == nullptr || list->kind != 1 || block == nullptr || block->kind != 0 ||
        dw->address_size == 0) {
        DwlRaise(dw, DWL_ERR_CALL_ORDER);
    }
    if (!list->list_started) {
        // The offset is taken once, at the first entry, and entries go straight to the section.
        // One list must therefore be ended before another gets its first entry, or their entries
        // would mix.
        list->list_offset = DwlTell(dw, DWL_SECT_LOC);
        list->list_started = true;
    }
    DwlRelocate(dw, DWL_SECT_LOC, DWL_RELOC_LOC_RANGE, begin, end);
    DwlWriteLocationBlock(dw, DWL_SECT_LOC, block, 2);
    // The block moves from the live list to this list, which now owns it. Unlinking must come
    // first because both chains use next. The chain runs in reverse order, which does no harm as
    // it serves only for freeing.
    UnlinkLive(dw, block);
    block->next = list->chain;
    list->chain = block;
}

uint32_t DwlEndLocList(DwlHandle* dw, DwlLocationBlock* list) {
    if (list == nullptr || list->kind != 1 || dw->address_size == 0) {
        DwlRaise(dw, DWL_ERR_CALL_ORDER);
    }
    // A list without entries gets its offset here and consists of the end-of-list entry alone.
    if (!list->list_started) {
        list->list_offset = DwlTell(dw, DWL_SECT_LOC);
        list->list_started = true;
    }
    // The end-of-list entry: two zero addresses.
    DwlWriteZeros(dw, DWL_SECT_LOC, 2 * dw->address_size);
    return list->list_offset;
}
