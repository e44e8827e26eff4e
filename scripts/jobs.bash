# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/test, scripts/run and scripts/bench: how many jobs to build and test
# with. TOLVIK_JOBS, or else CMake's own CMAKE_BUILD_PARALLEL_LEVEL, lowers it on a
# shared or small machine; without either the build tool picks its default and the tests
# run one per processor.
#   build_jobs: the arguments for `cmake --build`; test_jobs: the number for ctest
jobs=${TOLVIK_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-}}
if [[ -n $jobs ]]; then
  if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "TOLVIK_JOBS or CMAKE_BUILD_PARALLEL_LEVEL must be a number of jobs, not '$jobs'" >&2
    exit 2
  fi
  build_jobs=(--parallel "$jobs")
  test_jobs=$jobs
else
  build_jobs=(--parallel)
  test_jobs=$(nproc)
fi
unset jobs
