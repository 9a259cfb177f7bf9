#!/bin/busybox sh
# /init of the test machines: mounts the kernel's file systems, loads the
# drivers, prepares the drives (for CDEmu: a private D-Bus session bus, the
# daemon, an audio disc and a blank CD-R), runs the checks of
# quillon-qemu-guest and powers the machine off. Kernel messages go to the
# first serial port, the check lines to the second, which the host reads.
/bin/busybox mkdir -p /proc /sys /dev /tmp /run /usr/sbin /sbin
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin:/usr/sbin:/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
chmod 1777 /tmp

out=/dev/ttyS1
say() { echo "$*" >"$out"; }
# Progress on the console, with the seconds since boot.
mark() { echo "[init $(cut -d ' ' -f 1 /proc/uptime)] $*"; }
finish() {
    mark "done"
    say "DONE $VM"
    sync
    poweroff -f
    echo o >/proc/sysrq-trigger
    sleep 5
}
fail() {
    say "FAIL $1: $2"
    finish
}

# VM (iso or cdemu), DRIVES and, for CDEmu, TOC, written by the host.
. /etc/quillon-vm
mark "starting the $VM machine"

for m in $(cat /modules/order); do
    insmod "/modules/$m" || say "FAIL insmod: $m"
done

# Waits up to 20 seconds for $1 SCSI generic devices.
wait_sg() {
    i=0
    while [ "$(ls /sys/class/scsi_generic 2>/dev/null | wc -l)" -lt "$1" ]; do
        i=$((i + 1))
        [ $i -gt 100 ] && return 1
        sleep 0.2
    done
    return 0
}

mark "drivers loaded"
guest=/opt/quillon/quillon-qemu-guest
# Runs the checks; a program that stops early (a crash) is a failure too.
check() {
    "$guest" "$@" >"$out" 2>&1
    status=$?
    [ $status -le 1 ] || say "FAIL quillon-qemu-guest $1: exit status $status"
}
# The same as an ordinary user (tester, uid 1000), who may not open /dev/sg*.
check_as_user() {
    su -s /bin/sh -c "$guest $*" tester >"$out" 2>&1
    status=$?
    [ $status -le 1 ] || say "FAIL quillon-qemu-guest $1 as tester: exit status $status"
}

case "$VM" in
iso)
    wait_sg "$DRIVES" || fail "drives" "only $(ls /sys/class/scsi_generic | wc -l) of $DRIVES appeared"
    # Which controllers the drives hang on: every kind must be there.
    for sg in /sys/class/scsi_generic/*; do
        address=$(basename "$(readlink "$sg/device")")
        cat "/sys/class/scsi_host/host${address%%:*}/proc_name"
    done | sort -u >/tmp/controllers
    for want in $CONTROLLERS; do
        if grep -qx "$want" /tmp/controllers; then
            say "PASS controller $want: a CD drive is attached"
        else
            say "FAIL controller $want: no CD drive on it ($(tr '\n' ' ' </tmp/controllers))"
        fi
    done
    mark "checks"
    check iso-drives "$WITH_DISC" "$EMPTY"
    check_as_user no-access "$DRIVES"
    ;;
cdemu)
    export DBUS_SESSION_BUS_ADDRESS=unix:path=/run/bus
    dbus-daemon --config-file=/etc/quillon-bus.conf --nofork --nopidfile &
    i=0
    while [ ! -S /run/bus ]; do
        i=$((i + 1)); [ $i -gt 50 ] && fail "dbus" "the session bus did not start"
        sleep 0.2
    done
    mark "session bus up"
    cdemu-daemon --bus=session --ctl-device=/dev/vhba_ctl --num-devices="$DRIVES" \
        --audio-driver=null --logfile=/run/cdemu.log &
    call() {
        method=$1
        shift
        gdbus call --session --dest net.sf.cdemu.CDEmuDaemon --object-path /Daemon \
            --method "net.sf.cdemu.CDEmuDaemon.$method" "$@"
    }
    i=0
    until call GetNumberOfDevices >/dev/null 2>&1; do
        i=$((i + 1)); [ $i -gt 100 ] && fail "cdemu-daemon" "not on the bus: $(cat /run/cdemu.log)"
        sleep 0.2
    done
    mark "cdemu-daemon on the bus"
    wait_sg "$DRIVES" || fail "drives" "only $(ls /sys/class/scsi_generic | wc -l) of $DRIVES appeared"
    mark "drives there"
    if r=$(call DeviceLoad 0 "['/data/disc.cue']" "{}" 2>&1); then
        say "PASS cdemu load: /data/disc.cue in device 0"
    else
        say "FAIL cdemu load: $r"
    fi
    if r=$(call DeviceCreateBlank 1 /run/blank.toc \
        "{'writer-id': <'WRITER-TOC'>, 'medium-type': <'cdr74'>}" 2>&1); then
        say "PASS cdemu blank: a blank CD-R in device 1"
    else
        say "FAIL cdemu blank: $r"
    fi
    # The disc with pre-gaps, hidden audio, ISRCs, a catalogue number and
    # CD-Text, for the image creation: from a cue file and from cdrdao's
    # format (which CDEmu also reads flags and INDEX 02 from).
    for image in 3:/data/described.cue 4:/data/described.toc; do
        if r=$(call DeviceLoad "${image%%:*}" "['${image#*:}']" "{}" 2>&1); then
            say "PASS cdemu load: ${image#*:} in device ${image%%:*}"
        else
            say "FAIL cdemu load: ${image#*:}: $r"
        fi
    done
    mark "checks"
    check cdemu 0 1 2 "$DRIVES" /data/disc.bin "$TOC"
    mkdir -p /tmp/image /tmp/image-toc
    check image 3 /data/described.cue /data/described.bin /tmp/image
    check image 4 /data/described-toc.cue /data/described.bin /tmp/image-toc
    check_as_user no-access "$DRIVES"
    # Our image burnt to the blank CD-R by the burner and read back.
    mark "burn"
    check burn 1 /data/disc.cue /data/disc.bin "$TOC"
    echo "--- cdemu-daemon log ---"
    cat /run/cdemu.log
    ;;
*)
    fail "vm" "unknown machine '$VM'"
    ;;
esac
finish
