# zarvo_input_hook: stands in for the game's cheat-input handler. Saves the
# four argument registers of both kinds, runs one framework step, restores
# them and tail-jumps to the game's handler with the caller's stack as it
# was, so the handler sees the game's arguments and returns to the game.
    .intel_syntax noprefix
    .text
    .globl zarvo_input_hook
    .def zarvo_input_hook; .scl 2; .type 32; .endef
    .seh_proc zarvo_input_hook
zarvo_input_hook:
    # 0x00 shadow space for the call, 0x20 integer registers, 0x40 xmm0-3,
    # 0x80 padding: 0x88 + the return address keeps rsp 16-byte aligned.
    sub rsp, 0x88
    .seh_stackalloc 0x88
    .seh_endprologue
    mov [rsp + 0x20], rcx
    mov [rsp + 0x28], rdx
    mov [rsp + 0x30], r8
    mov [rsp + 0x38], r9
    movaps [rsp + 0x40], xmm0
    movaps [rsp + 0x50], xmm1
    movaps [rsp + 0x60], xmm2
    movaps [rsp + 0x70], xmm3
    call zarvo_hook_step
    mov rcx, [rsp + 0x20]
    mov rdx, [rsp + 0x28]
    mov r8, [rsp + 0x30]
    mov r9, [rsp + 0x38]
    movaps xmm0, [rsp + 0x40]
    movaps xmm1, [rsp + 0x50]
    movaps xmm2, [rsp + 0x60]
    movaps xmm3, [rsp + 0x70]
    add rsp, 0x88
    # cheat_input_next sits at offset 0x18 of the link record.
    jmp qword ptr [rip + ZARVO_LINK + 0x18]
    .seh_endproc
