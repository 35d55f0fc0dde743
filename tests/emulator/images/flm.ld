/* SPDX-License-Identifier: Apache-2.0 */
/* The layout of a flash algorithm image, for the emulator's test images:
 * segment 1 is PrgCode at 0, then PrgData (a word with file data and the
 * zero-initialised part); segment 2 holds DevDscr where the
 * zero-initialised part begins. */
PHDRS
{
    algorithm PT_LOAD FLAGS(7);
    record PT_LOAD FLAGS(5);
}

SECTIONS
{
    PrgCode 0 : ALIGN(8) { *(PrgCode) . = ALIGN(8); } :algorithm
    PrgData : ALIGN(4) { *(PrgData) } :algorithm
    PrgData (NOLOAD) : ALIGN(4) { *(PrgStatics) } :algorithm
    DevDscr SIZEOF(PrgCode) + 4 : ALIGN(4) { *(DevDscr) } :record
    /DISCARD/ : { *(.text .data .bss .ARM.exidx*) }
}
