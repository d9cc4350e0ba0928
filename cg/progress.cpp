// The progress display and break check.  The status line is kept as one
// 80-column row and redrawn on standard error when that is a terminal.
#include "cg/progress.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/memory.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kCheckTicks = 18;
constexpr uint32_t kProgressTicks = 72;
constexpr int kColumns = 80;

bool blips_on = false;
uint32_t last_tick = 0, next_check = 0, next_tick = 0;
// One byte longer than the row, so that BlipScreenLine can hand it out as a terminated string; the
// drawing code writes only columns 0 to 79.
char screen[kColumns + 1];
// One count for each phase, indexed by Hop's first argument (0 to 10); only its lowest bit
// matters.
uint32_t hops[11] = {};
uint32_t (*clock_hook)() = nullptr;
bool (*terminal_hook)() = nullptr;

uint32_t Now() {
    return clock_hook != nullptr ? clock_hook() : plat::TimerTicks();
}
bool ErrorIsTerminal() {
    return terminal_hook != nullptr ? terminal_hook() : isatty(STDERR_FILENO) != 0;
}
// Stops at the top instead of wrapping: 0xFFFFFFF0 plus 18 gives 0xFFFFFFFF, where a wrapped 2
// would make the deadline look long past.
uint32_t AddSaturating(uint32_t a, uint32_t b) {
    return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b;
}

void Redraw() {
    if (!ErrorIsTerminal()) return;
    // The leading return overwrites the old row and the trailing one leaves the cursor at column
    // 0; no newline goes out until FiniProgress.
    std::string line = "\r" + std::string(screen, kColumns) + "\r";
    plat::WriteFile(plat::kStdErr, line.data(), line.size());
}

void Hop(int phase, int col, char letter) {
    BlipCheck();
    if (!blips_on) return;
    // The count goes up first, so a phase's first call puts its letter at col and its second at
    // col + 1, and the blank wipes the other place. The highest col, 78, still ends inside the row
    // at 79.
    bool odd = (++hops[phase] & 1) != 0;
    screen[odd ? col : col + 1] = letter;
    screen[odd ? col + 1 : col] = ' ';
    Redraw();
}

}  // namespace

void InitProgress() {
    uint32_t now = Now();
    last_tick = now;
    next_check = AddSaturating(now, kCheckTicks);
    next_tick = AddSaturating(now, kProgressTicks);
    memset(screen, ' ', kColumns);
    screen[kColumns] = '\0';
    memset(hops, 0, sizeof hops);
    char value[16] = {};
    blips_on = GetEnvironmentValue("ZCGBLIPON", value, sizeof value);
    SetAllErrorsMode(blips_on && strcmp(value, "ALLERRS") == 0);
}

void FiniProgress() {
    if (blips_on && ErrorIsTerminal()) plat::WriteFile(plat::kStdErr, "\n", 1);
    blips_on = false;
}

bool ProgressDisplayOn() {
    return blips_on;
}
const char* BlipScreenLine() {
    return screen;
}
void SetProgressClock(uint32_t (*ticks)()) {
    clock_hook = ticks;
}
void SetProgressTerminal(bool (*is_terminal)()) {
    terminal_hook = is_terminal;
}

void BlipCheck() {
    uint32_t now = Now();
    // A reading below that of the last progress message is taken as the counter having started
    // over, and the message goes out at once.
    bool wrapped = now < last_tick;
    if (wrapped || now >= next_check) {
        if (wrapped || now >= next_tick) {
            HostMessage(HostMessageKind::Progress, 0);
            last_tick = now;
            next_tick = AddSaturating(last_tick, kProgressTicks);
        }
        next_check = AddSaturating(next_check, kCheckTicks);
    }
    if (plat::TakeBreakFlag()) HostFatalError("Program interrupted from keyboard");
}

void BlipShowTitle(const char* routine_name) {
    BlipCheck();
    if (!blips_on) return;
    // Clears columns 0 to 57 only, so the phase letters from 58 on survive. The title fills 30
    // columns, the line number has 32 to 36, and the name has 38 to 57, cut at 20 characters.
    memset(screen, ' ', 58);
    static const char kTitle[] = "TOLVAN Code Generator --------";
    memcpy(screen, kTitle, sizeof kTitle - 1);
    size_t n = strnlen(routine_name, 20);
    memcpy(screen + 38, routine_name, n);
    Redraw();
}

void BlipShowLine(uint32_t line) {
    BlipCheck();
    if (!blips_on) return;
    memset(screen + 32, ' ', 6);
    if (line != 0) {
        char digits[16];
        int n = snprintf(digits, sizeof digits, "%5u", line % 100000);
        memcpy(screen + 32, digits + (n - 5), 5);
    }
    Redraw();
}

void BlipPhaseTree() {
    Hop(0, 58, 'T');
}
void BlipPhaseUnroll() {
    Hop(1, 60, 'U');
}
void BlipPhaseLoop() {
    Hop(2, 62, 'L');
}
void BlipPhaseExpression() {
    Hop(3, 64, 'X');
}
void BlipPhaseGenerate() {
    Hop(4, 66, 'E');
}
void BlipPhaseRegister() {
    Hop(5, 68, 'R');
}
void BlipPhaseMemory() {
    Hop(6, 70, 'M');
}
void BlipPhaseScore() {
    Hop(7, 72, 'S');
}
void BlipPhaseQueue() {
    Hop(8, 74, 'O');
}
void BlipPhaseOutput() {
    Hop(9, 76, 'o');
}
void BlipPhaseData() {
    Hop(10, 78, 'D');
}
