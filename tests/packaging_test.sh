#!/usr/bin/env bash
# Installs a build into a temporary staging folder and checks it as a desktop and Debian see it:
#  - exactly the expected files, the program stripped, each icon the size its folder names;
#  - desktop-file-validate, appstreamcli validate --no-net and groff -man -ww say nothing;
#  - the desktop entry's command and icon, and the metainfo's desktop id, are in the tree;
#  - the changelog, the metainfo's newest release and the manual page name the package version;
#  - cpack -G DEB makes the package, with dependencies that are the packages of the program's
#    NEEDED libraries, the staged files, and no lintian error or warning.
# Usage: packaging_test.sh <build dir> <version> [cmake] [cpack]
set -uo pipefail
build=$1 version=$2 cmake=${3:-cmake} cpack=${4:-cpack}
id=org.zarvik.ProjectLauncher
package=zarvik-launcher

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# silent <what> <command...>: the command must succeed and print nothing at all.
silent() {
  local what=$1 out
  shift
  if ! out=$("$@" 2>&1) || [ -n "$out" ]; then fail "$what:"$'\n'"$out"; fi
}

stage=$work/stage
if ! out=$("$cmake" --install "$build" --prefix "$stage/usr" --strip 2>&1); then
  echo "FAIL: cmake --install:"$'\n'"$out"
  exit 1
fi
usr=$stage/usr

# The staged tree: these files and no others.
sizes=(16 32 48 64 128 256)
expected=(
  "bin/$package"
  "share/applications/$id.desktop"
  "share/metainfo/$id.metainfo.xml"
  "share/man/man1/$package.1.gz"
  "share/doc/$package/copyright"
  "share/doc/$package/changelog.gz"
)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x$s/apps/$id.png"); done
wanted=$(printf '%s\n' "${expected[@]}" | sort)
# same_files <what> <sorted list>: the list must be the expected files.
same_files() {
  [ "$2" = "$wanted" ] ||
    fail "$1 differ from the expected ones (< found, > expected):"$'\n'"$(diff <(echo "$2") <(echo "$wanted") | grep '^[<>]')"
}
same_files "the staged files" "$(cd "$usr" && find . -type f -o -type l | sed 's|^\./||' | sort)"

[ -x "$usr/bin/$package" ] || fail "bin/$package is not executable"
case $(file -b "$usr/bin/$package") in
  ELF*", stripped"*) ;;
  *) fail "bin/$package is not a stripped ELF program: $(file -b "$usr/bin/$package")" ;;
esac

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for s in "${sizes[@]}"; do
  png=$usr/share/icons/hicolor/${s}x$s/apps/$id.png
  [ -f "$png" ] || continue
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
  w=$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3)) h=$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))
  if [ "$w" != "$s" ] || [ "$h" != "$s" ]; then fail "the ${s}x$s icon is ${w}x$h"; fi
done

# The desktop entry.
desktop=$usr/share/applications/$id.desktop
silent "desktop-file-validate" desktop-file-validate "$desktop"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$usr/bin/${exec_line%% *}" ] || fail "Exec=$exec_line names no program in bin/"
[ "$(sed -n 's/^Icon=//p' "$desktop")" = "$id" ] || fail "Icon= is not $id"

# The AppStream metainfo: appstreamcli always prints a summary line; any finding on a line of its own fails.
metainfo=$usr/share/metainfo/$id.metainfo.xml
if ! out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || grep -q '^[EWI]:' <<<"$out"; then
  fail "appstreamcli validate:"$'\n'"$out"
fi
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[ "$launchable" = "$id.desktop" ] || fail "the metainfo launches '$launchable', not $id.desktop"
release=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[ "$release" = "$version" ] || fail "the metainfo's newest release is '$release', not $version"

# The manual page.
zcat "$usr/share/man/man1/$package.1.gz" >"$work/$package.1" || fail "the manual page is not gzip"
silent "groff -man -ww" groff -man -ww -z "$work/$package.1"
grep -q "^\.TH .*$version" "$work/$package.1" || fail "the manual page's .TH does not name $version"

# The changelog, in Debian's format.
zcat "$usr/share/doc/$package/changelog.gz" >"$work/changelog" || fail "the changelog is not gzip"
logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)
[ "$logged" = "$version" ] || fail "the changelog's newest version is '$logged', not $version"

# The Debian package.
if ! out=$("$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" 2>&1); then
  fail "cpack -G DEB:"$'\n'"$out"
else
  debs=("$work/package/${package}_${version}_"*.deb)
  if [ ${#debs[@]} != 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "cpack made no single ${package}_${version}_*.deb:"$'\n'"$(ls "$work/package")"
  else
    deb=${debs[0]}
    [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "the package is not named $package"
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libc6 libglfw3 libspng0; do
      grep -q "\b$lib\b" <<<"$depends" || fail "Depends has no $lib: $depends"
    done
    # Depends names exactly the packages that hold the libraries the program is linked with
    # (its ELF NEEDED entries), nothing the program no longer loads.
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    holders=$(readelf -d "$usr/bin/$package" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
      while read -r soname; do dpkg -S "*/$multiarch/$soname" | sed 's/[:,].*//'; done | sort -u)
    named=$(tr ',' '\n' <<<"$depends" | sed 's/|.*//; s/(.*//; s/ //g' | sort -u)
    [ "$holders" = "$named" ] ||
      fail "Depends differs from the packages of the NEEDED libraries (< Depends, > NEEDED):"$'\n'"$(diff <(echo "$named") <(echo "$holders") | grep '^[<>]')"
    same_files "the package's files" \
      "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)"
    if ! lint=$(lintian "$deb" 2>&1) || grep -q '^[EW]:' <<<"$lint"; then
      fail "lintian:"$'\n'"$lint"
    fi
  fi
fi

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "packaging checks passed"
