#!/bin/sh
# Checks that every C++ file in the repository is formatted as .clang-format
# says, with the clang-format of Debian 12 (version 14: other versions format
# some constructs differently). Lists the files that are not; to format them:
#   clang-format-14 -i FILE...
set -eu
cd "$(dirname "$0")/.."
FORMAT=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$FORMAT" >/dev/null 2>&1; then
    echo "format-check: $FORMAT not found (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
bad=""
for f in $(git ls-files '*.cpp' '*.h'); do
    if ! "$FORMAT" --dry-run --Werror "$f" >/dev/null 2>&1; then
        bad="$bad $f"
    fi
done
if [ -n "$bad" ]; then
    echo "format-check: not formatted as .clang-format says:" >&2
    for f in $bad; do echo "  $f" >&2; done
    echo "format-check: run $FORMAT -i on them" >&2
    exit 1
fi
echo "format-check: $(git ls-files '*.cpp' '*.h' | wc -l) files formatted"
