#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate without a single remark:
# errors, warnings and hints all show as lines on the validator's output.
set -uo pipefail
entry=$1
command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate is missing (scripts/install-deps.sh)"; exit 1; }
output=$(desktop-file-validate "$entry" 2>&1)
status=$?
if [ $status -ne 0 ] || [ -n "$output" ]; then
    echo "$output"
    exit 1
fi
