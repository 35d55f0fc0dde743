// SPDX-License-Identifier: Apache-2.0
// A driver compiled for a build that leaves settings out:
// ORVEL_TEST_DRIVER_SOURCE names the driver, ORVEL_TEST_SETTINGS_TYPE its
// settings type and ORVEL_TEST_SETTINGS the settings the build gives.
#include "catalogue/catalogue.hpp"

namespace orvel::catalogue::builds {
inline constexpr ORVEL_TEST_SETTINGS_TYPE leaves_settings_out{ORVEL_TEST_SETTINGS};
}  // namespace orvel::catalogue::builds

#define ORVEL_IMAGE_BUILD leaves_settings_out
#include ORVEL_TEST_DRIVER_SOURCE
