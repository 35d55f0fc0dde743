// SPDX-License-Identifier: Apache-2.0
// Device description records of the Mardo deliverables.
#include "frame/device_record.hpp"

ORVEL_FLASH_DEVICE_OF_CHIPS(Mardo);
