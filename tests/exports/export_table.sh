#!/bin/bash
# Holds a built library's dynamic symbol table to its export list: every name that it exports
# matches a line of the list's section for the name's version node, and every line of the list
# matches a name that it exports, unless the line begins with "?" (a name that a build with less
# optimisation keeps: an inline variable).
#   export_table.sh NM LIBRARY LIST
set -euo pipefail

nm=$1 library=$2 list=$3
fail() { echo "$(basename "$library"): $*" >&2; status=1; }
status=0

# The list: "pattern<TAB>node" a line, the node empty above the first [NODE] heading.
patterns=()
nodes=()
optional=()
node=
while IFS= read -r line || [ -n "$line" ]; do
    line=${line%%#*}
    line=${line%"${line##*[![:space:]]}"}
    [ -z "$line" ] && continue
    if [[ $line =~ ^\[([A-Za-z0-9_.]+)\]$ ]]; then
        node=${BASH_REMATCH[1]}
        continue
    fi
    if [[ $line == "?"* ]]; then
        line=${line#"?"}
        optional+=(1)
    else
        optional+=(0)
    fi
    patterns+=("$line")
    nodes+=("$node")
done < "$list"
used=()
for _ in "${patterns[@]}"; do used+=(0); done

# What the compiler instantiates in every user of another project's headers (vague linkage: the
# standard library's templates, Qt's), what the sanitizers add, and the type information of the
# classes that a header makes visible (it goes with the class, kept or not as the build decides)
# are no part of what a list names.
ours='^([a-z][a-z ]* )?ntsim::'
typeinfo='^((typeinfo( name)?|vtable|VTT|construction vtable) for )'
sanitizer='^_*(asan|ubsan|tsan|lsan|odr_asan|sanitizer)'

# "TYPE NAME[@[@]VERSION]" a symbol; the names are demangled after their versions are taken off
# (not every nm demangles a versioned name).
types=() names=() versions=()
while read -r type name; do
    [ "$type" = A ] && continue # a version node's own definition
    # A local symbol that the linker leaves in the table (a template's unique data that a version
    # script made local) binds nothing outside the library.
    [[ $type =~ ^[bdgnrst]$ ]] && continue
    version=
    if [[ $name =~ ^(.*[^@])@@?([A-Za-z0-9_.]+)$ ]]; then
        name=${BASH_REMATCH[1]} version=${BASH_REMATCH[2]}
    fi
    types+=("$type") names+=("$name") versions+=("$version")
done < <("$nm" -D --defined-only "$library" | sed -E 's/^[0-9a-f]* //')
mapfile -t names < <(printf '%s\n' "${names[@]}" | c++filt)

for s in "${!names[@]}"; do
    type=${types[$s]} name=${names[$s]} version=${versions[$s]}
    [[ $name =~ $sanitizer || $name =~ $typeinfo ]] && continue
    if [[ $type =~ ^[WVu]$ && ! $name =~ $ours ]]; then
        continue
    fi
    found=
    for i in "${!patterns[@]}"; do
        # shellcheck disable=SC2053 # the list's lines are patterns
        if [ "${nodes[$i]}" = "$version" ] && [[ $name == ${patterns[$i]} ]]; then
            found=1
            used[i]=1
        fi
    done
    # A weak function is an inline function of a header or a template's instance, compiled into
    # every user of the header: whether a copy stays in the table is the optimiser's choice (a
    # build without optimisation keeps them all, std::forward of our types among them), so one
    # that the list does not name is no export of the library's own.
    [ -n "$found" ] || [ "$type" = W ] || fail "exports '$name'${version:+ under $version}, which its list does not name"
done

for i in "${!patterns[@]}"; do
    [ "${used[$i]}" = 1 ] || [ "${optional[$i]}" = 1 ] || fail "its list names '${patterns[$i]}'${nodes[$i]:+ under ${nodes[$i]}}, which it does not export"
done
exit $status
