// SPDX-License-Identifier: Apache-2.0
// The boundary between the emulated core and a chip model.
//
// A chip model describes its part of the target's address space as memories
// that the core reads directly (flash arrays, read-only to the core: flash is
// only ever changed by the model's own sequencer) and register windows whose
// every access is a call into the model. The emulator maps both and never
// interprets a chip address itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "emulator/emulated_time.hpp"

namespace orvel::emu {

// Host memory the core reads through the memory map. base and size are
// multiples of 4 KiB; bytes stays valid and at the same address for the life
// of the model. Writes by the core to it are an error of the call.
struct DirectMemory {
    std::uint32_t base;
    std::uint32_t size;
    std::uint8_t* bytes;
};

// A 4 KiB-aligned window of registers: every access in it goes to
// ChipBus::read / ChipBus::write.
struct RegisterWindow {
    std::uint32_t base;
    std::uint32_t size;
};

// The emulator's side of a chip's memories: a model closes them to the core
// while its flash controller cannot be read (in a P/E mode, or changing mode).
class MemoryGate {
public:
    virtual ~MemoryGate() = default;
    virtual void set_readable(const DirectMemory& memory, bool readable) = 0;
};

class ChipBus {
public:
    virtual ~ChipBus() = default;

    virtual std::span<const DirectMemory> memories() const = 0;
    virtual std::span<const RegisterWindow> windows() const = 0;

    // One access of 1, 2 or 4 bytes inside a window. An exception thrown here
    // ends the call with "chip model failed: " and its text.
    virtual std::uint32_t read(std::uint32_t address, unsigned width) = 0;
    virtual void write(std::uint32_t address, unsigned width, std::uint32_t value) = 0;

    // Called by the emulator after every access: a model that met something
    // that must end the call at once (an access to no register, a width the
    // register does not have) reports it here, and the call ends with this
    // text as its error.
    virtual std::optional<std::string> take_stop_reason() = 0;
    // A flag that is true whenever take_stop_reason() has something to say,
    // so that the emulator need not ask after every access; none: ask always.
    virtual const bool* stop_pending() const { return nullptr; }
    // The chip's emulated time, which the emulator advances as code runs and
    // the chip's clock registers pace; none for a chip that keeps no time.
    virtual EmulatedTime* emulated_time() { return nullptr; }
    // The machine hands itself over once its memories are mapped; every
    // memory starts readable.
    virtual void connect(MemoryGate*) {}
    // A read met a memory the model closed. True: it is readable again by
    // now (the model reopened it) and the read goes on; false: the call ends
    // with take_stop_reason().
    virtual bool read_of_closed_memory(std::uint32_t /*address*/) { return false; }
};

}  // namespace orvel::emu
