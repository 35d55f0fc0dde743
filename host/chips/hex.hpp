// SPDX-License-Identifier: Apache-2.0
// The chip models' hexadecimal figures are the host's (image/hex.hpp).
#pragma once

#include "image/hex.hpp"
