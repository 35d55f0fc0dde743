// SPDX-License-Identifier: Apache-2.0
// Memory-mapped chip registers, each described once as a type: its address,
// the widths the chip reads and writes it at, and its named bit fields. The
// drivers' descriptions (drivers/<driver>/registers.hpp) are built of these,
// and both the images and the chip models use them: in an image every access
// is a volatile access of a width the register answers; the models take
// their register maps, widths, names and fields from the same types
// (host/chips/register.hpp).
//
// A description type adds `name` (the chip's name of the register) and,
// where the models word their messages otherwise, `title`.
//
// Freestanding and constexpr only: no host header.
#pragma once

#include <cstdint>

namespace frame {

// A set of access widths in bytes: bit value 1, 2 or 4 stands for an 8-, 16-
// or 32-bit access.
using Widths = std::uint8_t;
inline constexpr Widths no_access = 0;
inline constexpr Widths bits8 = 1;
inline constexpr Widths bits16 = 2;
inline constexpr Widths bits32 = 4;

enum class Access : std::uint8_t { read, write, read_write };

namespace detail {

// No access of that kind: a type no value converts to.
struct none {
    explicit none() = default;
};

template <unsigned Bytes>
struct unsigned_of {
    using type = none;
};
template <>
struct unsigned_of<1> {
    using type = std::uint8_t;
};
template <>
struct unsigned_of<2> {
    using type = std::uint16_t;
};
template <>
struct unsigned_of<4> {
    using type = std::uint32_t;
};

// The narrowest width of a set (0 for none).
constexpr unsigned narrowest(Widths widths) { return widths & (~widths + 1u); }

}  // namespace detail

// Width bits from bit Position of a register value.
template <unsigned Position, unsigned Width>
struct Field {
    static_assert(Width > 0 && Position + Width <= 32);
    static constexpr unsigned position = Position;
    static constexpr unsigned width = Width;
    static constexpr std::uint32_t max = Width == 32 ? 0xFFFFFFFFu : (1u << Width) - 1;  // all ones
    static constexpr std::uint32_t mask = max << Position;                              // the field in place

    // The field of a register value.
    [[gnu::always_inline]] static constexpr std::uint32_t of(std::uint32_t value) { return value >> Position & max; }
    // A value of the field, in place.
    static constexpr std::uint32_t place(std::uint32_t value) { return value << Position; }
};

// One bit; its mask is its value in place.
template <unsigned Position>
using Bit = Field<Position, 1>;

// A register at Address that the chip reads at the widths ReadWidths and
// writes at WriteWidths (no_access: not at all). read() and write() access
// it at the narrowest of them, read_as<T>() and write_as<T>() at another.
template <std::uint32_t Address, Widths ReadWidths, Widths WriteWidths>
struct Register {
    static constexpr std::uint32_t address = Address;
    static constexpr Widths read_widths = ReadWidths;
    static constexpr Widths write_widths = WriteWidths;
    static constexpr Access access = ReadWidths == no_access    ? Access::write
                                     : WriteWidths == no_access ? Access::read
                                                                : Access::read_write;
    static_assert(ReadWidths != no_access || WriteWidths != no_access, "a register answers some access");

    using read_type = typename detail::unsigned_of<detail::narrowest(ReadWidths)>::type;
    using write_type = typename detail::unsigned_of<detail::narrowest(WriteWidths)>::type;
    // The register's width, where reads and writes agree on it.
    using value_type = typename detail::unsigned_of<ReadWidths == WriteWidths || WriteWidths == no_access
                                                        ? detail::narrowest(ReadWidths)
                                                    : ReadWidths == no_access ? detail::narrowest(WriteWidths)
                                                                              : 0>::type;

    template <typename Width>
        requires((ReadWidths & sizeof(Width)) != 0)
    [[gnu::always_inline]] static Width read_as() {
        return *reinterpret_cast<volatile Width*>(Address);
    }
    template <typename Width>
        requires((WriteWidths & sizeof(Width)) != 0)
    [[gnu::always_inline]] static void write_as(Width value) {
        *reinterpret_cast<volatile Width*>(Address) = value;
    }

    [[gnu::always_inline]] static read_type read()
        requires(ReadWidths != no_access)
    {
        return read_as<read_type>();
    }
    [[gnu::always_inline]] static void write(write_type value)
        requires(WriteWidths != no_access)
    {
        write_as<write_type>(value);
    }
};

template <std::uint32_t Address, typename Width>
using ReadWrite = Register<Address, sizeof(Width), sizeof(Width)>;
template <std::uint32_t Address, typename Width>
using ReadOnly = Register<Address, sizeof(Width), no_access>;
template <std::uint32_t Address, typename Width>
using WriteOnly = Register<Address, no_access, sizeof(Width)>;

// A 16-bit register that takes a write only with its key in the high byte.
template <std::uint32_t Address, std::uint8_t Key>
struct KeyedRegister : ReadWrite<Address, std::uint16_t> {
    static constexpr std::uint8_t key = Key;

    // The value a write of `low` stores.
    static constexpr std::uint16_t keyed(std::uint8_t low) { return static_cast<std::uint16_t>(Key << 8 | low); }
    [[gnu::always_inline]] static void write_keyed(std::uint8_t low) {
        ReadWrite<Address, std::uint16_t>::write(keyed(low));
    }
};

// Every register of a register map, for the chip models.
template <typename... Registers>
struct RegisterList {};

}  // namespace frame
