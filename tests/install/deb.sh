#!/bin/sh
# Makes the Debian packages as a distribution would, from a build of the checkout for /usr in
# WORK_DIR, and checks them: the three packages with their files and relations, lintian clean
# of errors and warnings (what must stay is overridden in the packages, with the reason),
# headers that name no source file, and the packaged tool and the consumer (through the CMake
# package and through pkg-config) built and run against the packages unpacked into one root.
# Skips (77) when the platform's libraries are not Debian's: the dependencies are derived from
# the packages that own them.
# Usage: deb.sh CHECKOUT WORK_DIR CMAKE CPACK COMPILER GENERATOR [-DVAR=VALUE...]
# where the -D arguments give the platform's and iniparser's locations.
set -u
checkout=$1 work=$2 cmake=$3 cpack=$4 compiler=$5 generator=$6
shift 6

for arg; do
    case $arg in
    -DANDROID_*_LIBRARY=*)
        library=${arg#*=}
        dpkg -S "$library" >/dev/null 2>&1 || dpkg -S "$(realpath "$library")" >/dev/null 2>&1 || {
            echo "skipped: the platform's $library belongs to no Debian package," \
                 "so the packages' dependencies cannot be derived from it"
            exit 77
        } ;;
    esac
done

rm -rf "$work" && mkdir -p "$work" || exit 1
build=$work/build out=$work/packages root=$work/root
{ "$cmake" -S "$checkout" -B "$build" -G "$generator" "-DCMAKE_CXX_COMPILER=$compiler" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DFENK_BUILD_TESTS=OFF "$@" &&
  "$cmake" --build "$build" -j "$(nproc)" &&
  (cd "$build" && "$cpack" -G DEB -B "$out"); } >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 1; }

status=0
fail() { echo "$*"; status=1; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH) || exit 1
lib=usr/lib/$multiarch
set -- "$out"/*.deb
[ $# -eq 3 ] || fail "expected three packages, cpack made: $*"
version=$(dpkg-deb -f "$1" Version) || exit 1

while read -r package file; do
    dpkg-deb -c "$out/${package}_${version}_"*.deb | awk '{ print $6 }' | grep -qx "./$file" ||
        fail "$package lacks /$file"
done <<EOF
libfenkconfigstore1 $lib/libfenkconfigstore.so.1
libfenkconfigstore1 $lib/libfenkhostplatform.so.1
libfenkconfigstore-dev usr/include/fenkconfigstore/FeatureConfigStore.h
libfenkconfigstore-dev usr/include/fenkconfigstore/hostplatform/HostPlatform.h
libfenkconfigstore-dev usr/include/fenkconfigstore/sys/system_properties.h
libfenkconfigstore-dev $lib/libfenkconfigstore.so
libfenkconfigstore-dev $lib/libfenkhostplatform.so
libfenkconfigstore-dev $lib/pkgconfig/fenkconfigstore.pc
libfenkconfigstore-dev $lib/cmake/fenkconfigstore/fenkconfigstoreConfig.cmake
fenkconfig usr/bin/fenkconfig
fenkconfig usr/share/man/man1/fenkconfig.1.gz
fenkconfig usr/share/bash-completion/completions/fenkconfig
EOF
shared=$(for deb; do dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }'; done | sort | uniq -d)
[ -z "$shared" ] || fail "files in more than one package: $shared"

# Each entry is a package name, matched with any version, or a name and its exact version.
while read -r package field entries; do
    listed=$(dpkg-deb -f "$out/${package}_${version}_"*.deb "$field" | tr -d ' ' | tr ',' '\n')
    for entry in $entries; do
        printf '%s\n' "$listed" | awk -v e="$entry" '$0 == e || index($0, e "(") == 1 { found = 1 }
                                                END { exit !found }' ||
            fail "$package's $field lacks $entry: $(dpkg-deb -f "$out/${package}_${version}_"*.deb "$field")"
    done
done <<EOF
libfenkconfigstore1 Depends android-libutils android-liblog android-libcutils android-libbase libiniparser1
libfenkconfigstore-dev Depends libfenkconfigstore1(=$version) android-libutils-dev android-liblog-dev android-libcutils-dev android-libbase-dev libiniparser-dev
fenkconfig Depends libfenkconfigstore1(=$version) libext2fs2 liblz4-1 libseccomp2
EOF

allow_root=
[ "$(id -u)" -ne 0 ] || allow_root=--allow-root
lintian $allow_root --fail-on error,warning --tag-display-limit 0 "$@" || fail "lintian finds fault with the packages"

for deb; do dpkg -x "$deb" "$root" || exit 1; done
grep -rnE '(src|tests|tools)/|\.cpp\>' "$root/usr/include" && fail "installed headers name source files"

LD_LIBRARY_PATH=$root/$lib "$root/usr/bin/fenkconfig" --root "$checkout/examples/device" has camera_hdr >/dev/null ||
    fail "the packaged fenkconfig does not answer on the example device"
for mode in package pkg-config; do
    "$cmake" "-DMODE=$mode" "-DPREFIX=$root/usr" "-DLIBDIR=lib/$multiarch" "-DCHECKOUT=$checkout" \
             "-DBINARY_DIR=$work/consumer-$mode" "-DGENERATOR=$generator" "-DCOMPILER=$compiler" \
             -DBUILD_TYPE=Release -DSANITIZER= -P "$checkout/tests/consumer/RunConsumer.cmake" ||
        fail "the consumer does not build against the packages through $mode"
done
exit $status
