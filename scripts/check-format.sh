#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that every tracked C++ source is laid out as .clang-format says.
# Exits non-zero and lists the files that are not; `clang-format -i FILE`
# formats one. Needs clang-format (Debian 12: apt-get install clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format > /dev/null; then
    echo "check-format: clang-format is not installed" >&2
    exit 2
fi

unformatted=()
while IFS= read -r -d '' file; do
    if ! clang-format --style=file --dry-run --Werror "$file" > /dev/null 2>&1; then
        unformatted+=("$file")
    fi
done < <(git ls-files -z -- '*.h' '*.hpp' '*.cpp' '*.cc')

if ((${#unformatted[@]})); then
    echo "check-format: ${#unformatted[@]} file(s) not formatted (clang-format -i FILE):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "check-format: all C++ sources formatted"
