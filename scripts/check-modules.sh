#!/usr/bin/env bash
# Checks that every source of a module includes headers only of itself and of the modules it may
# use, as declared by the orvak_module(<name> DEPENDS ...) calls of src/CMakeLists.txt. The
# executable links every module, so a wrong include would otherwise go unnoticed.
# Usage: scripts/check-modules.sh [source root]   (run as the CTest test modules.dependencies)
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
table=$root/src/CMakeLists.txt

# One line per module: "<name> <dependency>..."; a call may span lines.
modules=$(tr '\n' ' ' <"$table" | grep -o 'orvak_module([^)]*)' |
  sed -E 's/^orvak_module\(//; s/\)$//; s/ LIBS .*//; s/ DEPENDS / /; s/ +/ /g')
if [[ -z $modules ]]; then
  echo "check-modules: no orvak_module() calls in $table" >&2
  exit 2
fi

declare -A allowed
while read -r name deps; do
  allowed[$name]=" $name $deps "
done <<<"$modules"

status=0
for dir in "$root"/src/*/; do
  module=$(basename "$dir")
  if [[ -z ${allowed[$module]:-} ]]; then
    echo "src/$module/ is not a module of $table" >&2
    status=1
    continue
  fi
  # "file:line:#include "other/header.hpp"" for every include of a project header.
  while IFS= read -r hit; do
    file=${hit%%:*}
    header=${hit#*#include \"}
    header=${header%%\"*}
    used=${header%%/*}
    if [[ ${allowed[$module]} != *" $used "* ]]; then
      others=$(echo ${allowed[$module]# $module })
      echo "${file#"$root"/}: includes $header, but $module may use only: ${others:-no other module}" >&2
      status=1
    fi
  done < <(grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_]+/' "$dir"* || true)
done
if [[ $status -eq 0 ]]; then
  echo "check-modules: every include stays within the declared dependencies"
fi
exit $status
