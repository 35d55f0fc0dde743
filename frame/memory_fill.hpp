// SPDX-License-Identifier: Apache-2.0
// The images' memory fill (frame/image_frame.cpp).
#pragma once

#include <cstddef>

extern "C" void __aeabi_memset(void* dest, std::size_t n, int c);
