# C runtime symbols the compiler may call, forwarded through the link's
# service cells (field -> cell -> function) so the module needs no imports.
    .intel_syntax noprefix
    .text

.macro FORWARD name, offset
    .globl \name
    .def \name; .scl 2; .type 32; .endef
    .seh_proc \name
\name:
    .seh_endprologue
    mov rax, qword ptr [rip + ZARVO_LINK + \offset]
    jmp qword ptr [rax]
    .seh_endproc
.endm

    FORWARD memcpy, 0x50
    FORWARD memmove, 0x58
    FORWARD memset, 0x60
    FORWARD memcmp, 0x68
    FORWARD bcmp, 0x68
    FORWARD __CxxFrameHandler3, 0x70
