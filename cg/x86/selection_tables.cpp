// The 386 selection tables: entries from the family .def files, the grid
// and the two table-of-tables, assembled at compile time.
#include "cg/x86/selection_tables.h"

#include "cg/x86/register_model.h"

namespace {

// Operand-class tokens of the .def files, letters in the order R M U C;
// NO marks a slot the form does not have.  The whole set is spelled out,
// whether or not today's rows use every combination.
[[maybe_unused]] constexpr uint32_t NO = 0, C = CLS_C, R = CLS_R, M = CLS_M, U = CLS_U;
[[maybe_unused]] constexpr uint32_t RM = R | M, RU = R | U, RC = R | C, MU = M | U, MC = M | C,
                                    UC = U | C;
[[maybe_unused]] constexpr uint32_t RMU = R | M | U, RMC = R | M | C, RUC = R | U | C,
                                    MUC = M | U | C;
constexpr uint32_t RMUC = CLS_ANY;
constexpr uint32_t kCcBits[4] = {CC_UNDEFINED, CC_RESULT, CC_UNCHANGED, CC_COMPARE};

constexpr SelectionEntry MakeEntry(uint32_t op1, uint32_t op2, uint32_t result, uint32_t eq, int cc,
                                   int verify, uint8_t generate, uint8_t rg, uint8_t timing) {
    return {result << kResultShift | op1 << kOp1Shift | op2 << kOp2Shift | eq | kCcBits[cc],
            static_cast<uint8_t>(verify), generate, rg, timing};
}

enum TableLabel : uint8_t {
    T_NONE,
#define SEL_TABLE(label) label,
#define SEL(...)
#include "cg/x86/sel_arith.def"
#include "cg/x86/sel_call.def"
#include "cg/x86/sel_compare.def"
#include "cg/x86/sel_convert.def"
#include "cg/x86/sel_logic.def"
#include "cg/x86/sel_move.def"
#undef SEL_TABLE
#undef SEL
    T_LABEL_COUNT
};

struct Item {
    bool is_label;
    TableLabel label;
    SelectionEntry entry;
};

constexpr Item kItems[] = {
#define SEL_TABLE(label) {true, label, {}},
#define SEL(op1, op2, res, eq, cc, verify, gen, rg, t) \
    {false, T_NONE, MakeEntry(op1, op2, res, EQ_##eq, cc, verify, GenerateCodeOf(gen), rg, t)},
#include "cg/x86/sel_arith.def"
#include "cg/x86/sel_call.def"
#include "cg/x86/sel_compare.def"
#include "cg/x86/sel_convert.def"
#include "cg/x86/sel_logic.def"
#include "cg/x86/sel_move.def"
#undef SEL_TABLE
#undef SEL
};

constexpr int kItemCount = sizeof kItems / sizeof kItems[0];
constexpr int kEntryCount = kItemCount - (T_LABEL_COUNT - 1);

struct Assembled {
    SelectionEntry entries[kEntryCount];
    int start[T_LABEL_COUNT];
    int count[T_LABEL_COUNT];
};

constexpr Assembled Assemble() {
    Assembled a{};
    int n = 0, current = T_NONE;
    for (const Item& item : kItems) {
        if (item.is_label) {
            current = item.label;
            a.start[current] = n;
        } else {
            a.entries[n++] = item.entry;
            ++a.count[current];
        }
    }
    return a;
}
constexpr Assembled kTables = Assemble();

struct NumberRow {
    uint8_t number;
    TableLabel plain, x87;
};
constexpr NumberRow kNumbers[] = {
#define TABLE_NUMBER(n, plain, x87) {n, plain, x87},
#include "cg/x86/sel_numbers.def"
#undef TABLE_NUMBER
};

struct TableSets {
    TableLabel plain[kTableNumberCount];
    TableLabel x87[kTableNumberCount];
};
constexpr TableSets MakeSets() {
    TableSets s{};
    for (const NumberRow& row : kNumbers) {
        s.plain[row.number] = row.plain;
        s.x87[row.number] = row.x87;
    }
    return s;
}
constexpr TableSets kSets = MakeSets();

struct KindRow {
    uint8_t kind;
    TableLabel label;
};
constexpr KindRow kKinds[] = {
#define CONVERSION_KIND(kind, label) {kind, label},
#include "cg/x86/cvt_kinds.def"
#undef CONVERSION_KIND
};

constexpr uint8_t __ = kIllegalTable;
struct GridRow {
    uint8_t opcode;
    uint8_t cells[kTypeClassCount];
};
constexpr GridRow kGridRows[] = {
#define GRID(op, name, ...) {op, {__VA_ARGS__}},
#include "cg/x86/selection_grid.def"
#undef GRID
};

struct Grid {
    uint8_t cells[kGridOpcodeCount][kTypeClassCount];
};
constexpr Grid MakeGrid() {
    Grid g{};
    for (const GridRow& row : kGridRows)
        for (int c = 0; c < kTypeClassCount; ++c) g.cells[row.opcode][c] = row.cells[c];
    return g;
}
constexpr Grid kGrid = MakeGrid();

}  // namespace

uint8_t SelectionGridCell(uint8_t opcode, TypeClass type_class) {
    if (opcode >= kGridOpcodeCount) return kNoTable;
    return kGrid.cells[opcode][static_cast<int>(type_class)];
}

TableSpan GetTableSpan(uint8_t table, bool x87) {
    if (table == kNoTable || table >= kTableNumberCount) return {nullptr, 0};
    const TableLabel label = x87 ? kSets.x87[table] : kSets.plain[table];
    if (label == T_NONE) return {nullptr, 0};
    return {&kTables.entries[kTables.start[label]], kTables.count[label]};
}

const char* X86ReductionName(uint8_t reduction) {
    if (reduction == R_CMPCP) return "R_CMPCP";
    if (reduction == R_MOVE8LOW) return "R_MOVE8LOW";
    return ReductionName(reduction);
}

TableSpan GetConversionKindTable(uint8_t kind) {
    for (const KindRow& row : kKinds)
        if (row.kind == kind)
            return {&kTables.entries[kTables.start[row.label]], kTables.count[row.label]};
    return {nullptr, 0};
}

TableSpan GetStringOperationTable() {
    return {&kTables.entries[kTables.start[T_STRING]], kTables.count[T_STRING]};
}

const SelectionEntry* TableOfSet(uint8_t table, bool x87) {
    return GetTableSpan(table, x87).first;
}

bool IsCatchAllEntry(const SelectionEntry& e) {
    const uint32_t classes = e.class_mask & 0x3fff;
    return (classes == 0x3fff || classes == 0x30ff) && e.verify == V_NO;
}
