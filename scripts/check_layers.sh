#!/usr/bin/env bash
# Fails when a layer below the windows includes the window code (app/) or a
# Qt Widgets header. The behaviour of drives, ripping, CDDB, burning and the
# core must run without a display; only app/, tageditor/, burn/ui/ and
# platform/ui/ may use widgets.
set -uo pipefail
cd "$(dirname "$0")/.."

qt_widgets_dir=$(find /usr/include -maxdepth 3 -type d -path '*qt6/QtWidgets' 2>/dev/null | head -n1)
layers=(core mmc drive rip cddb verify burn drivecmd vdrive wnaspi32 platform lame_enc)
status=0
for layer in "${layers[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r file; do
    case "$file" in
      platform/ui/*|burn/ui/*) continue ;;
    esac
    while IFS= read -r line; do
      header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$line")
      bad=""
      case "$header" in
        app/*) bad="window code" ;;
        QtWidgets/*) bad="Qt Widgets" ;;
        *)
          if [ -n "$qt_widgets_dir" ] && [[ "$header" == Q* ]] && [ -e "$qt_widgets_dir/$header" ]; then
            bad="Qt Widgets"
          fi ;;
      esac
      if [ -n "$bad" ]; then
        echo "layer check: $file includes $header ($bad)" >&2
        status=1
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file")
  done < <(find "$layer" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \))
done
[ $status -eq 0 ] && echo "layer check: no layer below the windows includes app/ or Qt Widgets"
exit $status
