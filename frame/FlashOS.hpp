// SPDX-License-Identifier: Apache-2.0
// Flash programming algorithm interface: the device description record and
// the seven entry points that a debugger host calls. Shared by the images
// (freestanding) and the host tools.
#pragma once

#include <cstdint>

// Version of the record layout.
inline constexpr std::uint16_t FLASH_DRV_VERS = 0x0101;

inline constexpr unsigned SECTOR_NUM = 512;         // entries of the sector table
inline constexpr std::uint32_t SECTOR_END = 0xFFFFFFFF;  // both fields of the end marker

// Memory kinds of DevType.
inline constexpr std::uint16_t ONCHIP = 1;

// Function codes passed in fnc to Init and UnInit.
inline constexpr std::uint32_t FNC_ERASE = 1;
inline constexpr std::uint32_t FNC_PROGRAM = 2;
inline constexpr std::uint32_t FNC_VERIFY = 3;

// One run of equal sectors.
struct FlashSectors {
    std::uint32_t szSector;    // size of each sector of the run
    std::uint32_t AddrSector;  // offset of the run's first sector from DevAdr
};

struct FlashDevice {
    std::uint16_t Vers;        // record version, FLASH_DRV_VERS
    char DevName[128];         // region name, NUL-terminated, rest zero
    std::uint16_t DevType;     // ONCHIP
    std::uint32_t DevAdr;      // base address of the region
    std::uint32_t szDev;       // size of the region
    std::uint32_t szPage;      // most bytes of one ProgramPage call
    std::uint32_t Res;         // reserved, 0
    std::uint8_t valEmpty;     // content of an erased byte
    std::uint32_t toProg;      // ProgramPage time-out in ms
    std::uint32_t toErase;     // EraseSector time-out in ms
    FlashSectors sectors[SECTOR_NUM];  // runs, end marker, then zero entries
};

static_assert(sizeof(FlashDevice) == 4256);
static_assert(alignof(FlashDevice) == 4);

#if defined(__arm__)
// The entry points, as every image exports them.
extern "C" {
int Init(std::uint32_t adr, std::uint32_t clk, std::uint32_t fnc);
int UnInit(std::uint32_t fnc);
int EraseChip();
int EraseSector(std::uint32_t adr);
int ProgramPage(std::uint32_t adr, std::uint32_t sz, std::uint8_t* buf);
std::uint32_t Verify(std::uint32_t adr, std::uint32_t sz, std::uint8_t* buf);
int BlankCheck(std::uint32_t adr, std::uint32_t sz, std::uint8_t pat);
}
#endif
