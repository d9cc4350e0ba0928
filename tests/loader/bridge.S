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

        .section .note.GNU-stack, "", @progbits
