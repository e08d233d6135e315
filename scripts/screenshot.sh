#!/usr/bin/env bash
# Pictures of a program as the demo login sees it, for people to look at: starts the personnel
# program (or the gifted-pupils program) on a screen in memory (Xvfb), logs in as demo
# (password demo) through the login dialog, and saves the whole screen once per list page as
# PNG files.
#   scripts/screenshot.sh [stavrel|pelmira] [1280x1024|1024x768] [folder]
# (defaults: stavrel, a screen of 1280x1024, .local/screenshots of the checkout)
# Needs the set-up of scripts/run.sh; installs xdotool and ImageMagick's import when they are
# missing.
source "$(dirname "$0")/lib.sh"
load_env
[ -n "${STAVREL_PGPORT:-}" ] || die "nothing set up yet: run scripts/run.sh first"
name=stavrel
screen=1280x1024
while [ $# -gt 0 ]; do
  case "$1" in
    stavrel | pelmira) name="$1"; shift ;;
    1280x1024 | 1024x768) screen="$1"; shift ;;
    [0-9]*x[0-9]*) die "screen sizes: 1280x1024 or 1024x768" ;;
    *) break ;;
  esac
done
# What each program needs: its settings file, the section and keys that open it as on a user's
# first day (a key without "=" is taken out: the program's own default, the current academic
# year, applies), its main window's caption and its pages in the order Ctrl+Tab visits them
# from the one it opens on.
if [ "$name" = pelmira ]; then
  settings=pelmira.wf section=main chosen=("yaf")
  caption="База данных ОУ <Велисса>"
  pages=(4-user-institutions 1-record-institutions 2-winners 3-events)
  # Its lists keep Ctrl+Tab to themselves: each page is shown by a click on its tab (its
  # position among the tabs, in the order of the pages), where the window says the tab is.
  tabs=(3 0 1 2)
else
  settings=stavrel.wf section=positions chosen=("fmain_pctbls_itemindex=0" "fmain_edtfwrya_text")
  caption="База данных ОУ <Сорвель>"
  pages=(1-institutions 2-workers 3-courses 4-attestations 5-awards)
  tabs=()
fi
program="$ROOT/build/bin/$name"
[ -x "$program" ] || die "$program is missing: run scripts/run.sh first"
out="${1:-$ROOT/.local/screenshots}"
mkdir -p "$out"

missing=()
for p in xdotool imagemagick; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
pg_start
# The screen is read with ImageMagick's import (Debian's, ahead of any other on PATH), not with
# xwd -root: with no window manager, xwd gives a Qt window that overlaps another (an editor over
# the main window) as a black rectangle, although the screen holds it painted.
import=/usr/bin/import
[ -x "$import" ] || import=import

app=""
trap stop_program_and_screen EXIT
start_xvfb "$screen"
export DISPLAY="$XVFB_DISPLAY"

# A copy of the demo's program folder, opening on the first page with the years a first start
# shows; the demo's own settings stay as they are.
home=$(mktemp -d)
told=$(mktemp)
trap 'stop_program_and_screen; rm -rf "$home" "$told"' EXIT
mkdir -p "$STAVREL_HOME"
cp -a "$STAVREL_HOME/." "$home/"
python3 - "$home/$settings" "$section" "${chosen[@]}" <<'PY'
import sys
path, wanted, chosen = sys.argv[1], sys.argv[2].lower(), sys.argv[3:]
try:
    lines = open(path, encoding="utf-8").read().splitlines()
except FileNotFoundError:
    lines = []
names = [c.split("=")[0].lower() for c in chosen]
given = [c for c in chosen if "=" in c]
out, section, done = [], "", False
for line in lines:
    if line.strip().startswith("["):
        section = line.strip()[1:-1].lower()
        out.append(line)
        if section == wanted:
            out += given
            done = True
        continue
    if section == wanted and line.split("=", 1)[0].strip().lower() in names:
        continue
    out.append(line)
if not done:
    out += ["[" + wanted + "]"] + given
open(path, "w", encoding="utf-8").write("\n".join(out) + "\n")
PY
keep_for_programs
export ODBCINI ODBCSYSINI
# The window tells where its tabs are ("tabs: x,y ..." in its own coordinates, again whenever
# they move): the tab bar lies below the filter controls, whose height depends on the screen.
STAVREL_HOME="$home" STAVREL_TELL_TABS=1 "$program" >"$told" 2>/dev/null &
app=$!

# A window by the start of its caption, waiting up to the seconds given. xdotool's own search
# reads WM_NAME, which Qt fills with the caption's UTF-8 bytes labelled as Latin-1, so a Russian
# caption is never found there: the caption read here is the one the desktop shows.
find_window() {
  local end=$((SECONDS + $2)) w
  while [ "$SECONDS" -lt "$end" ]; do
    for w in $(xdotool search --name '' 2>/dev/null); do
      case "$(xdotool getwindowname "$w" 2>/dev/null)" in "$1"*) echo "$w"; return 0 ;; esac
    done
    sleep 0.5
  done
  return 1
}

# The login dialog: the login, then the password, then Enter.
login=$(find_window "Регистрация пользователя" 30) || die "the login dialog did not appear"
xdotool windowfocus --sync "$login"
sleep 0.5
xdotool key --clearmodifiers ctrl+a && xdotool type --delay 30 demo
xdotool key Tab ctrl+a && xdotool type --delay 30 demo
xdotool key Return

main=$(find_window "$caption" 60) || die "the main window did not appear"
# The window keeps the size it opens with, as on a first start.
xdotool windowmove "$main" 0 0 windowfocus --sync "$main"
sleep 2

# x and y: the centre of the tab at that position, as the window told it last.
tab_centre() {
  local line centres
  line=$(grep '^tabs:' "$told" | tail -n 1)
  read -r -a centres <<<"${line#tabs:}"
  [ -n "${centres[$1]:-}" ] || die "the window did not tell where its tab $1 is"
  x=${centres[$1]%,*} y=${centres[$1]#*,}
}

# The pages in their order from the one the window opens on: Ctrl+Tab goes to the next page,
# or a click on its tab.
for i in "${!pages[@]}"; do
  if [ ${#tabs[@]} -gt 0 ]; then
    tab_centre "${tabs[$i]}"
    xdotool mousemove --window "$main" "$x" "$y" click 1
    sleep 1
  fi
  "$import" -silent -window root "$out/${pages[$i]}.png"
  log "saved $out/${pages[$i]}.png"
  if [ ${#tabs[@]} -eq 0 ]; then
    xdotool key ctrl+Tab
    sleep 1
  fi
done
