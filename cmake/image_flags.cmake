# SPDX-License-Identifier: Apache-2.0
# The compiler options of every image source beside its core's (cores.def),
# for the image build and for the tests of what the images' sources refuse.
#
# Freestanding, position independent: constants and calls PC-relative, no
# GOT, static data only through r9 (reserved for it).
set(ORVEL_IMAGE_COMPILE_OPTIONS
  -mthumb -Os -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-use-cxa-atexit -fPIE -fvisibility=hidden -ffixed-r9 -fno-common
  -ffunction-sections -fdata-sections -fno-tree-loop-distribute-patterns -fno-branch-count-reg
  -Wall -Wextra -Wpedantic -Wconversion -Werror)
