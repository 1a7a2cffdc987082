#!/usr/bin/env bash
# The Debian package of this build, installed the way a technician installs it and then used: orvex-cli
# from the PATH, its manual pages and completion, the menu entries, the launcher and a tool that keep their
# settings per user and write nothing into the program folder, and, thanks to the capability, a network
# upgrade run by a normal user. Uninstalling removes every file of the package and leaves the settings.
#
#   test_package.sh BUILD_DIR
#
# As root (when the package is not installed on this machine already) it is a real apt-get install, purged
# at the end; otherwise the package is unpacked into a scratch root and the checks that need the
# maintainer scripts or root are left out, and said so.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d)
chmod 755 "$work" # man drops root's privileges, and the user nobody runs programs from here
fail() {
    echo "package: $*" >&2
    exit 1
}
wait_for() { # seconds condition...
    local tries=$(($1 * 10))
    shift
    for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
    "$@"
}

mode=scratch
if [ "$(id -u)" = 0 ]; then
    if dpkg-query -W -f='${Status}' orvex-lora 2>/dev/null | grep -q "ok installed"; then
        echo "orvex-lora is installed on this machine and is left alone: the package is unpacked into a scratch root"
    else
        mode=apt
    fi
fi
export DEBIAN_FRONTEND=noninteractive
installed=0
pids=() # what the test started, ended at its end
ns_tool=orvex-pkg-t$$
ns_mod=orvex-pkg-m$$
cleanup() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    ip netns del "$ns_tool" 2>/dev/null || true
    ip netns del "$ns_mod" 2>/dev/null || true
    [ "$installed" = 1 ] && apt-get purge -y -qq orvex-lora >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
if [ "$mode" = apt ]; then
    # One install of the package on this machine at a time.
    exec 9>/run/lock/orvex-lora-package-test.lock
    flock -w 600 9 || fail "another install test holds the lock"
fi

# The package of this build: what it holds and how.
deb=$("$src/scripts/package" --from "$build" --into "$work/deb" --gzip) || fail "scripts/package failed"
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "orvex-lora_${version}_amd64.deb" ] || fail "package file name: $deb"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6serialport6 libcap2-bin; do
    [[ $depends == *"$d"* ]] || fail "Depends lacks $d: $depends"
done
dpkg-deb -c "$deb" >"$work/contents"
awk '$2 != "root/root"' "$work/contents" | grep . && fail "files not owned by root (above)"
awk '/^d/ && $1 != "drwxr-xr-x"' "$work/contents" | grep . && fail "folders that are not 0755 (above)"
grep -E 'libReflo\.so$' "$work/contents" | awk '$1 != "-rw-r--r--"' | grep . && fail "plug-ins that are not 0644"
sed -E 's|.* \./|/|' "$work/contents" | grep -v '/$' | sort >"$work/files"
prog=/usr/lib/orvex-lora
icons=()
for icon in orvex-lora orvex-lora-a orvex-lora-b; do
    icons+=(/usr/share/icons/hicolor/scalable/apps/$icon.svg /usr/share/applications/$icon.desktop)
    for size in 16 22 24 32 48 64 128 256; do icons+=(/usr/share/icons/hicolor/${size}x$size/apps/$icon.png); done
done
for f in /usr/bin/orvex-cli /usr/bin/orvex-modsim $prog/Orvex_LoRa $prog/settings-per-user \
    $prog/LoRa-A/Orvex-LoRa-A $prog/LoRa-B/Orvex-LoRa-B $prog/LoRa-{A,B}/{libReflo.so,Language.ini,LoraReflo/README.txt} \
    /usr/share/doc/orvex-lora/{README.md,README.modsim.md,copyright,changelog.gz} \
    /usr/share/doc/orvex-lora/examples/{RN3X-A_V1.1.0.fw,RN52-A_V1.1.0.fw,RN34-B_V2.2.0.fw,RN52-B_V2.2.0.fw} \
    /usr/share/man/man1/{orvex-cli,orvex-modsim}.1.gz /usr/share/bash-completion/completions/orvex-cli "${icons[@]}"; do
    grep -qx "$f" "$work/files" || fail "the package lacks $f"
done

# Installed.
if [ "$mode" = apt ]; then
    apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.out" 2>&1 ||
        { cat "$work/apt.out"; fail "apt-get install failed"; }
    installed=1
    root=
else
    dpkg -x "$deb" "$work/root"
    root=$work/root
    echo "unpacked into a scratch root: no maintainer scripts (capability), no network upgrade as another user"
fi
export PATH="$root/usr/bin:$PATH"
# The sanitizers check the programs as in every other test; a program with a capability may not be traced.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1

# From the PATH.
[ "$(command -v orvex-cli)" = "$root/usr/bin/orvex-cli" ] || fail "orvex-cli is not the package's: $(command -v orvex-cli)"
[ "$(orvex-cli --version)" = "orvex-cli $version" ] || fail "orvex-cli --version: $(orvex-cli --version)"
orvex-cli search --help >"$work/help.txt" || fail "orvex-cli search --help failed"
grep -q '^Usage: orvex-cli' "$work/help.txt" && grep -q -- '--wait-ms' "$work/help.txt" || fail "no help: $(cat "$work/help.txt")"
orvex-modsim --help | grep -q -- '--upgrade-fault' || fail "orvex-modsim --help"

# The manual pages open; help2man made sections of the help's own headings.
for page in orvex-cli orvex-modsim; do
    MANWIDTH=100 man -l "$root/usr/share/man/man1/$page.1.gz" >"$work/$page.man" 2>&1 || fail "man -l $page: $(cat "$work/$page.man")"
    grep -q "^NAME" "$work/$page.man" && grep -q -- "--help" "$work/$page.man" || fail "$page's manual page: $(cat "$work/$page.man")"
done
grep -q "Exit status:" "$work/orvex-cli.man" && grep -q -- "--no-check-mac" "$work/orvex-cli.man" || fail "orvex-cli's manual page lacks its commands"

# The menu: valid entries that start programs of the package, with an icon of the right size each.
for entry in "$root"/usr/share/applications/orvex-lora*.desktop; do
    desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
    exec=$(sed -n 's/^Exec=//p' "$entry")
    [ -x "$root$exec" ] || fail "$entry starts $exec, which is not there"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    for size in 16 48 256; do
        file "$root/usr/share/icons/hicolor/${size}x$size/apps/$icon.png" | grep -q "PNG image data, $size x $size" ||
            fail "$icon.png at $size: $(file "$root/usr/share/icons/hicolor/${size}x$size/apps/$icon.png")"
    done
done

# Bash completion: commands, options from the help, values of the options with a fixed set.
complete_line() { # words of the command line, the last one being completed
    bash -c 'source /usr/share/bash-completion/bash_completion && source "$1" && shift &&
             COMP_WORDS=("$@") && COMP_CWORD=$(($# - 1)) && COMP_LINE="$*" && COMP_POINT=${#COMP_LINE} &&
             _orvex_cli orvex-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" &&
             echo "${COMPREPLY[*]}"' _ "$root/usr/share/bash-completion/completions/orvex-cli" "$@"
}
while IFS='|' read -r line expected; do
    read -ra words <<<"$line"
    [[ $line == *' ' ]] && words+=("")
    got=$(complete_line "${words[@]}")
    [ "$got" = "$expected" ] || fail "completing '$line' gives '$got', not '$expected'"
done <<'EOF'
orvex-cli se|send search serve
orvex-cli u|upgrade
orvex-cli --model 1 r|read
orvex-cli upgrade --no-c|--no-check-mac
orvex-cli read --parity |None Odd Even Mark Space
orvex-cli write --flow F|FC FCR
orvex-cli read --model 3 |
EOF

# The launcher and the tools, started from the program folder the package installed, as root here: the
# package's mark keeps their settings per user all the same.
export XDG_CONFIG_HOME=$work/config HOME=$work/home QT_LOGGING_RULES="orvex.plugins.debug=true"
# On an X server, as on a desktop (the X platform plug-in is what a technician gets); any local user may
# draw on it, the user nobody below too.
if command -v Xvfb >/dev/null; then
    Xvfb -displayfd 8 -nolisten tcp -ac 8>"$work/display" 2>"$work/xvfb.err" &
    pids+=($!)
    wait_for 10 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.err")"
    export DISPLAY=":$(cat "$work/display")"
    unset QT_QPA_PLATFORM
else
    export QT_QPA_PLATFORM=offscreen
fi
mkdir -p "$HOME"
cfg=$XDG_CONFIG_HOME/orvex-lora
touch "$work/stamp"
(cd "$work" && "$root$prog/Orvex_LoRa" 1) 2>"$work/launcher.err" || fail "the launcher failed: $(cat "$work/launcher.err")"
tool="^$root$prog/LoRa-A/Orvex-LoRa-A 1\$"
wait_for 10 pgrep -f "$tool" >/dev/null || fail "the launcher did not start Orvex-LoRa-A 1"
pid=$(pgrep -f "$tool")
pids+=("$pid")
wait_for 60 test -f "$cfg/LoRa-A/Language.ini" || fail "Orvex-LoRa-A did not come up: $(cat "$work/launcher.err")"
wait_for 60 grep -q "loaded $root$prog/LoRa-A/libReflo.so" "$work/launcher.err" ||
    fail "Orvex-LoRa-A did not load its plug-in: $(cat "$work/launcher.err")"
kill -TERM "$pid"
wait_for 60 bash -c "! kill -0 $pid 2>/dev/null" || fail "Orvex-LoRa-A did not stop"
grep -q '^Select=1' "$cfg/LoRa-A/Cfg.ini" || fail "Orvex-LoRa-A did not save model 1 in $cfg/LoRa-A"
for f in "$cfg/Cfg.ini" "$cfg/LoRa-A/SoftCfg.ini"; do [ -f "$f" ] || fail "$f was not written"; done
for d in "$cfg" "$cfg/LoRa-A"; do [ "$(stat -c %a "$d")" = 700 ] || fail "$d is not 0700"; done

# Orvex-LoRa-B as its menu entry starts it, from another folder: SoftCfg.ini goes with the other settings.
exec_b=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/orvex-lora-b.desktop")
(cd "$work" && exec "$root$exec_b" 4) 2>"$work/b.err" &
pid=$!
pids+=("$pid")
wait_for 60 grep -q "loaded $root$prog/LoRa-B/libReflo.so" "$work/b.err" ||
    fail "Orvex-LoRa-B did not load its plug-in: $(cat "$work/b.err")"
kill -TERM "$pid"
wait "$pid" || true
grep -q '^Select=4' "$cfg/LoRa-B/Cfg.ini" && [ -f "$cfg/LoRa-B/SoftCfg.ini" ] && [ -f "$cfg/LoRa-B/Language.ini" ] ||
    fail "Orvex-LoRa-B's settings: $(ls -la "$cfg/LoRa-B")"
[ ! -e "$work/SoftCfg.ini" ] || fail "Orvex-LoRa-B wrote SoftCfg.ini into the current directory"
[ ! -e "$HOME/.config" ] || fail "settings under \$HOME/.config although XDG_CONFIG_HOME is set"
# Nothing written under the program folder: every file there is the package's, none touched.
(cd "$root/" && find usr/lib/orvex-lora -type f | sed 's|^|/|' | sort) >"$work/present"
grep "^$prog/" "$work/files" | diff - "$work/present" || fail "files in $prog that the package did not install (above)"
find "$root$prog" -newer "$work/stamp" | grep . && fail "written under $prog since the start (above)"
unset QT_LOGGING_RULES

if [ "$mode" = apt ]; then
    # The capability on the programs that run the upgrade server, and on no other.
    for p in /usr/bin/orvex-cli $prog/LoRa-A/Orvex-LoRa-A $prog/LoRa-B/Orvex-LoRa-B; do
        getcap "$p" | grep -q 'cap_net_bind_service=ep' || fail "no capability on $p: $(getcap "$p")"
    done
    [ -z "$(getcap /usr/bin/orvex-modsim $prog/Orvex_LoRa)" ] || fail "a capability where none belongs"

    # A tool with the capability, started by a normal user: the loader runs it in secure mode (no $ORIGIN,
    # no LD_LIBRARY_PATH), and it must still come up, load its plug-in and keep that user's settings.
    mkdir -m 700 "$work/nobody" && chown nobody:nogroup "$work/nobody"
    setpriv --reuid=nobody --regid=nogroup --clear-groups env -u XDG_RUNTIME_DIR HOME="$work/nobody" \
        XDG_CONFIG_HOME="$work/nobody/config" QT_LOGGING_RULES="orvex.plugins.debug=true" \
        $prog/LoRa-B/Orvex-LoRa-B 3 2>"$work/nobody.err" &
    pid=$!
    pids+=("$pid")
    wait_for 60 grep -q "loaded $prog/LoRa-B/libReflo.so" "$work/nobody.err" ||
        fail "Orvex-LoRa-B as nobody did not load its plug-in: $(cat "$work/nobody.err")"
    kill -TERM "$pid"
    wait "$pid" || true
    grep -q '^Select=3' "$work/nobody/config/orvex-lora/LoRa-B/Cfg.ini" ||
        fail "Orvex-LoRa-B as nobody did not keep its settings: $(cat "$work/nobody.err")"

    # The serial side as a normal user: a port of the group dialout, as a USB adapter's is, refuses a user
    # outside the group, and the log names the remedy; a user in the group reads the module.
    ORVEX_PORTS_DIR=$work/ports orvex-modsim --model 1 >"$work/serial.out" 2>"$work/serial.err" &
    pids+=($!)
    wait_for 10 test -s "$work/serial.out" || fail "orvex-modsim did not start: $(cat "$work/serial.err")"
    pty=$(head -n 1 "$work/serial.out")
    chgrp dialout "$pty" && chmod 660 "$pty"
    status=0
    setpriv --reuid=nobody --regid=nogroup --clear-groups orvex-cli read --port "$pty" --model 1 --enter --log \
        >"$work/nogroup.out" 2>&1 || status=$?
    [ "$status" = 2 ] && grep -q "sudo usermod -aG dialout" "$work/nogroup.out" ||
        fail "a user outside dialout (status $status): $(cat "$work/nogroup.out")"
    setpriv --reuid=nobody --regid=nogroup --groups=dialout orvex-cli read --port "$pty" --model 1 --enter \
        >"$work/dialout.out" 2>&1 || fail "a user in dialout could not read the module: $(cat "$work/dialout.out")"

    # A network upgrade by the user nobody, in a network namespace of its own (file capabilities are not
    # honoured in a user namespace, so not in scripts/testnet); the simulated module runs as root in a
    # second one. A copy of orvex-cli without the capability cannot bind the ports: that is what the
    # capability buys.
    if ! why=$(ip netns add "$ns_tool" 2>&1); then
        echo "left out: the network upgrade as a normal user (ip netns add: $why)"
    else
        ip netns add "$ns_mod"
        ip link add "opk$$t" netns "$ns_tool" type veth peer name "opk$$m" netns "$ns_mod"
        for end in "$ns_tool opk$$t 10.9.0.1" "$ns_mod opk$$m 10.9.0.10"; do
            read -r ns link addr <<<"$end"
            ip -n "$ns" addr add "$addr/16" dev "$link"
            ip -n "$ns" link set lo up
            ip -n "$ns" link set "$link" up
        done
        ip netns exec "$ns_mod" orvex-modsim --model 1 --udp --addr 10.9.0.10 --verbose >"$work/modsim.out" 2>"$work/modsim.err" &
        pids+=($!)
        wait_for 10 test -s "$work/modsim.out" || fail "orvex-modsim did not start: $(cat "$work/modsim.err")"
        as_nobody() { ip netns exec "$ns_tool" setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
        firmware=/usr/share/doc/orvex-lora/examples/RN3X-A_V1.1.0.fw
        mkdir -m 755 "$work/nocap"
        cp /usr/bin/orvex-cli "$work/nocap/"
        status=0
        as_nobody "$work/nocap/orvex-cli" upgrade --all --file "$firmware" --reboot-ms 0 >"$work/nocap.out" 2>&1 || status=$?
        [ "$status" = 2 ] && grep -q "setcap cap_net_bind_service" "$work/nocap.out" ||
            fail "orvex-cli without the capability, as nobody (status $status): $(cat "$work/nocap.out")"
        status=0
        as_nobody orvex-cli upgrade --all --file "$firmware" --reboot-ms 0 --tick-ms 200 >"$work/upgrade.out" 2>&1 || status=$?
        [ "$status" = 0 ] && grep -q "success: version V1.0.5 -> V1.1.0" "$work/upgrade.out" ||
            fail "the upgrade as nobody (status $status): $(cat "$work/upgrade.out"; cat "$work/modsim.err")"
    fi

    # Uninstalled: every file of the package is gone, the user's settings stay.
    apt-get purge -y -qq -o DPkg::Lock::Timeout=300 orvex-lora >"$work/apt.out" 2>&1 ||
        { cat "$work/apt.out"; fail "apt-get purge failed"; }
    installed=0
    while read -r f; do [ ! -e "$f" ] || fail "$f is still there after the purge"; done <"$work/files"
    [ ! -e $prog ] || fail "$prog is still there after the purge: $(find $prog)"
    [ -f "$cfg/LoRa-A/Cfg.ini" ] || fail "the purge took the user's settings"
else
    echo "left out without a real install: the capability, the upgrade as a normal user, the purge"
fi
echo "package: $(basename "$deb") installed ($mode); orvex-cli from the PATH, manual pages, completion, menu" \
    "entries and icons; the launcher and the tools keep their settings per user and load their plug-ins"
