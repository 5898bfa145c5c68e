#!/bin/sh
# Makes the Debian package of a build and checks that it holds the libraries, the headers, the
# package files, the tool, the manual page and the completion, and that it depends on the
# platform's libraries, iniparser and libext2fs, and suggests the image tools. Usage: deb.sh CPACK BUILD_DIR OUTPUT_DIR
set -u
cpack=$1 build=$2 out=$3
rm -rf "$out" && mkdir -p "$out" || exit 1
(cd "$build" && "$cpack" -G DEB -B "$out") >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/*.deb) || exit 1

status=0
files=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for file in /bin/fenkconfig /libfenkconfigstore.so.1 /libfenkhostplatform.so.1 \
            /include/fenkconfigstore/FeatureConfigStore.h \
            /include/fenkconfigstore/hostplatform/HostPlatform.h \
            /cmake/fenkconfigstore/fenkconfigstoreConfig.cmake /pkgconfig/fenkconfigstore.pc \
            /man1/fenkconfig.1 /bash-completion/completions/fenkconfig; do
    printf '%s\n' "$files" | grep -q "$file\$" || { echo "$deb lacks $file"; status=1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for package in android-libutils android-liblog android-libbase libiniparser1; do
    case ", $depends" in
        *", $package "* | *", $package,"*) ;;
        *) echo "$deb does not depend on $package: $depends"; status=1 ;;
    esac
done
suggests=$(dpkg-deb -f "$deb" Suggests)
for package in erofs-utils bubblewrap libext2fs2; do
    case ", $depends, $suggests," in
        *", $package "* | *", $package,"*) ;;
        *) echo "$deb neither depends on nor suggests $package: $depends; $suggests"; status=1 ;;
    esac
done
exit $status
