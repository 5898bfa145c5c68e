#!/bin/sh
# Makes the device trees and partition images that the generated cases run on, in OUT:
#   links/      links in and out of the tree, and a loop (outside/ is beside it)
#   fallback/   product, system_ext and odm inside system/ and vendor/; own/ with their own
#   hostile/    what is not a configuration file where one is expected; props-*/ the same
#               where a property file is
#   fanout/     property files that import each other ten times over eight levels
#   amplified/  one large property file imported over and over
#   cube/       more variants than a run loads; sides/ two trees that make as many joined
#   many/       10,000 SKU files
#   names/      SKU files with unusual names, and a region file that cannot be read
#   controls/   terminal controls in values, a feature name and a SKU
#   imgdev/     a device tree, and images/ with each of its partitions as raw ext4, sparse ext4
#               and EROFS, and damaged images; the same partitions in packages: super images
#               (slot b's vendor with a faster camera), a target-files zip, zips of images
# Usage: make_trees.sh OUT MAKE_SUPER (fenk_make_super)
set -eu
out=$1
make_super=$2
rm -rf "$out"
mkdir -p "$out"
cd "$out"

file() {  # file PATH CONTENT
  mkdir -p "$(dirname "$1")"
  printf '%b' "$2" >"$1"
}

# Links, chosen by the SKU.
file links/vendor/etc/real.ini '[camera]\nmax_fps = 60\n'
ln -s /vendor/etc/real.ini links/vendor/etc/fenk_config_absolute.ini
ln -s ../etc/real.ini links/vendor/etc/fenk_config_relative.ini
ln -s ../../../outside/leak.ini links/vendor/etc/fenk_config_leaves.ini
ln -s ../../../outside/fifo links/vendor/etc/fenk_config_fifo.ini
ln -s /etc/hostname links/vendor/etc/fenk_config_host.ini
ln -s loop.ini links/vendor/etc/fenk_config_loop.ini
ln -s fenk_config_loop.ini links/vendor/etc/loop.ini
file outside/leak.ini '[leaked]\nsecret = 1\n'
mkfifo outside/fifo

# The xgm file in each partition that builds may leave inside another.
for p in product system_ext odm; do
  case $p in
    odm) host=vendor ;;
    *) host=system ;;
  esac
  file "fallback/$host/$p/xgm/feature_config/fenk_config.ini" "[in_${host}_$p]\n"
  file "own/$host/$p/xgm/feature_config/fenk_config.ini" "[in_${host}_$p]\n"
  file "own/$p/xgm/feature_config/fenk_config.ini" "[in_$p]\n"
done

# Hostile files, chosen by the SKU; the overlay is sound, so something can still be answered.
file hostile/oem/etc/fenk_config.ini '[audio]\nlevel = 2\n'
etc=hostile/vendor/etc
mkdir -p "$etc/fenk_config_directory.ini"
mkfifo "$etc/fenk_config_fifo.ini"
ln -s nothing.ini "$etc/fenk_config_dangling.ini"
file "$etc/fenk_config_unreadable.ini" '[secret]\n'
chmod 000 "$etc/fenk_config_unreadable.ini"
truncate -s 100M "$etc/fenk_config_big.ini"
# Only root makes device nodes; the case that needs one is skipped without it.
mknod "$etc/fenk_config_device.ini" c 1 5 2>/dev/null || true

# The same where the tree's own property file is expected, one tree each.
for kind in directory fifo dangling leaves unreadable big device; do
  mkdir -p "props-$kind/vendor"
done
mkdir props-directory/vendor/build.prop
mkfifo props-fifo/vendor/build.prop
ln -s nothing.prop props-dangling/vendor/build.prop
ln -s ../../outside/leak.ini props-leaves/vendor/build.prop
file props-unreadable/vendor/build.prop 'ro.secret=1\n'
chmod 000 props-unreadable/vendor/build.prop
truncate -s 100M props-big/vendor/build.prop
mknod props-device/vendor/build.prop c 1 5 2>/dev/null || true

# Ten imports in each property file over eight levels: about 10^8 imports of 80 files.
for level in 0 1 2 3 4 5 6 7; do
  imports=$(for i in 0 1 2 3 4 5 6 7 8 9; do echo "import /etc/l$((level + 1))_$i.prop"; done)
  [ "$level" = 0 ] && file fanout/system/build.prop "$imports\n"
  for i in 0 1 2 3 4 5 6 7 8 9; do file "fanout/etc/l${level}_$i.prop" "$imports\n"; done
done

# A 12 MiB file of overrides imported 255 times, within the files a run takes in: about
# 3 GB of lines, ended by the bytes a run takes in.
mkdir -p amplified/system
awk 'BEGIN { for (i = 0; i < 12500; i++) printf "ro.a=%01000d\n", i % 2 }' >amplified/system/big.prop
awk 'BEGIN { for (i = 0; i < 255; i++) print "import /system/big.prop" }' >amplified/system/build.prop

# 200 SKU files, 200 OEM folders and 200 region files: 8,080,200 variants, past the limit.
# sides/a has 400 SKUs and sides/b 300 regions: each side loads few, the two joined 120,701.
mkdir -p cube/vendor/etc sides/a/vendor/etc $(seq -f cube/oem/o%g/etc 0 199) \
  $(seq -f cube/regions/r%g/feature_config 0 199) $(seq -f sides/b/product/regions/r%g/feature_config 0 299)
awk 'BEGIN {
  for (i = 0; i < 200; i++) {
    f = sprintf("cube/vendor/etc/fenk_config_s%d.ini", i); printf "" > f; close(f)
    f = sprintf("cube/oem/o%d/etc/fenk_config.ini", i); printf "" > f; close(f)
    f = sprintf("cube/regions/r%d/feature_config/fenk_config.ini", i); printf "" > f; close(f)
  }
  for (i = 0; i < 400; i++) { f = sprintf("sides/a/vendor/etc/fenk_config_s%d.ini", i); printf "" > f; close(f) }
  for (i = 0; i < 300; i++) { f = sprintf("sides/b/product/regions/r%d/feature_config/fenk_config.ini", i); printf "" > f; close(f) }
}'
file cube.props 'ro.fenk.oem.all.in.one.support=yes\nro.fenk.xgm.activate=1\nro.xgm.config.regiondir=/regions/\n'
# An OEM name over two lines, as getprop prints a value that holds a line break.
file oem-two-lines.props '[ro.fenk.oem.all.in.one.support]: [yes]\n[ro.boot.oem_name]: [ac\nme]\n'

# Names a SKU can have: the empty SKU's own file, a blank, a comma and a quote, a SKU that
# ends in ".ini"; a name with a line break is none, since no property value holds one.
etc=names/vendor/etc
file "$etc/fenk_config.ini" '[sku]\nnote = default\n'
file "$etc/fenk_config_.ini" '[sku]\nnote = empty\n'
file "$etc/fenk_config_a b.ini" '[sku]\nnote = a\rb\n'
file "$etc/fenk_config_x,\"y.ini" '[sku]\nnote = "x,y"\n'
file "$etc/fenk_config_.ini.ini" '[sku]\n'
file "$(printf '%s/fenk_config_c\rr.ini' "$etc")" '[sku]\n'
file "$(printf '%s/fenk_config_n\nl.ini' "$etc")" '[sku]\n'
file names/regions/r1/feature_config/fenk_config.ini '[region]\n'
file names/regions/r2/feature_config/fenk_config.ini '[region]\n'
chmod 000 names/regions/r2/feature_config/fenk_config.ini

# Terminal controls in values, a feature name and a SKU: CSI as ESC [, as U+009B and as the
# 8-bit byte 0x9b; a right-to-left override; and a zygote feature, so props shows them too.
file controls/vendor/etc/fenk_config.ini '[term]\nis_support_zygote = 1\nbold = \0033[1mbold\nc1 = \0302\023331m\nbyte = \02332J\nbidi = \0342\0200\0256exe.txt\n[rtl\0342\0200\0256cba]\nx = 1\n'
file "$(printf '%s/fenk_config_sku\342\200\256.ini' controls/vendor/etc)" '[term]\nbold = sku\n'

mkdir -p many/vendor/etc
awk 'BEGIN { for (i = 0; i < 10000; i++) {
  f = sprintf("many/vendor/etc/fenk_config_%d.ini", i); print "[sku_" i "]" > f; close(f) } }'

# A device whose files link within and across partitions, and whose /product is in system.
file imgdev/vendor/etc/sku/pro.ini '[camera]\nmax_fps = 30\nmode = hdr10\n[wifi]\nchannels = 1-233\n'
ln -s sku/pro.ini imgdev/vendor/etc/fenk_config_pro.ini
file imgdev/vendor/etc/fenk_config_lite.ini '[camera]\nmax_fps = 24\n'
file imgdev/vendor/etc/oem_overlay.ini '[camera]\nmax_fps = 60\n'
mkdir -p imgdev/oem/etc
ln -s /vendor/etc/oem_overlay.ini imgdev/oem/etc/fenk_config.ini
file imgdev/system/product/etc/xgm/eu/feature_config/fenk_config.ini '[wifi]\nfenk-support = 0\n'
file imgdev.props 'ro.boot.vendor.fenk.feature_sku=pro\nro.fenk.xgm.activate=true\nro.product.country.region=eu\nro.xgm.config.regiondir=/product/etc/xgm/\n'

mkdir images
for p in vendor oem system; do
  truncate -s 2M "images/$p.ext4"
  mke2fs -q -F -t ext4 -b 1024 -O ^has_journal -d "imgdev/$p" "images/$p.ext4"
  img2simg "images/$p.ext4" "images/$p.simg"
  mkfs.erofs --quiet "images/$p.erofs" "imgdev/$p"
done
# Hostile images, each small on disk whatever it declares.
le32() {  # le32 N: N as four little-endian bytes
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}
# A 100 GB configuration file and property file in a 4 MB ext4 image: holes, nothing stored.
mkdir -p huge/etc
printf '[huge]\n' >huge/etc/fenk_config_huge.ini
truncate -s 100G huge/etc/fenk_config_huge.ini huge/build.prop
truncate -s 4M images/huge.ext4
mke2fs -q -F -t ext4 -b 4096 -O ^has_journal -d huge images/huge.ext4
# The vendor image as one raw chunk, then a FILL chunk declaring 4 GiB more of 0xdeadbeef.
fill_bomb() {  # fill_bomb RAW OUT
  blocks=$(($(wc -c <"$1") / 4096))
  fill=1048576
  { printf '\072\377\046\355'; printf '\001\000\000\000\034\000\014\000'; le32 4096
    le32 $((blocks + fill)); le32 2; le32 0
    printf '\301\312\000\000'; le32 "$blocks"; le32 $((12 + blocks * 4096)); cat "$1"
    printf '\302\312\000\000'; le32 "$fill"; le32 16; printf '\357\276\255\336'; } >"$2"
}
truncate -s 4M images/vendor4k.ext4
mke2fs -q -F -t ext4 -b 4096 -O ^has_journal -d imgdev/vendor images/vendor4k.ext4
fill_bomb images/vendor4k.ext4 images/fill-bomb.simg
# The vendor image as one raw chunk, then a CRC32 chunk that its bytes do not have.
blocks=$(($(wc -c <images/vendor4k.ext4) / 4096))
{ printf '\072\377\046\355'; printf '\001\000\000\000\034\000\014\000'; le32 4096
  le32 "$blocks"; le32 2; le32 0
  printf '\301\312\000\000'; le32 "$blocks"; le32 $((12 + blocks * 4096)); cat images/vendor4k.ext4
  printf '\304\312\000\000'; le32 0; le32 16; le32 12345; } >images/badcrc.simg
mkfs.erofs --quiet images/vendor4k.erofs imgdev/vendor
fill_bomb images/vendor4k.erofs images/fill-bomb-erofs.simg
# 2100 names of one 1 MiB file: 2.1 GB, were it taken out whole.
mkdir -p links/etc
head -c 1048576 /dev/zero >links/etc/one
i=0
while [ $i -lt 2100 ]; do ln links/etc/one links/etc/link$i; i=$((i + 1)); done
mkfs.erofs --quiet images/hardlinks.erofs links
# A compressed file whose inode declares 3 GiB: its size is at byte 8 of the inode, which no
# superblock checksum covers.
mkdir -p compressed/etc
head -c 65536 /dev/zero >compressed/etc/fenk_config.ini
mkfs.erofs --quiet -zlz4 -Enosbcrc images/compressed.erofs compressed
nid=$(dump.erofs --path=/etc/fenk_config.ini images/compressed.erofs | sed -n 's/^NID: *\([0-9]*\).*/\1/p')
meta=$(od -A n -t u4 -j 1064 -N 4 images/compressed.erofs | tr -d ' ')
printf '\000\000\000\300' | dd of=images/compressed.erofs bs=1 seek=$((meta * 4096 + nid * 32 + 8)) conv=notrunc 2>/dev/null
# A name that climbs out of the folder it is taken out into, to /tmp/fenk-planted-by-image.
escape=../../../../../../../../../../../../tmp/fenk-planted-by-image
placeholder=$(printf '%s' "$escape" | tr -c '' 'E')
mkdir -p climbing/etc
printf '[planted]\n' >"climbing/etc/$placeholder"
# No superblock checksum, so that the changed name is read.
mkfs.erofs --quiet -Enosbcrc images/climbing.erofs climbing
perl -0777 -pi -e "s|\Q$placeholder\E|$escape|g" images/climbing.erofs
# EROFS whose superblock fails its checksum.
cp images/vendor.erofs images/badsum.erofs
printf 'X' | dd of=images/badsum.erofs bs=1 seek=$((1024 + 64)) conv=notrunc 2>/dev/null
# A FIFO, a socket and a device node where the base file is expected, in an EROFS image: named
# and missing, as in a tree, whoever runs the tool. Only root makes the node.
mkdir -p special/etc
mkfifo special/etc/fenk_config_fifo.ini
perl -MSocket -e 'socket(S, PF_UNIX, SOCK_STREAM, 0) && bind(S, pack_sockaddr_un($ARGV[0])) or die "$!\n"' \
  special/etc/fenk_config_socket.ini
mknod special/etc/fenk_config_device.ini c 1 5 2>/dev/null || true
mkfs.erofs --quiet images/special.erofs special
# ext4 whose root inode is a regular file.
cp images/vendor.ext4 images/rootfile.ext4
debugfs -w -R 'sif <2> mode 0100644' images/rootfile.ext4 2>/dev/null
# An ext4 image whose lite SKU file has its one extent (block[5], past the extent header) outside
# the image: found only by the child of a variant that reads it.
cp images/vendor.ext4 images/outside.ext4
debugfs -w -R 'sif /etc/fenk_config_lite.ini block[5] 0x7fffffff' images/outside.ext4 2>/dev/null
head -c 3000 images/vendor.ext4 >images/truncated.ext4
head -c 5000 images/vendor.simg >images/truncated.simg
head -c 2048 images/vendor.erofs >images/truncated.erofs
printf 'not an image\n' >images/text.img
# An ext4 image that opens but whose etc directory is zeroed: found only when a lookup reaches it.
cp images/vendor.ext4 images/hollow.ext4
block=$(debugfs -R 'blocks /etc' images/vendor.ext4 2>/dev/null | tr -d ' \n')
dd if=/dev/zero of=images/hollow.ext4 bs=1024 seek="$block" count=1 conv=notrunc 2>/dev/null

# Packages of imgdev's partitions. Slot b's vendor differs in the overlay's camera.
mkdir -p slotb
cp -R imgdev/vendor slotb/vendor
file slotb/vendor/etc/oem_overlay.ini '[camera]\nmax_fps = 90\n'
truncate -s 2M images/vendor_b.ext4
mke2fs -q -F -t ext4 -b 1024 -O ^has_journal -d slotb/vendor images/vendor_b.ext4
"$make_super" images/super.img vendor_a=images/vendor.ext4 oem_a=images/oem.ext4 system_a=images/system.ext4 \
  vendor_b=images/vendor_b.ext4 oem_b=images/oem.ext4 system_b=images/system.ext4
img2simg images/super.img images/super.simg
# The metadata alone, as a build's super_empty.img: partitions without extents.
"$make_super" images/super_empty.img vendor_a=/dev/null oem_a=/dev/null system_a=/dev/null
"$make_super" images/super-erofs.img vendor=images/vendor.erofs oem=images/oem.erofs system=images/system.erofs
"$make_super" images/super-a.img vendor_a=images/vendor.ext4 oem_a=images/oem.ext4 system_a=images/system.ext4
# Both copies of the geometry changed after their checksum was taken.
cp images/super.img images/badsum-super.img
printf 'X' | dd of=images/badsum-super.img bs=1 seek=$((4096 + 44)) conv=notrunc 2>/dev/null
printf 'X' | dd of=images/badsum-super.img bs=1 seek=$((8192 + 44)) conv=notrunc 2>/dev/null
# Only the first copy changed: the backup stands in for it.
cp images/super.img images/backup-super.img
printf 'X' | dd of=images/backup-super.img bs=1 seek=$((4096 + 44)) conv=notrunc 2>/dev/null
python3 - <<'PY'
import os, zipfile

def add_tree(z, root, prefix):
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            inside = prefix + os.path.relpath(path, root)
            if os.path.islink(path):
                # A link as target-files packages keep one: its Unix mode, its target as data.
                info = zipfile.ZipInfo(inside)
                info.external_attr = 0o120777 << 16
                z.writestr(info, os.readlink(path))
            elif os.path.isdir(path):
                z.writestr(inside + '/', '')
            else:
                z.write(path, inside)

with zipfile.ZipFile('images/target_files.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for p in ('vendor', 'oem', 'system'):
        add_tree(z, 'imgdev/' + p, p.upper() + '/')
    z.writestr('META/misc_info.txt', 'use_dynamic_partitions=true\n')
    for p in ('vendor', 'oem', 'system'):
        z.write('images/%s.ext4' % p, 'IMAGES/%s.img' % p)
# The empty partitions of super_empty.img first: each yields to the image that can be read.
with zipfile.ZipFile('images/images.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.write('images/super_empty.img', 'IMAGES/super_empty.img')
    for p in ('vendor', 'oem', 'system'):
        z.write('images/%s.ext4' % p, 'IMAGES/%s.img' % p)
# A factory package: a folder holding a stored zip of sparse images.
with zipfile.ZipFile('images/image-dev.zip', 'w', zipfile.ZIP_STORED) as z:
    for p in ('vendor', 'oem', 'system'):
        z.write('images/%s.simg' % p, '%s.img' % p)
with zipfile.ZipFile('images/factory.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('dev-1/flash-all.sh', '#!/bin/sh\n')
    z.write('images/image-dev.zip', 'dev-1/image-dev-1.zip', zipfile.ZIP_STORED)
with zipfile.ZipFile('images/super.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.write('images/super-a.img', 'IMAGES/super.img')
with zipfile.ZipFile('images/climbing.zip', 'w') as z:
    z.writestr('VENDOR/../../etc/fenk_config.ini', '[planted]\n')
PY
