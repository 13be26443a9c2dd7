#!/bin/sh
# Link step of the Windows check (cmake/QtStandIns.cmake), run by CMake as the
# linker launcher:
#
#   qt-standin-link.sh EXPORTS DLLTOOL LEFTOVER_DIR <link command...>
#
# Qt's libraries are empty import libraries there, so a link that uses Qt
# fails. The link passes when every missing symbol is Qt's: one that a host
# Qt library exports (EXPORTS, "module symbol" lines, and its index made by
# the --index form below), or one in a Qt class or namespace. Anything else
# missing (a Windows API call whose library is not linked, a C runtime
# function Windows lacks, our own code) fails it, as does any other linker
# error. The Qt symbols are then written to LEFTOVER_DIR/<output>.txt
# ("library<TAB>how<TAB>symbol", how: exported as such, exported under the
# same demangled name, or in a Qt class only), and the program is linked for real against one more
# import library that exports exactly them, which proves nothing else was
# missing.
#
#   qt-standin-link.sh --index EXPORTS POINTER_SIZE
#
# writes EXPORTS.canonical: each exported symbol demangled, with the integer
# types whose width differs between Linux and Windows (size_t, ptrdiff_t,
# long, quintptr) and the C library's FILE written alike, so that
# qsnprintf(char*, size_t, ...) built for Windows is found among the Linux
# exports.
set -u

# Writes the demangled names of stdin with those integer types unified.
canonical()
{
    if [ "$1" = 4 ]; then
        widths='s/\bunsigned (long long|long|int)\b/UINT/g; s/\b(long long|long|int)\b/SINT/g'
    else
        widths='s/\bunsigned (long long|long)\b/UINT/g; s/\b(long long|long)\b/SINT/g'
    fi
    # FILE is struct _IO_FILE in glibc and struct _iobuf in msvcrt.
    c++filt | sed -E -e "$widths" -e 's/\b(_IO_FILE|_iobuf)\b/FILE/g'
}

if [ "$1" = "--index" ]; then
    cut -d ' ' -f 1 "$2" >"$2.modules.tmp"
    cut -d ' ' -f 2 "$2" | canonical "$3" >"$2.names.tmp"
    paste -d '\t' "$2.modules.tmp" "$2.names.tmp" >"$2.canonical"
    rm -f "$2.modules.tmp" "$2.names.tmp"
    exit 0
fi

exports=$1
dlltool=$2
leftover_dir=$3
shift 3

output=
previous=
for arg in "$@"; do
    [ "$previous" = "-o" ] && output=$arg
    previous=$arg
done
name=$(basename "$output")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Mangled names in the linker's messages; we demangle them ourselves.
if "$@" -Wl,--no-demangle >"$work/log" 2>&1; then
    cat "$work/log"
    : >"$leftover_dir/$name.txt"
    exit 0
fi

# Every line must belong to an undefined-reference report.
if grep -v -e ': undefined reference to `' \
           -e ': more undefined references to `' \
           -e ': in function `' \
           -e '^collect2: error: ld returned 1 exit status$' "$work/log" >"$work/other"; then
    echo "windows-check: $name: link failed for another reason than missing symbols:" >&2
    cat "$work/log" >&2
    exit 1
fi

sed -n -e "s/.*: undefined reference to \`\(.*\)'\$/\1/p" \
       -e "s/.*: more undefined references to \`\(.*\)' follow\$/\1/p" "$work/log" |
    sort -u >"$work/raw"

# The name as a Qt library exports it: no import prefix, and on 32-bit x86
# no leading underscore (nor a stdcall suffix on a C name).
case "$1" in
*i686*) underscore=1 pointer_size=4 ;;
*) underscore=0 pointer_size=8 ;;
esac
awk -v underscore="$underscore" '{
    s = $0
    sub(/^__imp_/, "", s)
    if (underscore) {
        sub(/^_/, "", s)
        if (s !~ /^_Z/)
            sub(/@[0-9]+$/, "", s)
    }
    print s
}' "$work/raw" >"$work/names"
c++filt <"$work/names" >"$work/demangled"
canonical "$pointer_size" <"$work/names" >"$work/canonical"

paste "$work/names" "$work/demangled" "$work/canonical" | awk -F '\t' -v exports="$exports" '
BEGIN {
    while ((getline line < exports) > 0) {
        split(line, f, " ")
        if (!(f[2] in module))
            module[f[2]] = "Qt5" f[1]
    }
    index_file = exports ".canonical"
    while ((getline line < index_file) > 0) {
        split(line, f, "\t")
        if (!(f[2] in widened))
            widened[f[2]] = "Qt5" f[1]
    }
}
{
    if ($1 in module)
        print "QT\t" $1 "\t" module[$1] "\texported\t" $2
    else if ($3 in widened)
        print "QT\t" $1 "\t" widened[$3] "\tdemangled\t" $2
    else if ($2 ~ /^((vtable for|typeinfo for|typeinfo name for|non-virtual thunk to|virtual thunk to) )?(Q[A-Za-z0-9_]*|Qt[A-Za-z0-9_]*)(<[^()]*>)?::/)
        print "QT\t" $1 "\tQt\tclass\t" $2
    else
        print "OTHER\t" $1 "\t-\t-\t" $2
}' >"$work/classified"

if grep -q '^OTHER' "$work/classified"; then
    echo "windows-check: $name: missing symbols that are not Qt's:" >&2
    grep '^OTHER' "$work/classified" | cut -f 5 | sed 's/^/    /' >&2
    exit 1
fi

cut -f 3-5 "$work/classified" >"$leftover_dir/$name.txt"
{
    echo "LIBRARY QtStandIn.dll"
    echo "EXPORTS"
    cut -f 2 "$work/classified"
} >"$work/leftovers.def"
if ! "$dlltool" --dllname QtStandIn.dll --def "$work/leftovers.def" \
        --output-lib "$work/libleftovers.a" >"$work/dlltool.log" 2>&1; then
    echo "windows-check: $name: cannot make the import library of its Qt symbols:" >&2
    cat "$work/dlltool.log" >&2
    exit 1
fi
if ! "$@" "$work/libleftovers.a" >"$work/log" 2>&1; then
    echo "windows-check: $name: does not link even with its Qt symbols supplied:" >&2
    cat "$work/log" >&2
    exit 1
fi
exit 0
