#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang) and runs each for a while.
#   tools/fuzz.sh                 every target, 60 seconds each
#   tools/fuzz.sh 8               every target, 8 seconds each (what CI runs)
#   tools/fuzz.sh 600 fuzz_url    one target, ten minutes
# Each target starts from its seeds (the test fixtures and tests/fuzz/seeds) and keeps what it
# finds in build/fuzz/corpus/<target>; a crashing input is written to build/fuzz/findings/.
# Without clang the run is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ not found; skipped"
    exit 0
fi
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cmake --preset fuzz -DVESK_WERROR="$werror" >/dev/null
cmake --build --preset fuzz

fixtures=tests/VeskAPI/models/fixtures
declare -A seeds=(
    [fuzz_json_reader]="tests/fuzz/seeds/json_reader $fixtures $fixtures/entities"
    [fuzz_iso8601]="tests/fuzz/seeds/iso8601"
    [fuzz_url]="tests/fuzz/seeds/url tests/fuzz/seeds/deep_link"
    [fuzz_deep_link]="tests/fuzz/seeds/deep_link"
    [fuzz_server_message]="tests/fuzz/seeds/server_message"
    [fuzz_public_error]="tests/fuzz/seeds/public_error"
    [fuzz_model_decoders]="$fixtures $fixtures/entities"
    [fuzz_location_file]="tests/fuzz/seeds/location_file"
    [fuzz_link_detector]="tests/fuzz/seeds/link_detector"
    [fuzz_sign_in_callback]="tests/fuzz/seeds/sign_in_callback"
    [fuzz_drag_type_list]="tests/fuzz/seeds/drag_type_list"
    [fuzz_library_page_codec]="tests/fuzz/seeds/library_page_codec"
)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(fuzz_json_reader fuzz_iso8601 fuzz_url fuzz_deep_link fuzz_server_message fuzz_public_error
             fuzz_model_decoders fuzz_location_file fuzz_link_detector fuzz_sign_in_callback
             fuzz_drag_type_list fuzz_library_page_codec)
fi

mkdir -p build/fuzz/findings
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tools/ci/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export QT_QPA_PLATFORM=offscreen
failed=()
for target in "${targets[@]}"; do
    corpus="build/fuzz/corpus/$target"
    mkdir -p "$corpus"
    echo "fuzz: $target for ${seconds}s"
    # shellcheck disable=SC2086 # the seed list is split on purpose
    if ! "build/fuzz/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$target-" \
        "$corpus" ${seeds[$target]} 2>"build/fuzz/$target.log"; then
        tail -n 60 "build/fuzz/$target.log"
        failed+=("$target")
    else
        grep -E "^stat::number_of_executed_units|^stat::new_units_added" "build/fuzz/$target.log" |
            sed "s/^/    /" || true
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings in ${failed[*]} (inputs in build/fuzz/findings)"
    exit 1
fi
