# shellcheck shell=bash
# build_tree.sh -- sourced by the scripts that build (build.sh, test.sh, package.sh, web.sh):
# a build folder configured and built with its output in a log, and the end of that log shown
# when a step fails. The messages start with the sourcing script's name (build, test, ...).

# Runs COMMAND... with its output added to LOG. When it fails, says that WHAT failed with the
# end of LOG, on standard error, and returns 1.
logged() { # WHAT LOG COMMAND...
    local what=$1 log=$2 status=0 who=${0##*/}
    shift 2
    "$@" >>"$log" 2>&1 </dev/null || status=$?
    if [ "$status" -ne 0 ]; then
        echo "${who%.sh}: $what failed (status $status); the end of $log:" >&2
        tail -n 30 "$log" | sed 's/^/    /' >&2
        return 1
    fi
}

# Configures the build folder DIR with CONFIGURE... (the whole command: cmake -S . -B DIR and
# its options, or emcmake's), then builds it, the arguments after -- going to cmake --build
# (--target NAME...). The output goes to DIR/build.log, started afresh.
build_tree() { # DIR CONFIGURE... [-- BUILD_ARGUMENT...]
    local dir=$1 configure=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        configure+=("$1")
        shift
    done
    [ $# -eq 0 ] || shift
    mkdir -p "$dir"
    : >"$dir/build.log"
    logged "the build in $dir/" "$dir/build.log" "${configure[@]}" &&
        logged "the build in $dir/" "$dir/build.log" cmake --build "$dir" -j"$(nproc)" "$@"
}
