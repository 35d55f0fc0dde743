// SPDX-License-Identifier: Apache-2.0
// A driver, compiled for one of its builds (ORVEL_TEST_DRIVER_SOURCE,
// ORVEL_IMAGE_BUILD), with a call that drops the status of one of its steps
// (ORVEL_TEST_IGNORED).
#include ORVEL_TEST_DRIVER_SOURCE

void ignores_a_status() { ORVEL_TEST_IGNORED; }
