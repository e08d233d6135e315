# The README's blocks that the tests run (sourced by tests/db/test_readme.sh, which says how they
# are marked, and by the tests that run a block of the README on a server of their own).
# readme_block <README> <name>: the lines of the fenced block whose opening fence names it
# (```sh test=<name>) up to the closing fence, less the opening fence's indent; fails unless
# exactly one block has the name.
readme_block() {
  awk -v name="$2" '
    !inside && match($0, /^ *```[a-z]+ test=/) {
      indent = index($0, "`") - 1
      split(substr($0, RSTART + RLENGTH), w, " ")
      if (w[1] == name) { inside = 1; found++ }
      next
    }
    inside && $0 ~ /^ *```$/ { inside = 0; next }
    inside { print substr($0, indent + 1) }
    END { if (found != 1) exit 1 }' "$1"
}
