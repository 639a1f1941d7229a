#!/bin/bash
# SPDX-License-Identifier: MIT
# bench/terminal.sh [BUILD_DIR]: the three tools on real terminals, shared with
# a shell, a user's keys and other runs. Each measurement prints its figures, the
# terminal and the command it ran:
#   1. batches of runs at once on one tmux pane (xargs -P4 and -P8 over 20 and
#      100 small files, five rounds each): the screens found whole, missing or
#      more than once in the pane's history, the lines that are no line of any
#      screen, the terminal's modes before and after, every output against a
#      run with no terminal, and the time against the same batch with
#      TERM=dumb;
#   2. a SIGSTOP from outside, fg, Ctrl-C: the run drawn again below the
#      shell's lines, where "^C" lands, echo while the run goes on and after;
#   3. a pseudo-terminal that never answers the position question
#      (bench/normify_pty), timed against TERM=dumb;
#   4. Ctrl-C while the tool is blocked writing into a FIFO whose reader never
#      reads: the time from the key to the tool's exit;
#   5. Ctrl-S while a run draws, Ctrl-Q once it has ended: its last lines and
#      the shell's prompt;
#   6. Ctrl-Z while the start waits for a late answer (bench/normify_pty):
#      what the next reader of the terminal gets;
#   7. windows of 10x3 and 1x1: how many lines one run scrolls.
# Every wait has a timeout, after which what is left is killed and the figure
# says so. Needs tmux, hyperfine and python3. Inputs are kept in
# bench/out/terminal/; a run's own files go to bench/out/terminal/run.PID/,
# removed at the end with the tmux server (a socket of its own).
# TERMINAL_ONLY="1 4" runs only those measurements; TERMINAL_KEEP=1 keeps the run's
# files (the panes' text among them).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd) || exit 1
normify="$build/programs/normify/normify"
unvup="$build/programs/unvup/unvup"
vup="$build/programs/vup/vup"
pty="$build/bench/normify_pty"
# The pseudo-terminal player is a CMake target beside the tools, built here
# when missing or stale.
cmake --build "$build" --target normify_pty > /dev/null || exit 1
for program in "$normify" "$unvup" "$vup" "$pty"; do
  [ -x "$program" ] || { echo "bench/terminal.sh: $program is not built" >&2; exit 1; }
done
for tool in tmux hyperfine python3 setsid; do
  command -v "$tool" > /dev/null || { echo "bench/terminal.sh needs $tool" >&2; exit 1; }
done
out="$root/bench/out/terminal"
case "$root$build" in
  *[[:space:]]*) echo "bench/terminal.sh: paths with blanks are not supported" >&2; exit 1 ;;
esac
only=${TERMINAL_ONLY:-1 2 3 4 5 6 7}

mkdir -p "$out"
work="$out/run.$$"
rm -rf "$work"
mkdir -p "$work"
# The tmux server's socket in the run's folder (or, were that path too long
# for a socket, in /tmp), so that nothing of it stays behind.
sock="$work/tmux.sock"
[ ${#sock} -gt 100 ] && sock="${TMPDIR:-/tmp}/normify-bench-$$.sock"
conf="$work/tmux.conf"
cat > "$conf" << 'EOF'
set -g history-limit 500000
set -g status off
set -g remain-on-exit off
set -s exit-empty off
EOF
# The processes this script starts outside tmux (FIFO readers, players),
# killed by their ids at the end.
started=""
cleanup() {
  local p
  # Only those still this script's children: an id that has ended may be
  # another process's by now.
  for p in $started; do
    [ "$(ps -o ppid= -p "$p" 2> /dev/null | tr -d ' ')" = "$$" ] && kill -KILL "$p" 2> /dev/null
  done
  tmux -S "$sock" kill-server 2> /dev/null
  rm -f "$sock"
  [ -n "${TERMINAL_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

rel() { echo "${1#"$root"/}"; }
ms() { echo $(($(date +%s%N) / 1000000)); }
# wait_for MILLIS COMMAND...: COMMAND every 50 ms until it succeeds; false
# once MILLIS have gone by.
wait_for() {
  local end=$(($(ms) + $1))
  shift
  until "$@"; do
    [ "$(ms)" -ge "$end" ] && return 1
    sleep 0.05
  done
}
gone() {  # gone PID: no such process, or only its zombie
  [ ! -e "/proc/$1/stat" ] && return 0
  [ "$(cut -d' ' -f3 "/proc/$1/stat" 2> /dev/null)" = Z ]
}
children() { ps -o pid= --ppid "$1" 2> /dev/null | tr -d ' '; }
descendants() {  # descendants PID: every process below PID, parents first
  local c
  for c in $(children "$1"); do
    echo "$c"
    descendants "$c"
  done
}

tm() { tmux -S "$sock" -f "$conf" "$@"; }
pane_text() { tm capture-pane -p -J -S - -t "$1" 2> /dev/null | sed 's/[[:space:]]*$//'; }
pane_shows() { pane_text "$1" | grep -Eq -- "$2"; }
pane_pid() { tm display -p -t "$1" '#{pane_pid}'; }
pane_tty() { tm display -p -t "$1" '#{pane_tty}'; }
type_line() { tm send-keys -t "$1" -l -- "$2" && tm send-keys -t "$1" Enter; }
# shell_pane NAME COLUMNS ROWS: a detached session of that size running an
# interactive bash with the prompt "PROMPT$ ", in the run's folder, where the
# tools and inputs are linked (PATH=$work/bin), once the screen shows nothing
# but the prompt and the history is empty. Before every prompt the shell
# writes the last status to $work/NAME.status.
shell_pane() {
  tm new-session -d -s "$1" -x "$2" -y "$3" \
    "env PS1='PROMPT\$ ' PROMPT_COMMAND='echo \$? > $work/$1.status' HISTFILE=/dev/null bash --norc --noprofile -i" &&
    wait_for 5000 pane_shows "$1" '^PROMPT\$' &&
    type_line "$1" "cd $work && PATH=$work/bin:\$PATH && clear" &&
    wait_for 5000 only_prompt "$1" &&
    tm clear-history -t "$1"
}
only_prompt() { [ "$(tm capture-pane -p -t "$1" | grep -v '^$')" = 'PROMPT$' ]; }
one_child() { [ -n "$(children "$1")" ]; }
# tool_pid NAME: the pid of the command the pane's shell runs now.
tool_pid() {
  local shell
  shell=$(pane_pid "$1")
  wait_for 5000 one_child "$shell" && children "$shell" | head -1
}
# no_terminal COMMAND...: COMMAND in a session of its own, with no
# controlling terminal, nothing on standard input.
no_terminal() { setsid -w "$@" < /dev/null; }
term_in_pane=$(tm start-server \; show -gv default-terminal 2> /dev/null)
tmux_version=$(tmux -V)

# ---------------------------------------------------------------------------
# Inputs, kept between runs. Small files: job i (0 to 99) has 2000 + 41 i
# bytes, so that a screen's counts tell whose it is; i mod 4 picks the run:
# normify on raw bytes, normify ... signed, unvup on a VUP file, vup on a
# level file. Larger ones: 64 MiB of random bytes, its levels (normify) and
# their VUP file (vup); the level file four and eight times over. The long
# runs read sparse files, made anew by each measurement that needs them (fresh).
small="$out/small"
make_small() {
  [ -f "$small/done" ] && return 0
  rm -rf "$small"
  mkdir -p "$small/tmp"
  local i size
  for i in $(seq 0 99); do
    size=$((2000 + 41 * i))
    case $((i % 4)) in
      0 | 1) head -c "$size" /dev/urandom > "$small/f$i.raw" ;;
      2 | 3)
        head -c "$size" /dev/urandom > "$small/tmp/$i.raw"
        no_terminal "$normify" "$small/tmp/$i.raw" "$small/f$i.smp" > /dev/null 2>&1 || return 1
        if [ $((i % 4)) -eq 2 ]; then
          no_terminal "$vup" "$small/f$i.smp" "$small/f$i.vup" > /dev/null 2>&1 || return 1
          rm -f "$small/f$i.smp"
        fi
        ;;
    esac
  done
  rm -rf "$small/tmp"
  touch "$small/done"
}
make_large() {
  local f
  if [ ! -f "$out/r64.raw" ] || [ "$(wc -c < "$out/r64.raw")" -ne 67108864 ]; then
    head -c 67108864 /dev/urandom > "$out/r64.raw"
    rm -f "$out/r64.smp"
  fi
  if [ ! -s "$out/r64.smp" ]; then
    no_terminal "$normify" "$out/r64.raw" "$out/r64.smp" > /dev/null 2>&1 || return 1
    rm -f "$out/r64.vup" "$out/r256.smp" "$out/r512.smp"
  fi
  [ -s "$out/r64.vup" ] || no_terminal "$vup" "$out/r64.smp" "$out/r64.vup" > /dev/null 2>&1 || return 1
  [ -s "$out/r256.smp" ] || cat "$out/r64.smp" "$out/r64.smp" "$out/r64.smp" "$out/r64.smp" > "$out/r256.smp"
  [ -s "$out/r512.smp" ] || cat "$out/r256.smp" "$out/r256.smp" > "$out/r512.smp"
  for f in r64.raw r64.smp r64.vup r256.smp r512.smp; do ln -s "$out/$f" "$work/$f"; done
}
mkdir -p "$work/bin"
ln -s "$normify" "$unvup" "$vup" "$work/bin/"
make_small || { echo "bench/terminal.sh: the small inputs could not be made" >&2; exit 1; }
make_large || { echo "bench/terminal.sh: the large inputs could not be made" >&2; exit 1; }

# The analysis of what the panes showed, one subcommand per measurement.
cat > "$work/screens.py" << 'PY'
import json, os, re, statistics, sys

BANNERS = {
    "normify": ("NORMIFY v1.0 sound sample amplitude fix (c) ORVALE tools",
                " " * 9 + "- for use with ORVALE v1.0"),
    "unvup": ("UNVUP v1.0 sample file UNVUPper (c) ORVALE tools",
              " " * 11 + "- for use with ORVALE v1.0"),
    "vup": ("VUP v1.0 sample file packer (c) ORVALE tools",
            " " * 13 + "- for use with ORVALE v1.0"),
}
# Every line a screen may hold, whole or as a frame drawn on the way; a line
# that is none of these holds pieces of two screens (or of a screen and the
# shell's text).
TYPES = [
    ("analyzing", r"Analyzing :(?: +(\d+\.\d\d)% done, +(\d+) bytes to go\.+)?"),
    ("choosing", r"Choosing table :(?: +(\d+\.\d\d)% done, +(\d+) bytes to go\.+)?"),
    ("range", r"(\d+)-(\d+) => \* [ -]\d\.\d{10}E[+-]\d\d"),
    ("fixing", r"Fixing :(?: +(\d+) = %(\d+\.\d\d)(?: +----> +(\d+))?)?"),
    ("loaded", r"loaded/saved :(?: +(\d+) /(?: (\d+))?)?"),
    ("steps", r"Delta steps :(?: [+-]\d+){12}"),
    ("packing", r"Packing :(?: +(\d+) /(?: (\d+))?)?"),
    ("summary", r"(\d+) -> (\d+) bytes \(\d+\.\d\d%\), largest error \d+, RMS error \d+\.\d\d"),
    ("blank", r""),
]
TYPES = [(name, re.compile(rx)) for name, rx in TYPES]


def kind(line):
    """The line's type and match, or (None, None)."""
    for tool, (banner, subtitle) in BANNERS.items():
        if line == banner:
            return "banner-" + tool, None
        if line == subtitle:
            return "subtitle-" + tool, None
    for name, rx in TYPES:
        m = rx.fullmatch(line)
        if m:
            return name, m
    return None, None


def lines_of(path):
    with open(path, errors="replace") as f:
        return [line.rstrip() for line in f.read().split("\n")]


def whole_screen(lines, i):
    """The key (tool, samples, packed) of the whole screen whose banner is
    lines[i], or None."""
    def at(k, name):
        if i + k >= len(lines):
            return None
        t, m = kind(lines[i + k])
        return m if t == name else None
    tool = kind(lines[i])[0][len("banner-"):]
    if kind(lines[i + 1] if i + 1 < len(lines) else "")[0] != "subtitle-" + tool:
        return None
    if (lines[i + 2] if i + 2 < len(lines) else None) != "":
        return None
    if tool == "normify":
        a, b, r, f = at(3, "analyzing"), at(4, "blank"), at(5, "range"), at(6, "fixing")
        if a and b and r and f and a.group(1) == "100.00" and a.group(2) == "0" \
                and f.group(2) == "100.00" and f.group(1) == f.group(3):
            return ("normify", int(f.group(1)), None)
    elif tool == "unvup":
        l = at(3, "loaded")
        if l and l.group(2):
            return ("unvup", int(l.group(2)), int(l.group(1)))
    else:
        a, s, p, u = at(3, "analyzing"), at(4, "steps"), at(5, "packing"), at(6, "summary")
        if a and s and p and u and a.group(1) == "100.00" and a.group(2) == "0" and p.group(2) \
                and (p.group(1), p.group(2)) == (u.group(1), u.group(2)):
            return ("vup", int(p.group(1)), int(p.group(2)))
    return None


LFLAGS = {"isig": 0o1, "icanon": 0o2, "echo": 0o10, "echoe": 0o20, "echok": 0o40,
          "noflsh": 0o200, "tostop": 0o400, "echoctl": 0o1000, "iexten": 0o100000}
IFLAGS = {"icrnl": 0o400, "ixon": 0o2000, "ixoff": 0o10000}


def modes_change(before, after):
    """'same', or the flags that differ ('-echo -icanon'), from stty -g."""
    if before == after:
        return "same"
    try:
        b, a = before.split(":"), after.split(":")
        words = []
        for field, names in ((0, IFLAGS), (3, LFLAGS)):
            x, y = int(b[field], 16), int(a[field], 16)
            for name, bit in names.items():
                if (x ^ y) & bit:
                    words.append(("" if y & bit else "-") + name)
        if b[4:] != a[4:]:
            words.append("cc")
        return "changed " + " ".join(words or ["(other)"])
    except (ValueError, IndexError):
        return "changed (unreadable)"


def read(path, default=""):
    try:
        with open(path, errors="replace") as f:
            return f.read().strip()
    except OSError:
        return default


def seconds(path):
    t = read(path).split()
    return float(t[1]) - float(t[0]) if len(t) == 2 else None


def batch(base, meta_path):
    jobs = json.load(open(meta_path))
    expected = {(j["tool"], j["size"]): j for j in jobs}
    print("   files  -P  round  whole  missing  twice+  merged  modes after       outputs"
          "  exit!=0  killed   tty s  dumb s  ratio")
    rows = sorted(d for d in os.listdir(base) if not d.endswith("-dumb"))
    rows.sort(key=lambda d: tuple(int(x) for x in d.split("-")))
    summary = {}
    for d in rows:
        files, p, r = (int(x) for x in d.split("-"))
        here = os.path.join(base, d)
        lines = lines_of(os.path.join(here, "cap.txt"))
        begin = max((k for k, l in enumerate(lines) if l == "@@BEGIN"), default=-1)
        body = lines[begin + 1:]
        counts = {}
        merged = 0
        killed = read(os.path.join(here, "killed"), "0")
        # The shell's own lines; "Killed" is the job shells' word for the
        # runs this script killed.
        shell = ("@@END", "PROMPT$") + (("Killed",) if killed != "0" else ())
        for k, line in enumerate(body):
            if line in shell:
                continue
            t, _ = kind(line)
            if t is None:
                merged += 1
                continue
            if t.startswith("banner-"):
                key = whole_screen(body, k)
                if key is not None:
                    counts[key[:2]] = counts.get(key[:2], 0) + 1
                    j = expected.get(key[:2])
                    if j is not None and key[2] is not None and j["packed"] not in (None, key[2]):
                        counts[key[:2]] -= 1
        mine = [j for j in jobs if j["i"] < files]
        whole = sum(1 for j in mine if counts.get((j["tool"], j["size"]), 0) >= 1)
        twice = sum(1 for j in mine if counts.get((j["tool"], j["size"]), 0) >= 2)
        good = bad_status = 0
        for j in mine:
            o = os.path.join(here, "o", f"{j['i']}.out")
            ref = os.path.join(base, "..", "ref", "o", f"{j['i']}.out")
            try:
                if open(o, "rb").read() == open(ref, "rb").read():
                    good += 1
            except OSError:
                pass
            if read(os.path.join(here, "o", f"{j['i']}.st"), "none") != "0":
                bad_status += 1
        modes = modes_change(read(os.path.join(here, "modes.before"), "?"),
                             read(os.path.join(here, "modes.after"), "none"))
        t, dumb = seconds(os.path.join(here, "time")), seconds(os.path.join(here + "-dumb", "time"))
        ts = f"{t:7.3f}" if t is not None else "   none"
        ds = f"{dumb:7.3f}" if dumb is not None else "   none"
        ratio = f"{t / dumb:6.2f}" if t and dumb else "     -"
        print(f"   {files:5d}  {p:2d}  {r:5d}  {whole:5d}  {files - whole:7d}  {twice:6d}  {merged:6d}"
              f"  {modes:<16.16}  {good:3d}/{files:<3d}  {bad_status:7d}  {killed:>6}  {ts} {ds} {ratio}")
        s = summary.setdefault((files, p), {"t": [], "d": []})
        if t is not None: s["t"].append(t)
        if dumb is not None: s["d"].append(dumb)
    print("   medians:  " + "   ".join(
        f"{f} files -P{p}: {statistics.median(s['t']):.3f} s against {statistics.median(s['d']):.3f} s"
        f" = {statistics.median(s['t']) / statistics.median(s['d']):.2f}x"
        for (f, p), s in sorted(summary.items()) if s["t"] and s["d"]))


def rows(n):
    return f"{n} row" + ("" if n == 1 else "s")


def shorten(text, width=60):
    return text if len(text) <= width else text[:width - 3] + "..."


def stop(tool, d, command):
    """A SIGSTOP the tool never saw, then fg and Ctrl-C: a.txt before Ctrl-C,
    b.txt after the end, c.txt with letters typed at the prompt, status the
    shell's status of the job."""
    print(f"   {tool}:  {command}")
    if not os.path.exists(os.path.join(d, "a.txt")):
        print("     " + read(os.path.join(d, "note"), "not measured"))
        return
    a, b = lines_of(os.path.join(d, "a.txt")), lines_of(os.path.join(d, "b.txt"))
    # The shell's rows after the stop: "[1]+  Stopped ...", "PROMPT$ fg" and
    # the job's command echoed back by fg; the run may draw over them.
    fg = max((k for k, l in enumerate(a) if l == "PROMPT$ fg"), default=None)
    echo = max((k for k, l in enumerate(a) if l == command), default=None)
    anchor = echo if echo is not None else fg
    if anchor is None:
        print("     the shell's rows after the stop are all drawn over")
        return
    stopped = max((k for k, l in enumerate(a[:anchor]) if "Stopped" in l), default=None)
    print(f"     the shell's rows: \"Stopped\" {'kept' if stopped is not None else 'drawn over'},"
          f" \"PROMPT$ fg\" {'kept' if fg is not None else 'drawn over'},"
          f" the command fg echoes {'kept' if echo is not None else 'drawn over'}")
    below = [l.replace("qjx", "") for l in a[anchor + 1:]]
    below = [l for l in below if l]
    redrawn = False
    if below and below[0] == BANNERS[tool][0]:
        types = [kind(l)[0] for l in below]
        redrawn = None not in types and types[1:2] == ["subtitle-" + tool] \
            and any(t not in ("blank", "banner-" + tool, "subtitle-" + tool) for t in types)
    if redrawn:
        print(f"     drawn again whole below the shell's rows: yes, {len(below)} rows, the last"
              f" \"{shorten(below[-1])}\"")
    else:
        print("     drawn again whole below the shell's rows: no; there: "
              + (", ".join('"' + shorten(l, 40) + '"' for l in below) if below else "nothing"))
    marks = [k for k, l in enumerate(b) if "^C" in l]
    if not marks:
        print("     ^C: not on the screen")
    run_rows = [k for k in range(anchor + 1, len(b)) if b[k] and kind(b[k].replace("^C", ""))[0]
                not in (None, "blank")]
    for k in marks:
        rest = b[k].replace("^C", "")
        if k > anchor and run_rows and k == run_rows[-1]:
            where = "below the shell's rows, on the run's last row"
        elif k > anchor and rest == "":
            where = "below the shell's rows, on a row of its own"
        elif k > anchor:
            where = f"below the shell's rows, {rows(k - anchor)} down"
        elif stopped is not None and k < stopped:
            where = f"above the \"Stopped\" row, {rows(stopped - k)} up"
        else:
            where = f"above the shell's last row, {rows(anchor - k)} up"
        print(f"     ^C: {where}: \"{shorten(b[k], 70)}\"")
    shown = any("qjx" in l for l in a)
    modes = read(os.path.join(d, "modes.run"))
    flags = " ".join(w for w in modes.split() if w.lstrip("-") in ("echo", "icanon"))
    print(f"     letters typed while it runs after fg: {'shown (echo on)' if shown else 'not shown (echo off)'};"
          f" stty -F from outside: {flags or 'unreadable'}")
    c = lines_of(os.path.join(d, "c.txt"))
    print(f"     letters typed after its end: "
          f"{'shown (echo on)' if any('zkw' in l for l in c) else 'not shown (echo off)'}")
    note = read(os.path.join(d, "note"))
    print(f"     exit status {read(os.path.join(d, 'status'), 'not seen')}" + (f"; {note}" if note else ""))


def pipe(d, label, command, pass_label):
    """Ctrl-C while blocked on a full pipe."""
    a = lines_of(os.path.join(d, "a.txt"))
    line = next((l for l in reversed(a) if l.startswith(pass_label)), None)
    counts = line is not None and re.search(r"\d", line[len(pass_label):]) is not None
    shown = f"{'yes' if counts else 'no'} (\"{shorten(line, 44)}\")" if line else "no line"
    t = read(os.path.join(d, "delay"), "")
    print(f"   {label:<9} {read(os.path.join(d, 'call'), '?'):<8} {shown:<54} {t:>13}  "
          f"{read(os.path.join(d, 'status'), '-'):>4}")


def xoff(d, label, command):
    a = lines_of(os.path.join(d, "a.txt"))
    ref = [l for l in lines_of(os.path.join(d, "ref.txt")) if l]
    start = max((k for k, l in enumerate(a) if l == "PROMPT$ " + command), default=0)
    shown = a[start + 1:]
    # The screen's last lines as the run with no terminal left them, in order.
    k = 0
    for l in shown:
        if k < len(ref) and l.replace("PROMPT$", "").rstrip() == ref[k]:
            k += 1
    result = any(l == ref[-1] or l.startswith(ref[-1] + "PROMPT$") for l in shown) if ref else False
    prompt = next((l for l in reversed(shown) if "PROMPT$" in l), None)
    if prompt is None:
        where = "no prompt"
    elif prompt.startswith("PROMPT$"):
        where = "yes"
    else:
        where = f"no: \"{shorten(prompt, 40)}\""
    print(f"   {label:<8} {read(os.path.join(d, 'ended'), '?'):>10}  {k:2d} of {len(ref):<2d}      "
          f"{'yes' if result else 'no':<5}  {where}")


def late(base):
    print("   tool     Ctrl-Z  answer  stopped  the next reader got    echoed on the screen")
    for d in sorted(os.listdir(base), key=lambda s: (s.split("-")[0], int(s.split("-")[1]), int(s.split("-")[2]))):
        tool, z, answer = d.split("-")
        here = os.path.join(base, d)
        status = read(os.path.join(here, "status"), "")
        got = read(os.path.join(here, "got"), "")
        if status == "":
            print(f"   {tool:<8} {z:>4} ms {answer:>5} ms  did not stop ({read(os.path.join(here, 'note'), 'no status')})")
            continue
        log = open(os.path.join(here, "log"), "rb").read() if os.path.exists(os.path.join(here, "log")) else b""
        echoed = b"^[[" in log or re.search(rb"(?<!\x1b)\[\d+;\d+R", log) is not None
        got = "nothing" if got in ("''", "") else got
        print(f"   {tool:<8} {z:>4} ms {answer:>5} ms  {'yes' if status == '148' else 'no (' + status + ')':<7}  "
              f"{got:<22} {'yes' if echoed else 'no'}")


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "batch":
        batch(sys.argv[2], sys.argv[3])
    elif command == "stop":
        stop(*sys.argv[2:5])
    elif command == "pipe":
        pipe(*sys.argv[2:6])
    elif command == "xoff":
        xoff(*sys.argv[2:5])
    elif command == "late":
        late(sys.argv[2])
PY
screens() { python3 "$work/screens.py" "$@"; }

echo "Terminal benchmark: $(rel "$build"), $tmux_version, TERM in the panes $term_in_pane"

# ---------------------------------------------------------------------------
measure1() {
  local base="$work/batch" jobs meta i size tool line files p r dir mode
  mkdir -p "$base" "$work/ref/o"
  meta="$work/jobs.json"
  # The job lines, one shell line each, run by xargs -I{} sh -c {}; the
  # outputs and statuses land in o/ of the round's folder.
  jobs="$work/jobs"
  : > "$jobs"
  echo "[" > "$meta"
  for i in $(seq 0 99); do
    size=$((2000 + 41 * i))
    case $((i % 4)) in
      0) tool=normify line="$normify $small/f$i.raw o/$i.out" ;;
      1) tool=normify line="$normify $small/f$i.raw o/$i.out signed" ;;
      2) tool=unvup line="$unvup $small/f$i.vup o/$i.out" ;;
      3) tool=vup line="$vup $small/f$i.smp o/$i.out" ;;
    esac
    echo "$line; echo \$? > o/$i.st" >> "$jobs"
    packed=null
    [ "$tool" = unvup ] && packed=$(wc -c < "$small/f$i.vup")
    [ "$i" -gt 0 ] && echo "," >> "$meta"
    echo "{\"i\": $i, \"tool\": \"$tool\", \"size\": $size, \"packed\": $packed}" >> "$meta"
  done
  echo "]" >> "$meta"
  head -20 "$jobs" > "$work/jobs-20"
  cp "$jobs" "$work/jobs-100"
  # The same lines with no terminal: the outputs every round must match.
  (cd "$work/ref" && while IFS= read -r line; do no_terminal sh -c "$line" > /dev/null 2>&1; done < "$jobs")

  cat > "$work/batch.sh" << 'EOF'
#!/bin/sh
# batch.sh DIR JOBS P MODES [dumb]: one round, run in the pane
cd "$1" || exit 1
mkdir -p o
echo $$ > pid
stty -g > modes.before
echo @@BEGIN
t0=$(date +%s.%N)
if [ "${5:-}" = dumb ]; then TERM=dumb; export TERM; fi
xargs -P"$3" -I{} sh -c {} < "$2"
t1=$(date +%s.%N)
echo @@END
stty -g > modes.after
stty "$(cat "$4")"
echo "$t0 $t1" > time
EOF
  local s=batch
  shell_pane "$s" 100 50 || { echo "1. no tmux pane"; return; }
  # The pane's own modes, given back after every round; the cursor on the
  # bottom row, where a terminal's cursor mostly stands.
  type_line "$s" "stty -g > $work/modes.first; printf '\\n%.0s' \$(seq 60)"
  wait_for 5000 test -s "$work/modes.first"
  sleep 0.3
  for files in 20 100; do
    for p in 4 8; do
      for r in 1 2 3 4 5; do
        for mode in tty dumb; do
          dir="$base/$files-$p-$r"
          [ "$mode" = dumb ] && dir="$dir-dumb"
          mkdir -p "$dir"
          tm clear-history -t "$s"
          type_line "$s" "sh $work/batch.sh $dir $work/jobs-$files $p $work/modes.first $mode"
          # A batch takes a tenth of a second; one whose runs hang is given
          # 5 s (20 files) or 15 s (100 files).
          if ! wait_for $((files <= 20 ? 5000 : 15000)) test -s "$dir/time"; then
            # Stuck: the runs left are counted and killed, xargs first.
            # (The list is taken first: once xargs has gone, its children
            # are no longer below the batch.)
            local batch_pid left=0 q below
            batch_pid=$(cat "$dir/pid" 2> /dev/null)
            if [ -n "$batch_pid" ]; then
              below=$(descendants "$batch_pid")
              for q in $below; do
                case $(cat "/proc/$q/comm" 2> /dev/null) in normify | unvup | vup) left=$((left + 1)) ;; esac
              done
              for q in $below; do kill -KILL "$q" 2> /dev/null; done
            fi
            echo "$left" > "$dir/killed"
            if ! wait_for 5000 test -s "$dir/time"; then
              [ -n "$batch_pid" ] && kill -KILL "$batch_pid" 2> /dev/null
              tm send-keys -t "$s" C-c
              sleep 0.5
              type_line "$s" "stty \$(cat $work/modes.first)"
            fi
          fi
          sleep 0.2
          [ "$mode" = tty ] && pane_text "$s" > "$dir/cap.txt"
        done
      done
    done
  done
  tm kill-session -t "$s"
  echo
  echo "1. Parallel runs on one terminal: $tmux_version, detached session 100x50, TERM=$term_in_pane,"
  echo "   history-limit 500000, the cursor on the bottom row; in the pane's bash, per round:"
  echo "     sh batch.sh: stty -g; xargs -P4|-P8 -I{} sh -c {} < jobs-20|jobs-100; stty -g"
  echo "   and the same batch with TERM=dumb after it; job lines (2000 to 6059 bytes, in turn):"
  sed -n '1,4s|^|     |p' "$work/jobs" | sed "s|$root/||g"
  echo "   whole: banner to the last line, counts complete; merged: lines that are no line of a screen;"
  echo "   outputs: equal to the same line run with no terminal; killed: runs left after 5 s (20 files)"
  echo "   or 15 s (100 files); ratio: time of the batch on the terminal / with TERM=dumb"
  screens batch "$base" "$meta"
}

# ---------------------------------------------------------------------------
# stop_case TOOL PROGRESS-REGEX COMMAND...
stop_case() {
  local tool=$1 progress=$2
  shift 2
  local command="$*" d="$work/stop/$tool" s="stop-$tool" pid
  mkdir -p "$d"
  if ! shell_pane "$s" 100 40; then echo "no tmux pane" > "$d/note"; return; fi
  type_line "$s" "$command"
  pid=$(tool_pid "$s")
  if [ -z "$pid" ] || ! wait_for 10000 pane_shows "$s" "$progress"; then
    echo "the run never showed its progress" > "$d/note"
    [ -n "$pid" ] && kill -KILL "$pid"
    tm kill-session -t "$s"
    return
  fi
  sleep 0.3
  kill -STOP "$pid"
  wait_for 5000 pane_shows "$s" 'Stopped'
  sleep 0.3
  rm -f "$work/$s.status"
  type_line "$s" fg
  sleep 1.5
  tm send-keys -t "$s" -l qjx
  sleep 0.5
  stty -F "$(pane_tty "$s")" -a > "$d/modes.run" 2>&1
  pane_text "$s" > "$d/a.txt"
  tm send-keys -t "$s" C-c
  if ! wait_for 5000 gone "$pid"; then
    echo "still running 5 s after Ctrl-C, killed" > "$d/note"
    kill -CONT "$pid"
    kill -KILL "$pid"
  fi
  sleep 0.5
  pane_text "$s" > "$d/b.txt"
  tm send-keys -t "$s" -l zkw
  sleep 0.5
  pane_text "$s" > "$d/c.txt"
  tm send-keys -t "$s" C-u
  wait_for 3000 test -s "$work/$s.status" && cp "$work/$s.status" "$d/status"
  tm kill-session -t "$s"
}
measure2() {
  # Sparse inputs (fresh, below), which take no room on the disk.
  fresh "$work/zero64g.raw" 64G
  stop_case normify '^Analyzing : +[0-9]' normify zero64g.raw /dev/null
  fresh "$work/long64g.vup" 64G "$out/r64.vup"
  stop_case unvup '^loaded/saved : +[0-9]' unvup long64g.vup /dev/null
  rm -f "$work/zero64g.raw" "$work/long64g.vup"
  stop_case vup '^(Analyzing|Choosing table) : +[0-9]' vup -t1 r512.smp /dev/null
  echo
  echo "2. A stop the tool never saw: $tmux_version, detached session 100x40, bash -i, PS1='PROMPT\$ ';"
  echo "   the command typed in the pane, kill -STOP PID from outside once the progress shows, 'fg',"
  echo "   1.5 s, letters typed (qjx), Ctrl-C, letters typed again (zkw) at the prompt"
  screens stop normify "$work/stop/normify" "normify zero64g.raw /dev/null"
  screens stop unvup "$work/stop/unvup" "unvup long64g.vup /dev/null"
  screens stop vup "$work/stop/vup" "vup -t1 r512.smp /dev/null"
  echo "   (the tools and inputs linked into the pane's folder; zero64g.raw: 64 GiB made by truncate;"
  echo "   long64g.vup: r64.vup, packed from 64 MiB of levels, its code bytes run on as zeros to 64 GiB;"
  echo "   r512.smp: 512 MiB of levels. vup packs about 1 GiB a second exactly, so its long run is one"
  echo "   at tolerance 1.)"
}

# ---------------------------------------------------------------------------
measure3() {
  local d="$work/never" tool in
  mkdir -p "$d"
  for tool in normify unvup vup; do
    case $tool in
      normify) in="$small/f0.raw" ;;
      unvup) in="$small/f2.vup" ;;
      vup) in="$small/f3.smp" ;;
    esac
    # -N: no shell between hyperfine and the player; the run that waits in
    # vain costs seconds, so 5 runs of each, no warm-up for it.
    timeout -k 5 120 hyperfine -N --style none --runs 5 --export-json "$d/$tool.json" \
      -n at-once "env TERM=xterm-256color $pty ${build}/programs/$tool/$tool $in $d/out" \
      -n never "env TERM=xterm-256color NORMIFY_PTY_ANSWER=never $pty ${build}/programs/$tool/$tool $in $d/out" \
      -n dumb "env TERM=dumb NORMIFY_PTY_ANSWER=never $pty ${build}/programs/$tool/$tool $in $d/out" \
      > /dev/null 2>&1
  done
  echo
  echo "3. A terminal that never answers the position question: bench/normify_pty (a pseudo-terminal"
  echo "   of 80x25 that reads all output), timed with hyperfine -N --runs 5 (medians):"
  echo "     env TERM=xterm-256color [NORMIFY_PTY_ANSWER=never] normify_pty TOOL SMALL-INPUT OUT"
  echo "     env TERM=dumb NORMIFY_PTY_ANSWER=never normify_pty TOOL SMALL-INPUT OUT"
  python3 - "$d" "$small" << 'PY'
import json, os, sys
print("   tool     input       answered at once   never answered   TERM=dumb   never - dumb")
for tool, name in (("normify", "f0.raw"), ("unvup", "f2.vup"), ("vup", "f3.smp")):
    path = os.path.join(sys.argv[1], tool + ".json")
    if not os.path.exists(path):
        print(f"   {tool:<8} {name:<11} not measured (hyperfine failed or took over 120 s)")
        continue
    runs = {r["command"]: r["median"] for r in json.load(open(path))["results"]}
    size = os.path.getsize(os.path.join(sys.argv[2], name))
    print(f"   {tool:<8} {name + ' ' + str(size):<11} {runs['at-once']:12.3f} s {runs['never']:14.3f} s"
          f" {runs['dumb']:9.3f} s   {runs['never'] - runs['dumb']:+9.3f} s")
PY
}

# ---------------------------------------------------------------------------
# pipe_case LABEL PASS-LABEL COMMAND...: COMMAND's output is the FIFO.
pipe_case() {
  local label=$1 pass=$2
  shift 2
  local d="$work/pipe/${label// /}" s="pipe-${label// /}" pid reader t0 t1 end
  mkdir -p "$d"
  rm -f "$work/fifo"
  mkfifo "$work/fifo"
  # The reader opens the FIFO and never reads from it.
  # shellcheck disable=SC2217
  sleep 120 < "$work/fifo" &
  reader=$!
  disown "$reader"
  started="$started $reader"
  shell_pane "$s" 100 40 || return
  rm -f "$work/$s.status"
  type_line "$s" "$* fifo"
  pid=$(tool_pid "$s")
  if [ -n "$pid" ] && wait_for 30000 pane_shows "$s" "^$pass"; then
    sleep 1
    pane_text "$s" > "$d/a.txt"
    case $(cut -d' ' -f1 "/proc/$pid/syscall" 2> /dev/null) in
      1) echo "write" > "$d/call" ;;
      "") echo "-" > "$d/call" ;;
      *) echo "syscall $(cut -d' ' -f1 "/proc/$pid/syscall")" > "$d/call" ;;
    esac
    t0=$(date +%s%N)
    tm send-keys -t "$s" C-c
    end=$(($(ms) + 5000))
    until gone "$pid"; do
      [ "$(ms)" -ge "$end" ] && break
      sleep 0.002
    done
    t1=$(date +%s%N)
    if gone "$pid"; then
      echo "$(((t1 - t0) / 1000000)) ms" > "$d/delay"
    else
      echo "> 5 s, killed" > "$d/delay"
      kill -KILL "$pid"
    fi
  else
    echo "no progress" > "$d/delay"
    [ -n "$pid" ] && kill -KILL "$pid"
  fi
  kill -KILL "$reader" 2> /dev/null
  wait_for 3000 test -s "$work/$s.status" && cp "$work/$s.status" "$d/status"
  tm kill-session -t "$s"
}
measure4() {
  pipe_case normify "Fixing :" normify r64.raw
  pipe_case unvup "loaded/saved :" unvup r64.vup
  pipe_case vup "Packing :" vup r64.smp
  pipe_case "vup -t1" "Packing :" vup -t1 r64.smp
  pipe_case "vup -t2" "Packing :" vup -t2 r64.smp
  echo
  echo "4. Ctrl-C while blocked writing into a pipe nobody reads: $tmux_version, session 100x40, bash -i;"
  echo "   mkfifo fifo; sleep 120 < fifo & (opens it, never reads); in the pane: TOOL [-tN] IN fifo;"
  echo "   Ctrl-C 1 s after the writing pass's line shows; time from sending the key to the tool's exit"
  echo "   (its pid polled every 2 ms). IN: r64.raw (64 MiB random), r64.vup (its levels packed), r64.smp"
  echo "   run       blocked  counts shown while blocked                                Ctrl-C->exit  exit"
  screens pipe "$work/pipe/normify" normify "normify r64.raw fifo" "Fixing :"
  screens pipe "$work/pipe/unvup" unvup "unvup r64.vup fifo" "loaded/saved :"
  screens pipe "$work/pipe/vup" vup "vup r64.smp fifo" "Packing :"
  screens pipe "$work/pipe/vup-t1" "vup -t1" "vup -t1 r64.smp fifo" "Packing :"
  screens pipe "$work/pipe/vup-t2" "vup -t2" "vup -t2 r64.smp fifo" "Packing :"
}

# ---------------------------------------------------------------------------
# xoff_case LABEL PROGRESS-REGEX COMMAND...
xoff_case() {
  local label=$1 progress=$2
  shift 2
  local d="$work/xoff/${label// /}" s="xoff-${label// /}" pid t0
  mkdir -p "$d"
  shell_pane "$s" 100 40 || return
  type_line "$s" "$*"
  pid=$(tool_pid "$s")
  if [ -z "$pid" ] || ! wait_for 10000 pane_shows "$s" "$progress"; then
    echo "no progress" > "$d/ended"
    [ -n "$pid" ] && kill -KILL "$pid"
    tm kill-session -t "$s"
    return
  fi
  sleep 0.3
  tm send-keys -t "$s" C-s
  t0=$(ms)
  if wait_for 60000 gone "$pid"; then
    awk -v t="$(($(ms) - t0))" 'BEGIN { printf "%.1f s\n", t / 1000 }' > "$d/ended"
  else
    echo "> 60 s, killed" > "$d/ended"
    kill -KILL "$pid"
  fi
  sleep 0.3
  tm send-keys -t "$s" C-q
  wait_for 5000 pane_shows "$s" 'PROMPT\$$'
  sleep 0.3
  pane_text "$s" > "$d/a.txt"
  tm kill-session -t "$s"
}
# A hole of a sparse file (truncate) reads at a few hundred MB/s the first
# time, as the page cache fills with zeros, and many times faster after:
# fresh FILE SIZE [HEAD] makes FILE anew, HEAD's bytes and then a hole, so
# that a long run never meets what an earlier one left in the cache. Zeros
# run on after a VUP file's codes are escape code 0 with data 0, one level 1
# a byte.
fresh() {
  rm -f "$1"
  if [ -n "${3:-}" ]; then cp "$3" "$1"; fi
  truncate -s "$2" "$1"
}
# Runs of a few seconds for measurements 5 and 7 whatever the machine's speed:
# normify on r64.raw and unvup on r64.vup write their 64 MiB into the FIFO
# $work/pace, which paced reads at 32 MiB/s (64 KiB every 2 ms) until its
# writer closes it, so that they take about 2 s; vup -t1 on 256 MiB of
# levels takes about 3 s of work. The screens the runs print with no
# terminal (to /dev/null, unpaced) are kept in $work/few/TOOL.ref.
paced() {
  rm -f "$work/pace"
  mkfifo "$work/pace"
  python3 -c '
import os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY)
due = time.monotonic()
while os.read(fd, 65536):
    due += 0.002
    wait = due - time.monotonic()
    if wait > 0:
        time.sleep(wait)
' "$work/pace" &
  pacer=$!
  started="$started $pacer"
}
few_seconds() {
  local d="$work/few"
  [ -f "$d/done" ] && return 0
  mkdir -p "$d"
  no_terminal timeout 60 "$normify" "$out/r64.raw" /dev/null > "$d/normify.ref" 2>&1
  no_terminal timeout 60 "$unvup" "$out/r64.vup" /dev/null > "$d/unvup.ref" 2>&1
  no_terminal timeout 60 "$vup" -t1 "$out/r256.smp" /dev/null > "$d/vup.ref" 2>&1
  touch "$d/done"
}

measure5() {
  local d="$work/xoff"
  few_seconds
  mkdir -p "$d/normify" "$d/unvup" "$d/vup-t1"
  cp "$work/few/normify.ref" "$d/normify/ref.txt"
  cp "$work/few/unvup.ref" "$d/unvup/ref.txt"
  cp "$work/few/vup.ref" "$d/vup-t1/ref.txt"
  paced
  xoff_case normify '^(Analyzing|Fixing) : +[0-9]' normify r64.raw pace
  kill -KILL "$pacer" 2> /dev/null
  paced
  xoff_case unvup '^loaded/saved : +[0-9]' unvup r64.vup pace
  kill -KILL "$pacer" 2> /dev/null
  xoff_case "vup -t1" '^(Analyzing|Choosing table) : +[0-9]' vup -t1 r256.smp /dev/null
  echo
  echo "5. XOFF until after the run ends: $tmux_version, session 100x40, bash -i, PS1='PROMPT\$ ';"
  echo "   Ctrl-S 0.3 s after the progress shows, Ctrl-Q once the pid has gone; the screen's lines"
  echo "   against the same run with no terminal (setsid, its screen on standard output):"
  echo "     normify r64.raw pace; unvup r64.vup pace (pace: a FIFO read at 32 MiB/s, so about 2 s)"
  echo "     vup -t1 r256.smp /dev/null (256 MiB of levels, about 3 s of work)"
  echo "   run      ended after  screen lines  result  prompt on a line of its own"
  screens xoff "$d/normify" normify "normify r64.raw pace"
  screens xoff "$d/unvup" unvup "unvup r64.vup pace"
  screens xoff "$d/vup-t1" "vup -t1" "vup -t1 r256.smp /dev/null"
}

# ---------------------------------------------------------------------------
measure6() {
  local base="$work/late" tool z answer d pids="" p
  mkdir -p "$base"
  cat > "$work/late.sh" << 'EOF'
# late.sh DIR COMMAND...: COMMAND under job control; once it stops, what the
# terminal holds for its next reader, read raw for 2.5 s.
d=$1
shift
set -m
"$@"
echo "$?" > "$d/status"
stty raw -echo
IFS= read -r -d '' -n 64 -t 2.5 got
stty sane
printf '%q\n' "$got" > "$d/got"
kill -KILL %1 2> /dev/null
EOF
  fresh "$work/zero64g.raw" 64G
  fresh "$work/long64g.vup" 64G "$out/r64.vup"
  for tool in normify unvup vup; do
    for z in 100 700; do
      for answer in 300 1000 2000; do
        d="$base/$tool-$z-$answer"
        mkdir -p "$d"
        case $tool in
          normify) set -- "$normify" "$work/zero64g.raw" /dev/null ;;
          unvup) set -- "$unvup" "$work/long64g.vup" /dev/null ;;
          vup) set -- "$vup" -t1 "$out/r512.smp" /dev/null ;;
        esac
        NORMIFY_PTY_LOG="$d/log" NORMIFY_PTY_ANSWER=$answer NORMIFY_PTY_STOP=$z TERM=xterm-256color \
          timeout -k 2 20 "$pty" bash --norc --noprofile "$work/late.sh" "$d" "$@" > /dev/null 2>&1 &
        pids="$pids $!"
      done
    done
  done
  started="$started $pids"
  for p in $pids; do wait "$p"; done
  rm -f "$work/zero64g.raw" "$work/long64g.vup"
  echo
  echo "6. Ctrl-Z during the start-up question on a terminal that answers late: bench/normify_pty 80x25"
  echo "   (NORMIFY_PTY_ANSWER=MS answers after MS, NORMIFY_PTY_STOP=MS types Ctrl-Z MS after the question),"
  echo "   running bash --norc --noprofile late.sh (set -m; TOOL ...; stty raw -echo; read -r -d '' -n 64 -t 2.5):"
  echo "   what that read got once the tool had stopped. Runs: normify zero64g.raw, unvup long64g.vup,"
  echo "   vup -t1 r512.smp (to /dev/null); the tool waits 500 ms for an answer, then 1 s more for a late one"
  screens late "$base"
}

# ---------------------------------------------------------------------------
# window_case NAME COLUMNS ROWS REF COMMAND...: the history lines after one
# run that is the pane's own command (no shell, nothing else drawn), and
# after the screen REF (what the same run prints with no terminal) printed
# once into a window of the same size.
window_case() {
  local name=$1 c=$2 r=$3 ref=$4
  shift 4
  local d="$work/window/$name-${c}x$r" s="win-$name-${c}x$r"
  mkdir -p "$d"
  tm new-session -d -s "$s" -x "$c" -y "$r" \
    "t0=\$(date +%s%N); $*; echo \$? \$t0 \$(date +%s%N) > $d/status; exec sleep 120" || return
  if wait_for 60000 test -s "$d/status"; then
    sleep 0.2
    tm display -p -t "$s" '#{history_size}' > "$d/history"
  else
    echo "> 60 s" > "$d/history"
  fi
  tm kill-session -t "$s"
  tm new-session -d -s "$s-ref" -x "$c" -y "$r" "cat $ref; echo \$? > $d/refstatus; exec sleep 120" || return
  wait_for 10000 test -s "$d/refstatus" && sleep 0.2 && tm display -p -t "$s-ref" '#{history_size}' > "$d/refhistory"
  tm kill-session -t "$s-ref"
}
measure7() {
  local d="$work/window" tool size in
  few_seconds
  mkdir -p "$d"
  for tool in normify unvup vup; do
    case $tool in
      normify) in="$small/f0.raw" ;;
      unvup) in="$small/f2.vup" ;;
      vup) in="$small/f3.smp" ;;
    esac
    no_terminal "$build/programs/$tool/$tool" "$in" "$d/out" > "$d/$tool-small.ref" 2>&1
    for size in 80x24 10x3 1x1; do
      window_case "$tool-small" "${size%x*}" "${size#*x}" "$d/$tool-small.ref" \
        "$build/programs/$tool/$tool" "$in" "$d/out"
    done
    for size in 10x3 1x1; do
      case $tool in
        normify) paced && set -- "$normify" "$out/r64.raw" "$work/pace" ;;
        unvup) paced && set -- "$unvup" "$out/r64.vup" "$work/pace" ;;
        vup) pacer="" && set -- "$vup" -t1 "$out/r256.smp" /dev/null ;;
      esac
      window_case "$tool-long" "${size%x*}" "${size#*x}" "$work/few/$tool.ref" "$@"
      [ -n "$pacer" ] && kill -KILL "$pacer" 2> /dev/null
    done
  done
  echo
  echo "7. A window smaller than a progress line: $tmux_version, detached sessions, status off; the run is"
  echo "   the pane's own command, so the history is empty before it: TOOL IN OUT with IN"
  echo "     small: f0.raw (normify, 2000 bytes), f2.vup (unvup), f3.smp (vup), OUT a file"
  echo "     long: as in 5. (normify r64.raw pace, unvup r64.vup pace, vup -t1 r256.smp /dev/null)"
  echo "   history lines: #{history_size} once the run has ended; printed once: the same after cat of the"
  echo "   screen the run prints with no terminal, into a window of the same size; history-limit 500000"
  echo "   tool     run    window  history lines  printed once  run time  exit"
  local run st h
  for tool in normify unvup vup; do
    for run in small-80x24 small-10x3 small-1x1 long-10x3 long-1x1; do
      st=$(cat "$d/$tool-$run/status" 2> /dev/null)
      # shellcheck disable=SC2086  # the status and the two times
      set -- $st
      # tmux drops a tenth of the history at once when it reaches its limit.
      h=$(cat "$d/$tool-$run/history" 2> /dev/null || echo -)
      case $h in *[!0-9]* | "") ;; *) [ "$h" -ge 450000 ] && h=">= 450000" ;; esac
      printf '   %-8s %-6s %6s  %13s  %12s  %8s  %4s\n' "$tool" "${run%-*}" "${run#*-}" "$h" \
        "$(cat "$d/$tool-$run/refhistory" 2> /dev/null || echo -)" \
        "$([ $# -eq 3 ] && awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f s", (b - a) / 1e9 }' || echo -)" \
        "${1:--}"
    done
  done
}

for m in $only; do
  case $m in
    [1-7]) ;;
    *) echo "bench/terminal.sh: no measurement $m" >&2 && continue ;;
  esac
  start=$(ms)
  "measure$m"
  echo "   ($(((($(ms) - start) + 500) / 1000)) s)"
done
