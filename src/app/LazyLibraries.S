/* The program's entry points of the functions of LazyLibraries.def (LazyLibraries.h), for
   x86-64. Each jumps through its slot; an empty slot is filled first by
   vandrel_lazy_resolve, with every argument register saved around the call (including
   %al, the vector register count of a variadic call, and %xmm0-7). */
#if defined(__x86_64__)

    .text

#define LAZY_LIBRARY(id, soname)
#define LAZY_SYMBOL(id, name)                          \
    .globl name ;                                      \
    .type name, @function ;                            \
    .p2align 4 ;                                       \
name: ;                                                \
    movq vandrel_lazy_slot_##name(%rip), %r11 ;        \
    testq %r11, %r11 ;                                 \
    jz 1f ;                                            \
    jmp *%r11 ;                                        \
1:  leaq vandrel_lazy_slot_##name(%rip), %r11 ;        \
    jmp vandrel_lazy_resolve_entry ;                   \
    .size name, .-name ;
#include "app/LazyLibraries.def"

/* Entered by jump from an entry point, %r11 the slot; the stack is as the caller left it
   (8 mod 16). Seven pushes and 128 bytes keep the call below 16-byte aligned. */
    .p2align 4
    .type vandrel_lazy_resolve_entry, @function
vandrel_lazy_resolve_entry:
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    subq $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movq %r11, %rdi
    call vandrel_lazy_resolve
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $128, %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    jmp *%r11
    .size vandrel_lazy_resolve_entry, .-vandrel_lazy_resolve_entry

#endif

    .section .note.GNU-stack,"",@progbits
