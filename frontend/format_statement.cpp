// The FORMAT statement; see format_statement.h.  The scanner keeps the
// statement's text after the keyword as one operand, blanks and all, so
// that the FORMAT compiler can put its markers under the very column.
#include "frontend/format_statement.h"

#include <vector>

#include "frontend/diagnostics.h"
#include "frontend/format_compiler.h"
#include "frontend/ic_emit_io.h"
#include "frontend/scanner.h"
#include "frontend/statement_labels.h"

void CompileFormat(const FormatSource& source, uint32_t label) {
    std::vector<uint8_t> codes;
    EncodeFormat(source, &codes);
    IcEmitFormatBlock(label, codes);
}

// FORMAT ( format items )
// The block's label word is the compiler label of the statement's label,
// by which the FMT= references reach it.
void ProcFormat() {
    LabelEntry* label = FormatStatementLabel();
    StatementItem* item = CurrentItem;
    if (!item || item->operandKind != KD_FORMAT) {
        ReportError(msg::PC_02);
        return;
    }
    CompileFormat(FormatSource{item->text, item->length, item->operand_position, true},
                  label ? label->ic_label : 0);
}
