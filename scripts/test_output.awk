# SPDX-License-Identifier: Apache-2.0
# CTest's output, as scripts/run.sh shows it: a test that passed is only
# counted (on one line of a terminal, with -v tty=1), a test that did not
# is shown by name without the padding CTest puts after it, followed by its
# whole output; the summary at the end as CTest prints it.
function clear_count() {
    if (tty && shown) { printf "\r%*s\r", shown, ""; shown = 0 }
}
/^ +Start +[0-9]+: / || /^Internal ctest changing into directory: / { next }
/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$/ {
    passed++
    if (tty) { line = sprintf("tests: %d passed", passed); printf "\r%s", line; shown = length(line); fflush() }
    next
}
/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { sub(/ \.+ */, "  ") }
{ clear_count(); print; fflush() }
END { clear_count() }
