#!/usr/bin/env bash
# The real-kernel drive test: boots the machine's Linux kernel under qemu with
# a small initramfs (busybox, libwnaspi32.so, quillon-qemu-guest and the
# libraries they need) and checks the kernel's own CD drives through our
# manager and drive layer:
#   iso    qemu's IDE, AHCI and virtio-SCSI CD drives holding an ISO, and an
#          empty IDE drive;
#   cdemu  CDEmu (the vhba module and cdemu-daemon) with an audio disc written
#          by our image writer, a blank CD-R, an empty drive, and a disc
#          with pre-gaps, hidden audio, ISRCs, a catalogue number and CD-Text
#          (once from a cue file, once from cdrdao's format) that our image
#          creation copies.
# Both machines also run the checks as a user without access to /dev/sg*.
#
# Runs only with QUILLON_TEST_QEMU=1 (else it exits 77: skipped). CDEmu is not
# in this Debian release: its packages come from the next one (trixie),
# through a private apt configuration whose archive address is read from the
# machine's own apt sources; they are only unpacked into the guest's root,
# never installed here. Everything fetched or built is kept in
# <build>/qemu-cache, so a second run boots at once.
#
#   run_guests.sh <build dir> <quillon-qemu-guest> <application folder> [iso|cdemu ...]
#
# The guest program sits in the guest's /opt/quillon beside the application
# folder's libraries (libwnaspi32.so, and libcaskwell.so when built), as the
# program sits beside them.
#
# QUILLON_QEMU_ACCEL: kvm or tcg (default: kvm when /dev/kvm can be used).
# QUILLON_QEMU_SECONDS: time limit of one machine (default 120 without KVM,
# where qemu emulates the processor, 30 with it). On an idle machine without
# KVM each boots, checks and powers off in about 25 seconds.
set -euo pipefail

if [ "${QUILLON_TEST_QEMU:-}" != 1 ]; then
    echo "qemu drive test skipped: set QUILLON_TEST_QEMU=1 to boot the test machines"
    exit 77
fi
if [ $# -lt 3 ]; then
    echo "usage: $0 <build dir> <guest program> <application folder> [machines]" >&2
    exit 2
fi

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
guest=$2
appdir=$3
shift 3
[ -f "$appdir/libwnaspi32.so" ] || { echo "no libwnaspi32.so in $appdir" >&2; exit 2; }
machines=("$@")
[ ${#machines[@]} -gt 0 ] || machines=(iso cdemu)

cache=$build/qemu-cache
mkdir -p "$cache"
log() { echo "[qemu-test] $*"; }
die() {
    echo "[qemu-test] FAIL: $*" >&2
    exit 1
}

# --- tools and kernel -------------------------------------------------------

for tool in qemu-system-x86_64 cpio readelf strip genisoimage make; do
    command -v "$tool" >/dev/null || die "$tool is missing (./test installs it when QUILLON_TEST_QEMU=1)"
done
busybox=/bin/busybox
[ -x "$busybox" ] && ! readelf -d "$busybox" 2>/dev/null | grep -q NEEDED ||
    die "a static /bin/busybox is needed (package busybox-static)"

# The newest installed kernel whose modules and headers are both here: the
# vhba module is built against exactly the kernel the machines boot.
kver=""
for image in $(ls /boot/vmlinuz-* 2>/dev/null | sort -V -r); do
    v=${image#/boot/vmlinuz-}
    if [ -f "/lib/modules/$v/modules.dep" ] && [ -d "/lib/modules/$v/build" ]; then
        kver=$v
        break
    fi
done
[ -n "$kver" ] || die "no kernel with modules and headers (packages linux-image-amd64, linux-headers-amd64)"
kernel=/boot/vmlinuz-$kver
[ -r "$kernel" ] || die "$kernel is not readable"
moddir=/lib/modules/$kver
log "kernel $kver"

# QUILLON_QEMU_ACCEL=tcg emulates the processor even where /dev/kvm is
# there (a nested machine's KVM can hang the guest before its first line).
accel=${QUILLON_QEMU_ACCEL:-}
if [ -z "$accel" ]; then
    accel=tcg
    [ -w /dev/kvm ] && accel=kvm
fi
[ "$accel" = kvm ] || [ "$accel" = tcg ] || die "QUILLON_QEMU_ACCEL must be kvm or tcg"
if [ "$accel" = kvm ]; then limit=${QUILLON_QEMU_SECONDS:-30}; else limit=${QUILLON_QEMU_SECONDS:-120}; fi

# --- CDEmu from trixie ------------------------------------------------------

trixie_packages=(
    cdemu-daemon libmirage11 vhba-dkms
    # libmirage's sound-file plug-in needs these without declaring them.
    libsndfile1 libsamplerate0
    libflac14 libogg0 libvorbis0a libvorbisenc2 libopus0 libmpg123-0t64 libmp3lame0
    # the session bus and the client that loads images
    dbus-daemon libglib2.0-bin
    # the libraries all of them use
    libc6 libgcc-s1 libstdc++6 libatomic1 libglib2.0-0t64 libao4 libffi8 libmount1 libblkid1
    libselinux1 libpcre2-8-0 zlib1g libelf1t64 libzstd1 libbz2-1.0 liblzma5 libdbus-1-3 libexpat1
    libsystemd0 libapparmor1 libaudit1 libcap-ng0 libcap2
)

# The address of the Debian archive this machine's apt uses: the source that
# serves the machine's own release (not its security or update suites).
debian_archive() {
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || return 1
    {
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -r "$f" ] || continue
            awk -v want="$codename" '
                function flush() { if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " want " ") && uri != "") print uri; types = suites = uri = "" }
                /^[ \t]*$/ { flush(); next }
                /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
                /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
                /^URIs:/ { uri = $2 }
                END { flush() }' "$f"
        done
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -r "$f" ] || continue
            awk -v want="$codename" '$1 == "deb" {
                i = 2
                if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                if ($(i + 1) == want) print $i
            }' "$f"
        done
    } | head -n 1
}

trixie_root=$cache/trixie/root
fetch_trixie() {
    local stamp=$cache/trixie/packages.stamp
    local wanted="${trixie_packages[*]}"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -d "$trixie_root" ]; then
        return 0
    fi
    local uri
    uri=$(debian_archive) || true
    [ -n "$uri" ] || die "no Debian archive found in the machine's apt sources"
    log "fetching CDEmu from trixie through $uri"
    local apt=$cache/trixie/apt
    rm -rf "$apt" "$trixie_root" "$cache/trixie/debs"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$cache/trixie/debs"
    : >"$apt/status"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main" >"$apt/sources.list"
    local opts=(
        -o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null
        -o "Dir::State::Lists=$apt/lists" -o "Dir::State::status=$apt/status"
        -o "Dir::Cache=$apt/cache" -o Acquire::Languages=none -o APT::Architecture=amd64
        -o Debug::NoLocking=1 -o APT::Sandbox::User=root
    )
    apt-get -q "${opts[@]}" update >"$apt/update.log" 2>&1 || { cat "$apt/update.log"; die "apt-get update for trixie failed"; }
    (cd "$cache/trixie/debs" && apt-get -q "${opts[@]}" download "${trixie_packages[@]}") >"$apt/download.log" 2>&1 ||
        { cat "$apt/download.log"; die "downloading the trixie packages failed"; }
    mkdir -p "$trixie_root"
    local deb
    for deb in "$cache/trixie/debs"/*.deb; do dpkg-deb -x "$deb" "$trixie_root"; done
    echo "$wanted" >"$stamp"
}

# Sonames that ELF files under $1 need and no file under $1 provides.
missing_libraries() {
    local root=$1
    declare -A have=()
    local f n
    while IFS= read -r f; do have[$(basename "$f")]=1; done < <(find "$root" \( -type f -o -type l \) -name '*.so*')
    find "$root" -type f \( -perm -u+x -o -name '*.so*' \) -print0 |
        while IFS= read -r -d '' f; do
            readelf -d "$f" 2>/dev/null | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' |
                while IFS= read -r n; do [ -n "${have[$n]:-}" ] || echo "$n (${f#"$root"})"; done
        done | sort -u
}

vhba_module() {
    local src dir=$cache/vhba-$kver
    src=$(ls -d "$trixie_root"/usr/src/vhba-* 2>/dev/null | head -n 1)
    [ -n "$src" ] || die "the vhba source is missing from vhba-dkms"
    if [ -f "$dir/vhba.ko" ] && [ "$dir/vhba.ko" -nt "$src/vhba.c" ]; then
        return 0
    fi
    log "building vhba ($(basename "$src")) for $kver"
    rm -rf "$dir"
    cp -r "$src" "$dir"
    make -C "$dir" KERNELRELEASE="$kver" PWD="$dir" >"$dir/build.log" 2>&1 || { cat "$dir/build.log"; die "building vhba failed"; }
}

# --- discs ------------------------------------------------------------------

make_iso() {
    local iso=$cache/data.iso
    [ -f "$iso" ] && return 0
    local dir=$cache/iso-files
    rm -rf "$dir"
    mkdir -p "$dir/docs"
    seq 1 20000 >"$dir/docs/numbers.txt"
    echo "Quillon test disc" >"$dir/readme.txt"
    genisoimage -quiet -V QUILLON_TEST -o "$iso.part" "$dir" && mv "$iso.part" "$iso"
}

# Our own audio disc (disc.bin and disc.cue), remade when the program changed.
make_audio_disc() {
    local dir=$cache/disc
    if [ ! -f "$dir/disc.bin" ] || [ "$guest" -nt "$dir/disc.bin" ]; then
        rm -rf "$dir"
        mkdir -p "$dir"
        "$guest" make-disc "$dir" >/dev/null
    fi
}

# The first LBA of every track (INDEX 01), then the lead-out's, from the cue
# file and the size of the bin: what the drive's table of contents must say.
expected_toc() {
    local cue=$1 bin=$2
    local sectors=$(($(stat -c %s "$bin") / 2352))
    awk -v leadout="$sectors" '
        $1 == "INDEX" && $2 == "01" { split($3, t, ":"); printf "%d,", (t[1] * 60 + t[2]) * 75 + t[3] }
        END { print leadout }' "$cue"
}

# --- initramfs ----------------------------------------------------------------

# Module files (relative to $moddir) of the given modules and what they need,
# each after its dependencies.
module_order() {
    declare -A seen=()
    local out=()
    visit() {
        local rel=$1 dep
        [ -n "${seen[$rel]:-}" ] && return 0
        seen[$rel]=1
        for dep in $(awk -v m="$rel:" '$1 == m { $1 = ""; print }' "$moddir/modules.dep"); do visit "$dep"; done
        out+=("$rel")
    }
    local name rel
    for name in "$@"; do
        rel=$(awk -v n="/$name.ko" '{ f = substr($1, 1, length($1) - 1); if (substr(f, length(f) - length(n) + 1) == n) { print f; exit } }' "$moddir/modules.dep")
        [ -n "$rel" ] || die "kernel module $name not found in $moddir"
        visit "$rel"
    done
    printf '%s\n' "${out[@]}"
}

# Copies the system libraries (ldd) that the programs and libraries under
# $1/opt/quillon need into the root, except those the root already has (the
# CDEmu machine's root brings newer ones of its own).
copy_host_libraries() {
    local root=$1 file lib
    for file in "$root"/opt/quillon/*; do
        ldd "$file" | awk '/=> \// { print $3 } /^[ \t]*\/[^ ]*ld-linux/ { print $1 }'
    done | grep -E '^/(usr/)?lib' | sort -u | while IFS= read -r lib; do
        [ -n "$(find "$root/usr/lib" "$root/usr/lib64" -name "$(basename "$lib")" -print -quit 2>/dev/null)" ] && continue
        mkdir -p "$root/usr$(dirname "${lib#/usr}")"
        cp -L "$lib" "$root/usr${lib#/usr}"
    done
}

stage_common() {
    local root=$1
    shift
    mkdir -p "$root"/{bin,etc,modules,opt/quillon,proc,sys,dev,tmp,run,data,usr/lib,usr/lib64}
    ln -s usr/lib "$root/lib"
    ln -s usr/lib64 "$root/lib64"
    cp "$busybox" "$root/bin/busybox"
    cp "$here/guest_init.sh" "$root/init"
    chmod 755 "$root/init"
    # Without their debugging sections: a smaller initramfs boots sooner.
    strip --strip-debug -o "$root/opt/quillon/quillon-qemu-guest" "$guest"
    local lib
    for lib in libwnaspi32.so libcaskwell.so; do
        if [ -f "$appdir/$lib" ]; then strip --strip-debug -o "$root/opt/quillon/$lib" "$appdir/$lib"; fi
    done
    printf 'root:x:0:0:root:/root:/bin/sh\ntester:x:1000:1000:tester:/tmp:/bin/sh\n' >"$root/etc/passwd"
    printf 'root:x:0:\ntester:x:1000:\n' >"$root/etc/group"
    local rel
    : >"$root/modules/order"
    for rel in $(module_order "$@"); do
        cp "$moddir/$rel" "$root/modules/"
        basename "$rel" >>"$root/modules/order"
    done
}

pack() {
    local root=$1 out=$2
    (cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) >"$out"
}

# --- machines -----------------------------------------------------------------

run_machine() {
    local name=$1 initrd=$2
    shift 2
    local console=$cache/run/$name-console.log results=$cache/run/$name-results.log
    local begun status
    while :; do
        : >"$results"
        log "booting the $name machine ($accel, at most $limit s)"
        begun=$SECONDS
        status=0
        timeout --kill-after=5 "$limit" qemu-system-x86_64 -M pc -accel "$accel" -m 768 -smp 1 \
            -display none -monitor none -no-reboot \
            -serial "file:$console" -serial "file:$results" \
            -kernel "$kernel" -initrd "$initrd" \
            -cpu max -append "console=ttyS0 loglevel=4 panic=-1 rdinit=/init no_timer_check" "$@" || status=$?
        log "$name machine ended after $((SECONDS - begun)) s (qemu status $status)"
        # A KVM that cannot run the guest (nested in another virtual machine)
        # leaves it silent until the time limit: the rest runs emulated.
        if [ "$accel" = kvm ] && [ -z "${QUILLON_QEMU_ACCEL:-}" ] && [ ! -s "$console" ]; then
            log "the guest said nothing under KVM: emulating the processor from here on"
            accel=tcg
            limit=${QUILLON_QEMU_SECONDS:-120}
            continue
        fi
        break
    done
    sed 's/\r$//' "$results" | sed "s/^/  /"
    if ! grep -q "^DONE $name" "$results"; then
        echo "--- last console lines of the $name machine ---"
        tail -n 40 "$console"
        return 1
    fi
    if grep -q "^FAIL" "$results"; then return 1; fi
    grep -q "^PASS" "$results" || return 1
}

iso_machine() {
    make_iso
    local root=$cache/run/iso-root
    rm -rf "$root"
    stage_common "$root" sr_mod sg ata_piix ahci virtio_scsi virtio_pci
    copy_host_libraries "$root"
    cat >"$root/etc/quillon-vm" <<EOF
VM=iso
DRIVES=4
WITH_DISC=3
EMPTY=1
CONTROLLERS="ata_piix ahci virtio_scsi"
EOF
    pack "$root" "$cache/run/iso.cpio"
    local iso=$cache/data.iso
    run_machine iso "$cache/run/iso.cpio" \
        -drive "if=none,id=cd-ide,file=$iso,format=raw,media=cdrom,readonly=on" \
        -device ide-cd,bus=ide.0,unit=0,drive=cd-ide \
        -drive "if=none,id=cd-empty,media=cdrom" \
        -device ide-cd,bus=ide.1,unit=0,drive=cd-empty \
        -device ich9-ahci,id=ahci \
        -drive "if=none,id=cd-ahci,file=$iso,format=raw,media=cdrom,readonly=on" \
        -device ide-cd,bus=ahci.0,drive=cd-ahci \
        -device virtio-scsi-pci,id=vscsi \
        -drive "if=none,id=cd-virtio,file=$iso,format=raw,media=cdrom,readonly=on" \
        -device scsi-cd,bus=vscsi.0,drive=cd-virtio
}

cdemu_machine() {
    fetch_trixie
    vhba_module
    make_audio_disc
    local root=$cache/run/cdemu-root
    rm -rf "$root"
    stage_common "$root" sr_mod sg
    cp -a "$trixie_root"/. "$root"/
    # Not needed in the guest: documentation, character set converters, and
    # libao's output plug-ins (the daemon plays to the null driver).
    rm -rf "$root"/usr/share/{doc,man,locale,lintian,bug,info} "$root"/usr/lib/x86_64-linux-gnu/gconv \
        "$root"/usr/lib/x86_64-linux-gnu/ao/plugins-4
    strip --strip-debug -o "$root/modules/vhba.ko" "$cache/vhba-$kver/vhba.ko"
    copy_host_libraries "$root"
    echo vhba.ko >>"$root/modules/order"
    cp "$cache/disc/disc.bin" "$cache/disc/disc.cue" "$cache/disc"/described* "$root/data/"
    local missing
    missing=$(missing_libraries "$root")
    [ -z "$missing" ] || die "libraries missing from the guest's root:
$missing"
    printf '%s\n' 0123456789abcdef0123456789abcdef >"$root/etc/machine-id"
    cat >"$root/etc/quillon-bus.conf" <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=/run/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    cat >"$root/etc/quillon-vm" <<EOF
VM=cdemu
DRIVES=5
TOC=$(expected_toc "$cache/disc/disc.cue" "$cache/disc/disc.bin")
EOF
    pack "$root" "$cache/run/cdemu.cpio"
    run_machine cdemu "$cache/run/cdemu.cpio"
}

mkdir -p "$cache/run"
failed=()
for machine in "${machines[@]}"; do
    case "$machine" in
    iso) iso_machine || failed+=(iso) ;;
    cdemu) cdemu_machine || failed+=(cdemu) ;;
    *) die "unknown machine $machine" ;;
    esac
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "[qemu-test] FAILED: ${failed[*]} (logs in $cache/run)"
    exit 1
fi
echo "[qemu-test] all machines passed"
