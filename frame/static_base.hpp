// SPDX-License-Identifier: Apache-2.0
// Static data of an image, reached only through the static base register r9,
// which the host points at the first byte of PrgData. The images are built
// with r9 reserved, so the compiler never uses it for anything else.
//
// A driver declares its statics as one structure whose first member is the
// image's initialised zero word (offset 0) and places it with
// ORVEL_IMAGE_STATICS(Type): that reserves the zero-initialised part of
// PrgData at the right size, and statics<Type>() reaches it through r9.
#pragma once

#include <cstdint>

namespace frame {

template <typename Statics>
[[gnu::always_inline]] inline Statics& statics() {
    Statics* base;
    asm("mov %0, r9" : "=r"(base));
    return *base;
}

}  // namespace frame

// The zero word at offset 0 comes from the frame; the rest of the structure
// is the zero-initialised part, never named in code but through r9.
#define ORVEL_IMAGE_STATICS(Type)                                               \
    static_assert(sizeof(Type) > 4 && alignof(Type) == 4);                      \
    [[gnu::used, gnu::section(".bss.image_statics")]] alignas(4) static char   \
        image_statics_storage[sizeof(Type) - 4]
