@ SPDX-License-Identifier: Apache-2.0
@ A small flash algorithm for the emulator's tests, on the test chip: flash
@ at 0x10000000 (read through the memory map) and a register window at
@ 0x40000000 (CTRL 0x0, ERASE 0x4, STATUS 0x8, ADDR 0xC, DATA 0x10,
@ STOP 0x14, THROW 0x18). Its statics are reached through r9. Besides the
@ entry points it exports routines that break the calling convention or
@ fault in one way each, and snippets of Armv8.1-M instructions.
    .syntax unified
    .thumb
    .arch armv8.1-m.main

    .equ REGS, 0x40000000
    .equ FLASH, 0x10000000

    .macro function name
    .global \name
    .type \name, %function
    .thumb_func
\name:
    .endm

    .section PrgCode, "ax", %progbits
    .p2align 2

@ ---- entry points -------------------------------------------------------

function Init                    @ (adr, clk, fnc): keeps adr and clk
    str r0, [r9, #4]
    str r1, [r9, #8]
    ldr r3, =REGS
    movs r2, #1
    str r2, [r3]
    movs r0, #0
    bx lr

function UnInit
    ldr r3, =REGS
    movs r2, #0
    str r2, [r3]
    movs r0, #0
    bx lr

function EraseChip
    movs r0, #0
    bx lr

function EraseSector             @ (adr): the chip erases 4 KiB
    ldr r3, =REGS
    str r0, [r3, #4]
    ldr r0, [r3, #8]
    bx lr

function ProgramPage             @ (adr, sz, buf): word by word through DATA
    push {r4, lr}
    ldr r3, =REGS
    str r0, [r3, #12]
    lsrs r1, r1, #2
    wls lr, r1, 2f
1:  ldr r4, [r2], #4
    str r4, [r3, #16]
    le lr, 1b
2:  movs r0, #0
    pop {r4, pc}

function Verify                  @ (adr, sz, buf): adr + sz, or 1 at a difference
    push {r4, r5, lr}
    mov r4, r0
    wls lr, r1, 2f
1:  ldrb r5, [r4], #1
    ldrb r3, [r2], #1
    cmp r5, r3
    bne 3f
    le lr, 1b
2:  adds r0, r0, r1
    pop {r4, r5, pc}
3:  movs r0, #1
    pop {r4, r5, pc}

function BlankCheck              @ (adr, sz, pat): 0 blank, 1 not
    push {r4, lr}
    movs r3, #0
    wls lr, r1, 2f
1:  ldrb r4, [r0], #1
    cmp r4, r2
    cinc r3, r3, ne
    le lr, 1b
2:  cmp r3, #0
    cset r0, ne
    pop {r4, pc}

@ ---- helpers of the tests ----------------------------------------------

function read_statics            @ r0 = adr, r1 = clk as Init kept them
    ldr r0, [r9, #4]
    ldr r1, [r9, #8]
    bx lr

function count_six               @ six instructions, this bx lr included
    movs r0, #1
    adds r0, #1
    adds r0, #1
    adds r0, #1
    adds r0, #1
    bx lr

function write_statics_pc_relative   @ (value): to PrgData's place after the code
    ldr r1, 2f
1:  add r1, pc
    str r0, [r1]
    bx lr
    .p2align 2
2:  .word static_word - (1b + 4)

function use_stack               @ (bytes, value): one store r0 bytes below SP
    sub sp, sp, r0
    str r1, [sp]
    add sp, sp, r0
    bx lr

@ ---- broken routines ---------------------------------------------------

function clobber_r4
    movs r4, #1
    bx lr

function clobber_r9
    mov r9, #0
    bx lr

function clobber_r11
    mov r11, #0
    bx lr

function leave_sp_moved
    sub sp, sp, #8
    bx lr

function read_unmapped
    ldr r1, =0x50000000
    ldr r0, [r1]
    bx lr

function write_unmapped
    ldr r1, =0x50000010
    str r0, [r1]
    bx lr

function write_flash
    ldr r1, =FLASH + 0x20
    str r0, [r1]
    bx lr

function write_code
    adr r1, 1f
    str r0, [r1]
1:  bx lr

function spin
    b spin

function undefined
    udf #0

function tail_predicated_loop_end    @ LETP: needs the vector extension
    .inst.w 0xf01fc001

function breakpoint
    bkpt #1

function floating_point              @ vmov s0, r0 with no coprocessor enabled
    .inst.w 0xee000a10
    bx lr

function stop_in_chip                @ the chip asks to stop at this write
    ldr r1, =REGS
    str r0, [r1, #0x14]
    movs r0, #7
    bx lr

function throw_in_chip               @ the chip model throws at this write
    ldr r1, =REGS
    str r0, [r1, #0x18]
    bx lr

function read_register_byte          @ a 1-byte register read: (address) -> value
    ldrb r0, [r0]
    bx lr

@ ---- Armv8.1-M snippets: (a, b, x, y) -> r0 ----------------------------

    .macro select op, cond
function \op\()_\cond
    cmp r0, r1
    \op r0, r2, r3, \cond
    bx lr
    .endm

    .irp cond, eq, ne, hs, lo, mi, pl, vs, vc, hi, ls, ge, lt, gt, le
    select csel, \cond
    .endr
    select csinc, eq
    select csinv, eq
    select csneg, eq
    select csinc, lt
    select csneg, hi

function cset_eq                 @ cset r0, eq: CSINC r0, zr, zr, ne
    cmp r0, r1
    cset r0, eq
    bx lr

function csetm_lt
    cmp r0, r1
    csetm r0, lt
    bx lr

function cinc_ne                 @ x + 1 when a != b
    cmp r0, r1
    cinc r0, r2, ne
    bx lr

function cinv_eq
    cmp r0, r1
    cinv r0, r2, eq
    bx lr

function cneg_gt
    cmp r0, r1
    cneg r0, r2, gt
    bx lr

function csel_zero_registers     @ csel r0, zr, r2, eq: 0 when a == b, else x
    cmp r0, r1
    csel r0, zr, r2, eq
    bx lr

function dls_count               @ (n): passes of a DLS/LE loop
    push {lr}
    movs r1, #0
    dls lr, r0
1:  adds r1, #1
    le lr, 1b
    mov r0, r1
    pop {pc}

function wls_count               @ (n): passes of a WLS/LE loop, none for 0
    push {lr}
    movs r1, #0
    wls lr, r0, 2f
1:  adds r1, #1
    le lr, 1b
2:  mov r0, r1
    pop {pc}

function le_forever_count        @ (n): LE without a count, left by a branch
    movs r1, #0
1:  adds r1, #1
    subs r0, #1
    beq 2f
    le 1b
2:  mov r0, r1
    bx lr

function lr_after_loop           @ (n): LR at the end of a DLS/LE loop
    push {r4, lr}
    dls lr, r0
1:  nop
    le lr, 1b
    mov r0, lr
    pop {r4, pc}

    .ltorg

@ ---- data --------------------------------------------------------------

    .section PrgData, "aw", %progbits
    .p2align 2
static_word:
    .word 0

    .section PrgStatics, "aw", %nobits
    .p2align 2
    .space 12

    .section DevDscr, "ax", %progbits
    .p2align 2
    .global FlashDevice
    .type FlashDevice, %object
FlashDevice:
    .short 0x0101                @ Vers
    .asciz "Test 64K Flash"      @ DevName
    .space 128 - 15
    .short 1                     @ DevType: on-chip
    .word FLASH                  @ DevAdr
    .word 0x00010000             @ szDev
    .word 0x00000100             @ szPage
    .word 0                      @ Res
    .byte 0xFF                   @ valEmpty
    .space 3
    .word 100                    @ toProg
    .word 3000                   @ toErase
    .word 0x1000, 0              @ 4 KiB sectors
    .word 0xFFFFFFFF, 0xFFFFFFFF @ end marker
    .space (512 - 2) * 8
    .size FlashDevice, . - FlashDevice
