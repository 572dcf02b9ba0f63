// The caller and the stand-in handler behind cheat_input_stub.h. Written in
// assembly because only here can rcx and xmm0 (and so on) both carry a known
// value in the same call, and the non-volatile registers be set and read.
// Offsets are the static_asserts in cheat_input_stub.h.

    .text

// void zarvo_cheat_input_stub(...): a leaf that touches only volatile registers.
    .globl zarvo_cheat_input_stub
    .def zarvo_cheat_input_stub; .scl 2; .type 32; .endef
    .p2align 4
zarvo_cheat_input_stub:
    .seh_proc zarvo_cheat_input_stub
    .seh_endprologue
    leaq zarvo_cheat_input_record(%rip), %r11
    movq %rcx, 0x00(%r11)
    movq %rdx, 0x08(%r11)
    movq %r8, 0x10(%r11)
    movq %r9, 0x18(%r11)
    movdqu %xmm0, 0x20(%r11)
    movdqu %xmm1, 0x30(%r11)
    movdqu %xmm2, 0x40(%r11)
    movdqu %xmm3, 0x50(%r11)
    movq 0x28(%rsp), %r10
    movq %r10, 0x60(%r11)
    movq 0x30(%rsp), %r10
    movq %r10, 0x68(%r11)
    movq 0x38(%rsp), %r10
    movq %r10, 0x70(%r11)
    movq 0x40(%rsp), %r10
    movq %r10, 0x78(%r11)
    movq 0x48(%rsp), %r10
    movq %r10, 0x80(%r11)
    movq 0x50(%rsp), %r10
    movq %r10, 0x88(%r11)
    movq %rsp, 0x90(%r11)
    movq (%rsp), %r10
    movq %r10, 0x98(%r11)
    lock incq 0xA0(%r11)
    movabsq $0x5A52564F4E455854, %rax
    ret
    .seh_endproc

// void zarvo_call_with_registers(void const* target, RegisterCall* call)
// Frame after the prologue (rsp 16-aligned):
//   0x00  shadow space for the target
//   0x20  six stack arguments
//   0x50  saved call pointer, 0x58 saved target
//   0x60  xmm6..xmm15 of our caller (0xA0 bytes), then 8 bytes of padding
    .globl zarvo_call_with_registers
    .def zarvo_call_with_registers; .scl 2; .type 32; .endef
    .p2align 4
zarvo_call_with_registers:
    .seh_proc zarvo_call_with_registers
    pushq %rbp
    .seh_pushreg %rbp
    pushq %rbx
    .seh_pushreg %rbx
    pushq %rsi
    .seh_pushreg %rsi
    pushq %rdi
    .seh_pushreg %rdi
    pushq %r12
    .seh_pushreg %r12
    pushq %r13
    .seh_pushreg %r13
    pushq %r14
    .seh_pushreg %r14
    pushq %r15
    .seh_pushreg %r15
    subq $0x108, %rsp
    .seh_stackalloc 0x108
    movaps %xmm6, 0x60(%rsp)
    .seh_savexmm %xmm6, 0x60
    movaps %xmm7, 0x70(%rsp)
    .seh_savexmm %xmm7, 0x70
    movaps %xmm8, 0x80(%rsp)
    .seh_savexmm %xmm8, 0x80
    movaps %xmm9, 0x90(%rsp)
    .seh_savexmm %xmm9, 0x90
    movaps %xmm10, 0xA0(%rsp)
    .seh_savexmm %xmm10, 0xA0
    movaps %xmm11, 0xB0(%rsp)
    .seh_savexmm %xmm11, 0xB0
    movaps %xmm12, 0xC0(%rsp)
    .seh_savexmm %xmm12, 0xC0
    movaps %xmm13, 0xD0(%rsp)
    .seh_savexmm %xmm13, 0xD0
    movaps %xmm14, 0xE0(%rsp)
    .seh_savexmm %xmm14, 0xE0
    movaps %xmm15, 0xF0(%rsp)
    .seh_savexmm %xmm15, 0xF0
    .seh_endprologue

    movq %rdx, 0x50(%rsp)
    movq %rcx, 0x58(%rsp)
    movq 0x60(%rdx), %rax
    movq %rax, 0x20(%rsp)
    movq 0x68(%rdx), %rax
    movq %rax, 0x28(%rsp)
    movq 0x70(%rdx), %rax
    movq %rax, 0x30(%rsp)
    movq 0x78(%rdx), %rax
    movq %rax, 0x38(%rsp)
    movq 0x80(%rdx), %rax
    movq %rax, 0x40(%rsp)
    movq 0x88(%rdx), %rax
    movq %rax, 0x48(%rsp)
    movq %rsp, 0x250(%rdx)
    leaq .Lreturned(%rip), %rax
    movq %rax, 0x258(%rdx)

    movdqu 0x20(%rdx), %xmm0
    movdqu 0x30(%rdx), %xmm1
    movdqu 0x40(%rdx), %xmm2
    movdqu 0x50(%rdx), %xmm3
    movdqu 0x110(%rdx), %xmm6
    movdqu 0x120(%rdx), %xmm7
    movdqu 0x130(%rdx), %xmm8
    movdqu 0x140(%rdx), %xmm9
    movdqu 0x150(%rdx), %xmm10
    movdqu 0x160(%rdx), %xmm11
    movdqu 0x170(%rdx), %xmm12
    movdqu 0x180(%rdx), %xmm13
    movdqu 0x190(%rdx), %xmm14
    movdqu 0x1A0(%rdx), %xmm15
    movq 0x90(%rdx), %rbx
    movq 0x98(%rdx), %rbp
    movq 0xA0(%rdx), %rsi
    movq 0xA8(%rdx), %rdi
    movq 0xB0(%rdx), %r12
    movq 0xB8(%rdx), %r13
    movq 0xC0(%rdx), %r14
    movq 0xC8(%rdx), %r15
    movq 0x58(%rsp), %rax
    movq 0x00(%rdx), %rcx
    movq 0x10(%rdx), %r8
    movq 0x18(%rdx), %r9
    movq 0x08(%rdx), %rdx
    call *%rax
.Lreturned:
    // A target that moved rsp has already lost this frame; nothing to save.
    movq 0x50(%rsp), %r11
    movq %rax, 0x260(%r11)
    movq %rbx, 0xD0(%r11)
    movq %rbp, 0xD8(%r11)
    movq %rsi, 0xE0(%r11)
    movq %rdi, 0xE8(%r11)
    movq %r12, 0xF0(%r11)
    movq %r13, 0xF8(%r11)
    movq %r14, 0x100(%r11)
    movq %r15, 0x108(%r11)
    movdqu %xmm6, 0x1B0(%r11)
    movdqu %xmm7, 0x1C0(%r11)
    movdqu %xmm8, 0x1D0(%r11)
    movdqu %xmm9, 0x1E0(%r11)
    movdqu %xmm10, 0x1F0(%r11)
    movdqu %xmm11, 0x200(%r11)
    movdqu %xmm12, 0x210(%r11)
    movdqu %xmm13, 0x220(%r11)
    movdqu %xmm14, 0x230(%r11)
    movdqu %xmm15, 0x240(%r11)

    movaps 0x60(%rsp), %xmm6
    movaps 0x70(%rsp), %xmm7
    movaps 0x80(%rsp), %xmm8
    movaps 0x90(%rsp), %xmm9
    movaps 0xA0(%rsp), %xmm10
    movaps 0xB0(%rsp), %xmm11
    movaps 0xC0(%rsp), %xmm12
    movaps 0xD0(%rsp), %xmm13
    movaps 0xE0(%rsp), %xmm14
    movaps 0xF0(%rsp), %xmm15
    addq $0x108, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rdi
    popq %rsi
    popq %rbx
    popq %rbp
    ret
    .seh_endproc
