// SPDX-License-Identifier: Apache-2.0
// The status of every step of a driver that can fail, in the convention of
// the entry points that pass it on: 0 for success, 1 for failure. A step
// says its status as a Status and a caller tests it against success, so
// that a status never reads as a flag of the other sense; what a driver only
// asks (whether an address is in the configuration area) is a bool. An
// ignored status is a compile error in the images (nodiscard, -Werror).
#pragma once

namespace frame {

enum [[nodiscard]] Status : int { success = 0, failure = 1 };

}  // namespace frame
