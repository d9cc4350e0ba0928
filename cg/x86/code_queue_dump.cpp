// The object-code queue's dump, one line per entry, for a debugger.  Its
// labels read as the label dump prints them.
#include <cstdio>
#include <string>

#include "cg/host.h"
#include "cg/labels.h"
#include "cg/name_tables.h"
#include "cg/x86/back_end.h"
#include "cg/x86/code_queue.h"

namespace {

std::string HexWord(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

std::string Padded(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

std::string LabelName(const LabelHandle* l) {
    std::string s = "L" + std::to_string(l->id);
    if (l->flags & LABEL_RT)
        s += "(" + std::string(GetRtRoutineName(static_cast<uint32_t>(l->sym))) + ")";
    else if (l->flags2 & LABEL_COMMON_IMPORT)
        s += "(Common import => [" + std::to_string(l->sym) + "] )";
    else if (l->sym != 0)
        s += "(" + std::string(HostSymbolName(static_cast<HostSym>(l->sym))) + ")";
    return s;
}

std::string LabelText(const CodeRecord* rec) {
    LabelHandle* label = RecordLabel(rec);
    return label != nullptr ? LabelName(label) : "L?";
}

std::string InfoText(const CodeRecord* rec) {
    uint8_t kind = rec->cls & 0xF0;
    static const char* const kDebugMarks[] = {"RTN BEGIN ",    "BLOCK BEGIN ", "PROLOG END ",
                                              "EPILOG BEGIN ", "BLOCK END ",   "RTN END "};
    switch (kind) {
        case INFO_LINE:
            return "LINE " + std::to_string(GetRecordWord(rec, 4)) +
                   (rec->payload[5] != 0 ? " (Label)" : "");
        case INFO_LDONE:
            return "LDONE " + LabelText(rec);
        case INFO_DEAD:
            return "DEAD  jmp  " + LabelText(rec);
        case INFO_SELECT_TABLE:
            return std::string("SELECT TABLE ") + (rec->payload[0] != 0 ? "STARTS" : "ENDS");
        default:
            if (kind >= INFO_RTN_BEGIN && kind <= INFO_RTN_END)
                return kDebugMarks[(kind - INFO_RTN_BEGIN) >> 4] + HexWord(GetRecordWord(rec, 4));
            return "*** unknown info ***";
    }
}

}  // namespace

std::string DumpCodeQueueText() {
    std::string s = "--------<Queue>-------\n";
    for (const QueueEntry* e = cq_head; e != nullptr; e = e->next) {
        const CodeRecord* rec = &e->rec;
        uint8_t cls = RecordClass(rec);
        s += HexWord(e->id) + " " + Padded(CodeClassName(cls), 10);
        if (cls != OC_INFO) {
            if (rec->cls & OC_FAR) s += "far ";
            if (rec->cls & OC_SHORT) s += "short ";
            if (rec->cls & OC_POPPING) s += "popping ";
            if (rec->cls & OC_FLOATING) s += "floating ";
        }
        switch (cls) {
            case OC_INFO:
                s += InfoText(rec);
                break;
            case OC_LABEL:
                s += "align=<" + std::to_string(rec->size) + "> ";
                for (LabelHandle* l = RecordLabel(rec); l != nullptr; l = l->next_here)
                    s += LabelName(l) + " ";
                break;
            case OC_LREF:
                s += "dw   " + LabelText(rec);
                break;
            case OC_CALL:
                s += "call " + LabelText(rec);
                break;
            case OC_JCOND:
                s += std::string(
                         JumpConditionName(static_cast<uint8_t>(GetRecordWord(rec, 12) & 0x0F))) +
                     LabelText(rec);
                break;
            case OC_JMP:
                s += "jmp  " + LabelText(rec);
                break;
            case OC_RET:
                s += std::to_string(GetRecordWord(rec, 8));
                break;
            case OC_DEAD:
            case OC_RCODE:
                s += "*** unknown class ***";
                break;
            default:
                for (uint32_t i = 0; i + 3 < rec->length; ++i) {
                    char byte[4];
                    std::snprintf(byte, sizeof byte, "%02X ", rec->payload[i]);
                    s += byte;
                }
                break;
        }
        s += "\n";
    }
    return s;
}
