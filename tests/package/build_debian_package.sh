#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from debian/ as a packager does, `dpkg-buildpackage -us -uc -b`,
# in a clean copy of the tree (what a clone of it holds: its tracked files and the new
# ones git does not ignore, and no build folder), so that nothing of a developer's builds
# reaches the package and the source tree is left as it is.
#   build_debian_package.sh SOURCE_DIR WORK_DIR
# The package and its .changes land in WORK_DIR; the build's output in WORK_DIR/build.log.
# TOLVIK_JOBS or CMAKE_BUILD_PARALLEL_LEVEL, as for scripts/test, lowers the build's jobs.
set -euo pipefail
source_dir=$1
work_dir=$2

rm -rf "$work_dir"
copy=$work_dir/tolvik
mkdir -p "$copy"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files --cached --others --exclude-standard |
     while IFS= read -r file; do [[ -e $file ]] && printf '%s\n' "$file"; done |
     tar -c -T - -f -) | tar -x -C "$copy"
else
  # An unpacked source without git: everything but build folders.
  (cd "$source_dir" && tar -c --exclude='./build*' --exclude='./obj-*' -f - .) | tar -x -C "$copy"
fi

jobs=${TOLVIK_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-}}
[[ -z $jobs ]] || export DEB_BUILD_OPTIONS="parallel=$jobs${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}"

start=$SECONDS
if ! (cd "$copy" && dpkg-buildpackage -us -uc -b) >"$work_dir/build.log" 2>&1; then
  tail -n 60 "$work_dir/build.log"
  echo "dpkg-buildpackage failed; its whole output is in $work_dir/build.log" >&2
  exit 1
fi
echo "dpkg-buildpackage -us -uc -b took $((SECONDS - start)) s:"
(cd "$work_dir" && ls -1 ./*.deb ./*.changes ./*.buildinfo)
