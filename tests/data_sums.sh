#!/usr/bin/env bash
# The data sets kept in the repository against the sha256 sums their
# SOURCE.md lists in its "## Files" table (`| file | what | sha256 |`).
# Figures in the tests and docs were measured on exactly these bytes, so a
# changed file must fail loudly and by name rather than shift results.
#
# Usage: data_sums.sh DIR            check DIR against DIR/SOURCE.md
#        data_sums.sh --tamper DIR   check that the check notices a change
#                                    to each listed file, and an unlisted file
set -euo pipefail

# Prints "sha256 file" for each row of the Files table; a row without a sum
# is an error, since an unlisted sum would silently skip its file.
listed() {
    awk '
        /^## / { in_files = ($0 == "## Files"); next }
        !in_files || !/^\|/ { next }
        {
            n = split($0, cell, "|")
            name = cell[2]; sum = cell[n - 1]
            gsub(/^ +| +$/, "", name); gsub(/^ +| +$/, "", sum)
            if (name == "file" || name ~ /^-+$/) next
            if (length(sum) != 64 || sum !~ /^[0-9a-f]+$/) { printf "SOURCE.md: no sha256 for %s\n", name > "/dev/stderr"; bad = 1; next }
            print sum, name; rows++
        }
        END { if (!rows) { print "SOURCE.md: no file listed under ## Files" > "/dev/stderr"; bad = 1 } exit bad }
    ' "$1/SOURCE.md"
}

# Files the data folder's own .gitignore keeps out (PED text made from the
# .bed) may lie beside the data; any other file must be listed.
ignored() {
    local name=$1 pat
    [ -f "$2/.gitignore" ] || return 1
    while IFS= read -r pat; do
        [[ -z $pat || $pat == \#* ]] && continue
        # shellcheck disable=SC2053 # the pattern is a glob on purpose
        [[ $name == $pat ]] && return 0
    done < "$2/.gitignore"
    return 1
}

check() {
    local dir=$1 bad=0 table sum name actual
    [ -f "$dir/SOURCE.md" ] || { echo "$dir/SOURCE.md: missing" >&2; return 1; }
    table=$(listed "$dir") || bad=1
    while read -r sum name; do
        [ -n "$name" ] || continue
        if [ ! -f "$dir/$name" ]; then
            echo "$dir/$name: missing (listed in SOURCE.md)" >&2; bad=1; continue
        fi
        actual=$(sha256sum < "$dir/$name" | cut -d' ' -f1)
        if [ "$actual" != "$sum" ]; then
            echo "$dir/$name: sha256 $actual, SOURCE.md lists $sum" >&2; bad=1
        fi
    done <<< "$table"
    for f in "$dir"/*; do
        name=${f##*/}
        if [ ! -f "$f" ] || [ "$name" = SOURCE.md ]; then continue; fi
        grep -qxF "$name" <<< "$(cut -d' ' -f2- <<< "$table")" && continue
        ignored "$name" "$dir" && continue
        echo "$dir/$name: not listed in SOURCE.md" >&2; bad=1
    done
    [ "$bad" -eq 0 ] && echo "$dir: $(wc -l <<< "$table") files match SOURCE.md"
    return "$bad"
}

if [ "${1:-}" != --tamper ]; then
    check "${1:?usage: data_sums.sh [--tamper] DIR}"
    exit
fi

# Each listed file altered in a copy of DIR, then one file added: the check
# must fail and name that file and no other.
src=${2:?usage: data_sums.sh --tamper DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check "$src" > /dev/null
names=$(listed "$src" | cut -d' ' -f2-)
fail=0
expect_caught() {  # COPY NAME
    local out
    if out=$(check "$1" 2>&1); then
        echo "not caught: $2 changed, the check passed" >&2; fail=1
    elif [ "$(grep -c "/$2: " <<< "$out")" -ne 1 ] || [ "$(grep -c ': ' <<< "$out")" -ne 1 ]; then
        echo "$2 changed, but the check said:" >&2; echo "$out" >&2; fail=1
    fi
}
while read -r name; do
    rm -rf "$work/d"; cp -R "$src" "$work/d"
    chmod u+w "$work/d/$name"
    # One bit of the last byte flipped: same size, different content.
    last=$(tail -c 1 "$work/d/$name" | od -An -tu1 | tr -d ' ')
    printf '%b' "\\$(printf '%03o' $((last ^ 1)))" | dd of="$work/d/$name" bs=1 seek=$(($(stat -c %s "$work/d/$name") - 1)) \
        conv=notrunc status=none
    expect_caught "$work/d" "$name"
done <<< "$names"
rm -rf "$work/d"; cp -R "$src" "$work/d"
echo extra > "$work/d/extra.txt"
expect_caught "$work/d" extra.txt
[ "$fail" -eq 0 ] && echo "a change to each of $(wc -l <<< "$names") listed files, and an unlisted file, are caught"
exit "$fail"
