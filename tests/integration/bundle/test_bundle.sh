#!/usr/bin/env bash
# The installed bundle: the launcher at the top starts LoRa-A/Orvex-LoRa-A with model 1, the tool comes
# up, and when told to stop it saves its settings (Select=1) beside itself.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'pkill -TERM -f "^$work/" 2>/dev/null || true; rm -rf "$work"' EXIT
# Under a umask that lets the group write, the bundle's folders still keep others out: the tools load their
# plug-ins only from such folders.
(umask 002 && cmake --install "$build" --prefix "$work/bundle" >/dev/null)
for d in . LoRa-A LoRa-B LoRa-A/LoraReflo LoRa-B/LoraReflo tools LoRa-A/libReflo.so; do
    mode=$(stat -c %a "$work/bundle/$d")
    case "$mode" in 755|644) ;; *) echo "bundle/$d has mode $mode: group or others may write to it"; exit 1 ;; esac
done
for f in Orvex_LoRa LoRa-A/Orvex-LoRa-A LoRa-B/Orvex-LoRa-B tools/orvex-modsim tools/orvex-cli; do
    [ -x "$work/bundle/$f" ] || { echo "missing from the bundle: $f"; exit 1; }
done
for f in LoRa-A/libReflo.so LoRa-B/libReflo.so LoRa-A/LoraReflo/README.txt LoRa-B/LoraReflo/README.txt; do
    [ -f "$work/bundle/$f" ] || { echo "missing from the bundle: $f"; exit 1; }
done
# Our own code is inside each program and the plug-in: no run path, no library of ours to be found (a
# program with file capabilities would ignore $ORIGIN).
for f in Orvex_LoRa LoRa-A/Orvex-LoRa-A LoRa-B/Orvex-LoRa-B LoRa-A/libReflo.so; do
    if readelf -d "$work/bundle/$f" | grep -E 'RPATH|RUNPATH|NEEDED.*(orvex|Reflo)'; then
        echo "$f needs a run path or a library of ours"; exit 1
    fi
done
for f in RN3X-A_V1.1.0.fw RN52-A_V1.1.0.fw RN34-B_V2.2.0.fw RN52-B_V2.2.0.fw; do
    [ -f "$work/bundle/tools/$f" ] || { echo "missing from the bundle: tools/$f"; exit 1; }
done
export QT_QPA_PLATFORM=offscreen
(cd "$work" && "$work/bundle/Orvex_LoRa" 1)
tool="^$work/bundle/LoRa-A/Orvex-LoRa-A 1\$"
for _ in $(seq 100); do pgrep -f "$tool" >/dev/null && break; sleep 0.1; done
pid=$(pgrep -f "$tool") || { echo "the launcher did not start Orvex-LoRa-A 1"; exit 1; }
# Up means its window was built: the language file is written at first start.
for _ in $(seq 100); do [ -f "$work/bundle/LoRa-A/Language.ini" ] && break; sleep 0.1; done
[ -f "$work/bundle/LoRa-A/Language.ini" ] || { echo "Orvex-LoRa-A did not come up"; exit 1; }
kill -TERM "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "Orvex-LoRa-A did not stop"; exit 1; fi
grep -q '^Select=1' "$work/bundle/LoRa-A/Cfg.ini" || { echo "Orvex-LoRa-A did not save model 1:"; cat "$work/bundle/LoRa-A/Cfg.ini"; exit 1; }
[ -f "$work/bundle/Cfg.ini" ] || { echo "the launcher did not write its Cfg.ini"; exit 1; }

# Settings that cannot be written at the end are said on stderr: here Cfg.ini and SoftCfg.ini are
# folders, so neither file can replace them.
b="$work/bundle/LoRa-B"
mkdir -p "$b/Cfg.ini" "$b/SoftCfg.ini"
(cd "$b" && QT_LOGGING_RULES="orvex.plugins.debug=true" exec ./Orvex-LoRa-B 4) 2>"$work/stderr.txt" &
pid=$!
for _ in $(seq 100); do [ -f "$b/Language.ini" ] && break; sleep 0.1; done
[ -f "$b/Language.ini" ] || { echo "Orvex-LoRa-B did not come up"; exit 1; }
# The plug-ins are loaded when the window is first shown.
for _ in $(seq 100); do grep -q "loaded $b/libReflo.so" "$work/stderr.txt" && break; sleep 0.1; done
kill -TERM "$pid"
wait "$pid" || true
grep -q "loaded $b/libReflo.so" "$work/stderr.txt" || { echo "Orvex-LoRa-B did not load its plug-in:"; cat "$work/stderr.txt"; exit 1; }
grep -q 'settings not saved: .*Cfg.ini' "$work/stderr.txt" || { echo "no word of the unwritten Cfg.ini:"; cat "$work/stderr.txt"; exit 1; }
grep -q 'settings not saved: .*SoftCfg.ini' "$work/stderr.txt" || { echo "no word of the unwritten SoftCfg.ini:"; cat "$work/stderr.txt"; exit 1; }
echo "bundle: launcher started Orvex-LoRa-A with model 1; it came up and saved its settings; unwritable settings are reported; the tools load libReflo.so from their folders"
