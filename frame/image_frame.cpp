// SPDX-License-Identifier: Apache-2.0
// What every image carries besides its driver and record: the initialised
// zero word at the start of PrgData, and the memory-fill routines.
//
// The fill is written here rather than taken from the C library: the only
// library of the Armv8.1-M hard-float multilib fills with vector
// instructions, which the images must not contain. One routine serves every
// name a caller may link against; the memclr names enter it with c = 0.
// Byte stores only, so that it runs on every core of the library.

// Offset 0 of the static base: one word of value 0, with no symbol.
asm(R"(
    .section .data.image_zero_word, "aw", %progbits
    .p2align 2
    .word 0
)");

// __aeabi_memset(dest, n, c), _memset(dest, n, c), _memset_w(dest, n, c);
// __aeabi_memclr*(dest, n), __rt_memclr(dest, n), __rt_memclr_w(dest, n).
asm(R"(
    .section .text.image_memory_fill, "ax", %progbits
    .syntax unified
    .thumb
    .p2align 1
    .global __aeabi_memclr, __aeabi_memclr4, __aeabi_memclr8, __rt_memclr, __rt_memclr_w
    .global __aeabi_memset, _memset, _memset_w
    .hidden __aeabi_memclr, __aeabi_memclr4, __aeabi_memclr8, __rt_memclr, __rt_memclr_w
    .hidden __aeabi_memset, _memset, _memset_w
    .type __aeabi_memclr, %function
    .type __aeabi_memclr4, %function
    .type __aeabi_memclr8, %function
    .type __rt_memclr, %function
    .type __rt_memclr_w, %function
    .type __aeabi_memset, %function
    .type _memset, %function
    .type _memset_w, %function
    .thumb_func
__aeabi_memclr:
    .thumb_func
__aeabi_memclr4:
    .thumb_func
__aeabi_memclr8:
    .thumb_func
__rt_memclr:
    .thumb_func
__rt_memclr_w:
    movs r2, #0
    .thumb_func
__aeabi_memset:
    .thumb_func
_memset:
    .thumb_func
_memset_w:
    cmp r1, #0
    beq 2f
1:  subs r1, r1, #1
    strb r2, [r0, r1]
    bne 1b
2:  bx lr
    .size __aeabi_memset, . - __aeabi_memset
    .size _memset, . - _memset
    .size _memset_w, . - _memset_w
    .size __aeabi_memclr, . - __aeabi_memclr
    .size __aeabi_memclr4, . - __aeabi_memclr4
    .size __aeabi_memclr8, . - __aeabi_memclr8
    .size __rt_memclr, . - __rt_memclr
    .size __rt_memclr_w, . - __rt_memclr_w
)");
