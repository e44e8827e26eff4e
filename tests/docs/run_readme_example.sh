#!/usr/bin/env bash
# Runs README.md's command-line example block, as written there, against this build: the
# block that follows the line "With the virtual programmer instead of hardware", up to the
# first line that is not indented as code. So the test breaks when the README drifts from
# what the programs, the build and the checkout offer.
#   run_readme_example.sh SOURCE_DIR BUILD_DIR
#
# Two things are put in place around the block, and nothing in it is changed but its
# scratch path: it runs in a folder where `build` is this build and `examples` the
# checkout's, a `cmake -S . -B build` on the configured build is skipped (its source is
# the checkout, not that folder) while `cmake --build` runs for real, and /tmp/ becomes a
# private folder, so that runs at the same time on one machine do not share a terminal.
set -euo pipefail
source_dir=$1
build_dir=$2

block=$(awk '
  /^With the virtual programmer instead of hardware/ { found = 1; next }
  found && /^    / { in_block = 1; print substr($0, 5); next }
  in_block { exit }
' "$source_dir/README.md")
if [[ -z $block ]]; then
  echo "README.md has no command-line example block after \"With the virtual programmer instead of hardware\"" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/run"
ln -s "$build_dir" "$scratch/run/build"
ln -s "$source_dir/examples" "$scratch/run/examples"
tmp=/tmp/
block=${block//"$tmp"/"$scratch/"}

cmake() {
  if [[ ${1:-} == -S ]]; then
    [[ -f build/CMakeCache.txt ]] || { echo "no configured build in $PWD/build" >&2; return 1; }
    echo "(cmake $*: the build is configured already)"
    return 0
  fi
  command cmake "$@"
}
export -f cmake

echo "--- the block:"
echo "$block"
echo "---"

# The block runs in a process group of its own, so that what it leaves behind when a
# line fails (the virtual programmer in the background) is stopped with it.
set -m
(cd "$scratch/run" && exec bash -euo pipefail -c "$block") >"$scratch/out" 2>&1 &
runner=$!
set +e
wait "$runner"
status=$?
set -e
cat "$scratch/out"
failed=0
if ((status != 0)); then
  echo "the block failed with exit status $status" >&2
  failed=1
fi
# Whatever the block started it stops too (given a moment to go).
for _ in $(seq 30); do kill -0 -- "-$runner" 2>/dev/null || break; sleep 0.1; done
if kill -0 -- "-$runner" 2>/dev/null; then
  echo "the block left a process running (the virtual programmer?)" >&2
  failed=1
  kill -TERM -- "-$runner" 2>/dev/null && sleep 0.5
  kill -KILL -- "-$runner" 2>/dev/null || true
fi
((failed == 0)) || exit 1

# What the block's comments promise it prints.
while IFS= read -r promise; do
  if ! grep -qxF -- "$promise" "$scratch/out"; then
    echo "the block did not print \"$promise\"" >&2
    failed=1
  fi
done < <(grep -o '# prints "[^"]*"' <<<"$block" | sed 's/^# prints "\(.*\)"$/\1/')
exit "$failed"
