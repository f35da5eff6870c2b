#!/usr/bin/env bash
# Writes the seed corpus of the icon fuzzer: small PNGs of each colour type, bit depth and
# interlacing, made with ImageMagick (the real one in /usr/bin, whatever else is on PATH).
# Usage: fuzz/make_icon_corpus.sh   (rewrites fuzz/corpus/icon_fuzz/)
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert
out=corpus/icon_fuzz
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.bin

# A picture with colour and alpha that varies across it; every output drops dates and text so
# the files are the same on each run.
make() {  # make <name> <size> <format prefix> [extra options...]
  local name=$1 size=$2 format=$3
  shift 3
  "$convert" -size "$size" gradient:'#ff000080-#0000ff' \( -size "$size" radial-gradient: \) \
    -compose CopyOpacity -composite "$@" -strip -define png:exclude-chunks=date,time \
    "$format:$out/$name.png"
}

make rgba8-16x16        16x16  PNG32
make rgba8-40x48        40x48  PNG32
make rgba16-12x10       12x10  PNG64
make rgb8-20x20         20x20  PNG24 -alpha off
make palette-trns-24x24 24x24  PNG8
make palette-opaque-9x7 9x7    PNG8  -alpha off -colors 6
make palette4-15x6      15x6   PNG   -alpha off -colors 12 -define png:bit-depth=4 -define png:color-type=3
make grey8-33x9         33x9   PNG   -alpha off -colorspace Gray -define png:bit-depth=8 -define png:color-type=0
make grey1-17x5         17x5   PNG   -alpha off -colorspace Gray -monochrome
make grey-alpha-10x10   10x10  PNG   -colorspace Gray -define png:color-type=4
make grey16-6x6         6x6    PNG   -alpha off -colorspace Gray -define png:bit-depth=16 -define png:color-type=0
make interlaced-rgba-70x30 70x30 PNG32 -interlace PNG
make interlaced-palette-13x21 13x21 PNG8 -interlace PNG
make wide-200x3         200x3  PNG24 -alpha off
make tall-2x90          2x90   PNG32
make one-pixel          1x1    PNG32
# Ancillary chunks for the mutations to work on: text, gamma, chromaticities, background.
"$convert" -size 8x8 gradient:'#00ff00-#ff00ff' -strip -set comment "icon of a project" \
  -define png:exclude-chunks=date,time -define png:include-chunk=tEXt,gAMA,cHRM,bKGD \
  "PNG24:$out/ancillary-8x8.png"
# Seeds for the fuzzer's other mode, which builds a PNG around bytes that are not one: width - 1 and
# height - 1 (16 bits, little-endian, taken modulo 128), then format (low 4 bits: one of 15 colour
# type and bit depth pairs), interlacing (0x10) and tRNS (0x20), then the pixel bytes. 100 x 90 is
# larger than both fuzzed sizes, so each seed goes through the scaler.
pixels='Zarvik icon seed: 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ ~!@#$%^&*()'
for format in $(seq 0 14); do
  for flags in 0 48; do
    printf "\\x63\\x00\\x59\\x00\\x$(printf %02x $((format | flags)))%s" "$pixels" > "$out/built-$format-$flags.bin"
  done
done
ls -l "$out"
