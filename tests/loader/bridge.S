// The assembler side of the loader: the thunk that calls foreign code on
// its own stack and captures its registers afterwards, and the bridge that
// every stand-in stub calls.
        .intel_syntax noprefix
        .text

// int nux_enter(void* entry, void* stack_top): loads the seed registers,
// clears DF and the x87 state, calls entry, stores every register, the
// flags and the x87 environment, and returns on the host's stack.
        .globl  nux_enter
        .type   nux_enter, @function
nux_enter:
        push    ebp
        push    ebx
        push    esi
        push    edi
        mov     [nux_host_esp], esp
        mov     eax, [esp + 20]
        mov     esp, [esp + 24]
        mov     ebx, [nux_seed + 4]
        mov     ecx, [nux_seed + 8]
        mov     edx, [nux_seed + 12]
        mov     esi, [nux_seed + 16]
        mov     edi, [nux_seed + 20]
        mov     ebp, [nux_seed + 24]
        cld
        fninit
        call    eax
        mov     [nux_after + 0], eax
        mov     [nux_after + 4], ebx
        mov     [nux_after + 8], ecx
        mov     [nux_after + 12], edx
        mov     [nux_after + 16], esi
        mov     [nux_after + 20], edi
        mov     [nux_after + 24], ebp
        mov     [nux_after + 28], esp
        pushfd
        pop     dword ptr [nux_after + 32]
        fnstenv [nux_fpu_env]
        fninit
        cld
        mov     esp, [nux_host_esp]
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret
        .size   nux_enter, . - nux_enter

// Each stub is: push descriptor; call nux_bridge; ret n.  The frame that
// NuxDispatch gets (EBP after PUSHFD and PUSHAD):
//   +0 EDI +4 ESI +8 EBP +12 ESP +16 EBX +20 EDX +24 ECX +28 EAX +32 EFLAGS
//   +36 return into the stub, +40 descriptor, +44 the caller's return,
//   +48 the stack arguments.
// The descriptor's first word is the number of x87 arguments, popped here
// into nux_fpu_args (ST(0) first) before any C++ runs.  NuxDispatch writes
// results into the frame and answers 1 or 2 to have a single or double
// result in nux_fp_result loaded into ST(0), 3 for an
// extended one.
        .globl  nux_bridge
        .type   nux_bridge, @function
nux_bridge:
        pushfd
        pushad
        mov     ebp, esp
        cld
        mov     eax, [ebp + 40]
        mov     ecx, [eax]
        xor     edx, edx
1:      cmp     edx, ecx
        jae     2f
        mov     edi, edx
        shl     edi, 4
        fstp    tbyte ptr [nux_fpu_args + edi]
        inc     edx
        jmp     1b
2:      and     esp, -16
        sub     esp, 12
        push    ebp
        call    NuxDispatch
        mov     esp, ebp
        cmp     eax, 1
        jne     3f
        fld     dword ptr [nux_fp_result]
        jmp     4f
3:      cmp     eax, 2
        jne     5f
        fld     qword ptr [nux_fp_result]
        jmp     4f
5:      cmp     eax, 3
        jne     4f
        fld     tbyte ptr [nux_fp_result]
4:      popad
        popfd
        ret     4
        .size   nux_bridge, . - nux_bridge

// The checked-division routines, done by the exact hardware division.
// "__fdiv_fpr" takes its form in EAX: bit 0 pops, bit 1 reverses, bit 2
// puts the result in ST(i), bits 3-5 are i.  The memory forms divide ST(0)
// by the operand pushed before the call and pop it.
        .globl  nux_fdiv_fpr
        .type   nux_fdiv_fpr, @function
nux_fdiv_fpr:
        cmp     eax, 64
        jae     fdiv_bad
        jmp     [nux_fdiv_table + eax * 4]
fdiv_bad:
        ud2
        .size   nux_fdiv_fpr, . - nux_fdiv_fpr

// Written as bytes: the assembler swaps the popping and ST(i)-destination
// forms' mnemonics, after an old convention.
        .irp    i, 0, 1, 2, 3, 4, 5, 6, 7
fdiv_rn\i:  .byte   0xD8, 0xF0 + \i       // FDIV ST(0), ST(i)
        ret
fdiv_rr\i:  .byte   0xD8, 0xF8 + \i       // FDIVR ST(0), ST(i)
        ret
fdiv_rnd\i: .byte   0xDC, 0xF8 + \i       // FDIV ST(i), ST(0)
        ret
fdiv_rrd\i: .byte   0xDC, 0xF0 + \i       // FDIVR ST(i), ST(0)
        ret
fdiv_rnp\i: .byte   0xDE, 0xF8 + \i       // FDIVP ST(i), ST(0)
        ret
fdiv_rrp\i: .byte   0xDE, 0xF0 + \i       // FDIVRP ST(i), ST(0)
        ret
        .endr

        .globl  nux_fdiv_m32, nux_fdiv_m64, nux_fdiv_m32r, nux_fdiv_m64r
nux_fdiv_m32:
        fdiv    dword ptr [esp + 4]
        ret     4
nux_fdiv_m64:
        fdiv    qword ptr [esp + 4]
        ret     8
nux_fdiv_m32r:
        fdivr   dword ptr [esp + 4]
        ret     4
nux_fdiv_m64r:
        fdivr   qword ptr [esp + 4]
        ret     8

        .section .rodata
        .align  4
// Indexed by the form: 8i + {0 plain, 2 reversed, 4 to ST(i), 6 reversed
// to ST(i), 5 popping, 7 reversed popping}; 1 and 3 do not exist.
nux_fdiv_table:
        .irp    i, 0, 1, 2, 3, 4, 5, 6, 7
        .long   fdiv_rn\i, fdiv_bad, fdiv_rr\i, fdiv_bad, fdiv_rnd\i, fdiv_rnp\i, fdiv_rrd\i, fdiv_rrp\i
        .endr

        .section .note.GNU-stack, "", @progbits
