# SPDX-License-Identifier: Apache-2.0
# The build's output, as scripts/run.sh shows it: Ninja's step lines, and the
# status lines of the nested image and fuzz projects, kept out of sight (a
# count of steps on one line of a terminal, with -v tty=1); every other line
# (a compiler's message, a failed step) as it came.
function clear_count() {
    if (tty && shown) { printf "\r%*s\r", shown, ""; shown = 0 }
}
/^\[[0-9]+\/[0-9]+\] / {
    steps++
    if (tty) { line = sprintf("building: %d steps done", steps); printf "\r%s", line; shown = length(line); fflush() }
    next
}
/^-- / || /^ninja: no work to do\.$/ || /^wrote .*\.pack$/ { next }
{ clear_count(); print; fflush() }
END { clear_count() }
