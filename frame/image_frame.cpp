// SPDX-License-Identifier: Apache-2.0
// What every image carries besides its driver and record: the initialised
// zero word at the start of PrgData, the memory-fill routines and the range
// check of the entry points.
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

// frame_memory_holds: whether the sz bytes from adr lie inside one memory of
// a table of {base, size} word pairs that a pair of size 0 ends (see
// served_range.hpp). In: r0 adr, r1 sz, r3 the table. Out: r3 = 0 when they
// do, else nonzero. Every other register is kept, so that the entry point
// that asks keeps its arguments where they are; the flags are not. Low
// registers only, so that it runs on every core of the library.
asm(R"(
    .section .text.image_memory_holds, "ax", %progbits
    .syntax unified
    .thumb
    .p2align 1
    .global frame_memory_holds
    .hidden frame_memory_holds
    .type frame_memory_holds, %function
    .thumb_func
frame_memory_holds:
    push {r4, r5}
1:  ldm r3!, {r4, r5}
    cmp r5, #0
    beq 2f
    subs r4, r0, r4
    cmp r4, r5
    bhs 1b
    subs r5, r5, r4
    cmp r1, r5
    bhi 1b
    movs r3, #0
2:  pop {r4, r5}
    bx lr
    .size frame_memory_holds, . - frame_memory_holds
)");
