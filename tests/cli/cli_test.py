#!/usr/bin/env python3
"""The command line of the built program, case by case.

Each case starts `quillon` from the application folder with a fresh home,
settings written by hand and virtual drives (the demo disc of quillon-mkdemo,
blank and used CD-RWs, an empty drive), with no display of any kind in its
environment, and checks its exit status, what it printed and the files it
wrote: tracks decoded with flac and compared with the disc's bytes, images
and burnt discs compared with the disc. The disc's ids are computed here from
the cue sheet, independently of the program.

    cli_test.py --build BUILD --mkdemo PROGRAM CASE   run one case
    cli_test.py --list                               the case names
"""
import argparse
import base64
import hashlib
import http.server
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import wave
import zlib

FRAME = 2352


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


# ---- the disc, read from its cue sheet --------------------------------------------------

class Disc:
    def __init__(self, folder):
        self.cue = os.path.join(folder, "demo.cue")
        self.bin = os.path.join(folder, "demo.bin")
        self.starts = []
        for line in open(self.cue):
            m = re.match(r"\s*INDEX 01 (\d+):(\d+):(\d+)", line)
            if m:
                mm, ss, ff = map(int, m.groups())
                self.starts.append((mm * 60 + ss) * 75 + ff)
        self.leadout = os.path.getsize(self.bin) // FRAME

    def track_bytes(self, number):
        ends = self.starts[1:] + [self.leadout]
        with open(self.bin, "rb") as f:
            f.seek(self.starts[number - 1] * FRAME)
            return f.read((ends[number - 1] - self.starts[number - 1]) * FRAME)

    def cddb_id(self):
        n = sum(sum(int(d) for d in str((lba + 150) // 75)) for lba in self.starts)
        t = (self.leadout + 150) // 75 - (self.starts[0] + 150) // 75
        return "%08x" % (((n % 255) << 24) | (t << 8) | len(self.starts))

    def accuraterip_id(self):
        id1 = sum(self.starts) + self.leadout
        id2 = sum(max(lba, 1) * i for i, lba in enumerate(self.starts, 1)) + self.leadout * (len(self.starts) + 1)
        return "%03d-%08x-%08x-%s" % (len(self.starts), id1 & 0xFFFFFFFF, id2 & 0xFFFFFFFF, self.cddb_id())

    def musicbrainz_id(self):
        # SHA-1 of the table in hex (first and last track, lead-out and 99
        # track offsets, each + 150), base64 with "._-" for "+/=".
        offsets = [self.leadout + 150] + [lba + 150 for lba in self.starts]
        offsets += [0] * (100 - len(offsets))
        text = "%02X%02X" % (1, len(self.starts)) + "".join("%08X" % o for o in offsets)
        digest = base64.b64encode(hashlib.sha1(text.encode()).digest()).decode()
        return digest.replace("+", ".").replace("/", "_").replace("=", "-")


# ---- one run of the program ----------------------------------------------------------

class Run:
    def __init__(self, build, disc, drives, cddb_port=9, musicbrainz_port=9):
        self.appdir = os.path.join(build, "appdir")
        self.disc = disc
        self.dir = tempfile.mkdtemp(prefix="quillon-cli-")
        self.out = os.path.join(self.dir, "out")
        for sub in ("home", "config/Quillon", "run", "out", "data", "cache"):
            os.makedirs(os.path.join(self.dir, sub), exist_ok=True)
        with open(os.path.join(self.dir, "config/Quillon/registry.ini"), "w", newline="") as f:
            f.write("[SOFTWARE\\Quillon]\r\nLangue=1\r\nFirstLaunch=1\r\n")
        with open(os.path.join(self.dir, "config/Quillon/Ripper.ini"), "w", newline="") as f:
            f.write(f"[SAUVEGARDE]\r\nChemin={self.out}\r\n[Output]\r\nRep=false\r\n"
                    f"[CDDB]\r\nServeur=http://127.0.0.1:{cddb_port}/\r\nQuery=~cddb/cddb.cgi\r\n"
                    "user=cli@example.org\r\nsite=localhost\r\nAuto=false\r\n"
                    f"[MusicBrainz]\r\nServer=http://127.0.0.1:{musicbrainz_port}/\r\n"
                    f"CoverServer=http://127.0.0.1:{musicbrainz_port}/\r\nContact=cli@example.org\r\n")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CURRENT_DESKTOP")}
        env.update(HOME=f"{self.dir}/home", XDG_CONFIG_HOME=f"{self.dir}/config", XDG_DATA_HOME=f"{self.dir}/data",
                   XDG_CACHE_HOME=f"{self.dir}/cache", XDG_RUNTIME_DIR=f"{self.dir}/run", QUILLON_REAL_DRIVES="0",
                   QUILLON_VIRTUAL_DRIVES=";".join(self.fill(d) for d in drives))
        self.env = env

    def fill(self, text):
        return text.format(demo_cue=self.disc.cue, out=self.out, dir=self.dir)

    def start(self, args):
        return subprocess.Popen(["./quillon"] + [self.fill(a) for a in args], cwd=self.appdir, env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def run(self, args):
        p = self.start(args)
        out, err = p.communicate(timeout=90)
        return p.returncode, out, err

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


# ---- checks of the files a case leaves --------------------------------------------------

def flac_audio(path):
    r = subprocess.run(["flac", "-s", "-d", "-c", "--force-raw-format", "--endian=little", "--sign=signed", path],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        fail(f"flac -d {path}: {r.stderr.decode(errors='replace').strip()}")
    return r.stdout


def wav_audio(path):
    with wave.open(path, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, 44100):
            fail(f"{path} is not 16-bit stereo 44.1 kHz")
        return w.readframes(w.getnframes())


def tracks_ripped(run, numbers, ext, decode):
    names = sorted(n for n in os.listdir(run.out) if n.endswith("." + ext))
    got = [int(n[:2]) for n in names]
    if got != numbers:
        fail(f"{ext} files for tracks {got}, wanted {numbers}: {os.listdir(run.out)}")
    for name in names:
        if decode(os.path.join(run.out, name)) != run.disc.track_bytes(int(name[:2])):
            fail(f"{name} does not hold the bytes of track {int(name[:2])}")
    leftovers = [n for n in os.listdir(run.out) if not n.endswith(("." + ext, ".log", ".cue", ".m3u8"))]
    if leftovers:
        fail(f"files besides the tracks and the log: {leftovers}")


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        if fa.read() != fb.read():
            fail(f"{a} differs from {b}")


def check_rip_flac_all(run, out, err):
    tracks_ripped(run, list(range(1, len(run.disc.starts) + 1)), "flac", flac_audio)
    if not any(n.endswith(".log") for n in os.listdir(run.out)):
        fail("no rip log")


def opus_audio_length(path):
    """The samples opusdec gives back at the disc's rate, in bytes, after
    opusinfo found the stream valid with its R128 gains and no output gain."""
    info = subprocess.run(["opusinfo", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if info.returncode != 0 or "WARNING" in info.stdout:
        fail(f"opusinfo {path}:\n{info.stdout}")
    for wanted in ("R128_TRACK_GAIN=", "R128_ALBUM_GAIN=", "Playback gain: 0 dB"):
        if wanted not in info.stdout:
            fail(f"opusinfo {path}: no {wanted}\n{info.stdout}")
    wav = path + ".wav"
    r = subprocess.run(["opusdec", "--quiet", "--rate", "44100", path, wav], stderr=subprocess.PIPE)
    if r.returncode != 0:
        fail(f"opusdec {path}: {r.stderr.decode(errors='replace').strip()}")
    with wave.open(wav, "rb") as w:
        frames = w.getnframes()
    os.remove(wav)
    return frames * 4


def check_rip_opus_some(run, out, err):
    names = sorted(n for n in os.listdir(run.out) if n.endswith(".opus"))
    if [int(n[:2]) for n in names] != [1, 3]:
        fail(f"opus files {names}, wanted tracks 1 and 3")
    for name in names:
        if opus_audio_length(os.path.join(run.out, name)) != len(run.disc.track_bytes(int(name[:2]))):
            fail(f"{name} does not decode to the length of track {int(name[:2])}")
    logs = [n for n in os.listdir(run.out) if n.endswith(".log")]
    if not logs:
        fail("no rip log")
    with open(os.path.join(run.out, logs[0]), encoding="utf-8") as f:
        log = f.read()
    if "Output format: OPUS" not in log or "Album gain over tracks 1, 3 only: not the whole disc" not in log:
        fail(f"the rip log:\n{log}")


def check_rip_wav_some(run, out, err):
    tracks_ripped(run, [2, 4, 5], "wav", wav_audio)


def rip_log(run):
    logs = [n for n in os.listdir(run.out) if n.endswith(".log")]
    if len(logs) != 1:
        fail(f"one rip log wanted: {os.listdir(run.out)}")
    return open(os.path.join(run.out, logs[0]), encoding="utf-8").read()


def check_rip_secure_clean(run, out, err):
    tracks_ripped(run, list(range(1, len(run.disc.starts) + 1)), "wav", wav_audio)
    log = rip_log(run)
    if "\nRead mode: Secure" not in log or "Copy finished with errors" in log:
        fail("the log does not tell a clean secure rip:\n" + log)


def check_rip_secure_damaged(run, out, err):
    # Every track written whole; track 2 exact outside sectors 1500-1505,
    # which are silence.
    names = sorted(n for n in os.listdir(run.out) if n.endswith(".wav"))
    if [int(n[:2]) for n in names] != list(range(1, len(run.disc.starts) + 1)):
        fail(f"not every track was written: {os.listdir(run.out)}")
    for name in names:
        number = int(name[:2])
        got, want = wav_audio(os.path.join(run.out, name)), run.disc.track_bytes(number)
        if number == 2:
            first = (1500 - run.disc.starts[1]) * FRAME
            if len(got) != len(want) or got[first:first + 6 * FRAME] != bytes(6 * FRAME):
                fail("track 2 is not whole with its unreadable sectors silent")
            got, want = got[:first] + got[first + 6 * FRAME:], want[:first] + want[first + 6 * FRAME:]
        if got != want:
            fail(f"{name} differs from the disc outside the damage")
    log = rip_log(run)
    for line in ["\nRead mode: Secure", "\n  Unrecoverable sectors: 6 (00:20.00-00:20.05)\n",
                 "\n  Verdict: Copy finished with errors: 6 unrecoverable sectors at 00:20.00-00:20.05\n"]:
        if line not in log:
            fail(f"the log lacks {line!r}:\n{log}")


def check_image(run, out, err):
    same_file(f"{run.dir}/copy.bin", run.disc.bin)
    cue = open(f"{run.dir}/copy.cue").read()
    if 'FILE "copy.bin" BINARY' not in cue or cue.count("TRACK") != len(run.disc.starts):
        fail("the cue sheet does not describe the image:\n" + cue)


def check_rip_flac_first_two(run, out, err):
    tracks_ripped(run, [1, 2], "flac", flac_audio)


def check_image_in_new_folder(run, out, err):
    same_file(f"{run.dir}/new/sub/copy.bin", run.disc.bin)
    if not os.path.exists(f"{run.dir}/new/sub/copy.cue"):
        fail("no cue file beside the image")


def check_no_image_written(run, out, err):
    written = [n for n in os.listdir(run.dir) if n.startswith("disc.")]
    if written:
        fail(f"files written for a refused name: {written}")


def check_burnt(run, out, err):
    same_file(f"{run.out}/burnt.bin", run.disc.bin)


# ---- the cases ---------------------------------------------------------------------------

DISC = ["cue:{demo_cue}"]
BURN = ["cue:{demo_cue}", "blank:cdrw,image={out}/burnt"]
USAGE = "Usage: quillon [--drive N]"

# name: (drives, arguments, exit status, texts on stdout, texts on stderr, check)
CASES = {
    "help": ([], ["--help"], 0, ["drives", "toc", "CDDB, AccurateRip and\n", "MusicBrainz disc ids\n", "lookup", "rip [--format", "image FILE.bin", "burn FILE.cue",
                                 "erase [--full]", "--drive N"], [], None),
    "drives": (["cue:{demo_cue}", "blank:cdrw", "used:cdrw", "empty:"], ["drives"], 0,
               ["1\t0:0:0\tQUILLON\tVIRTUAL CD-ROM\twriter\taudio CD\n", "2\t0:1:0\tQUILLON\tVIRTUAL CD-RW\twriter\tblank CD-RW\n",
                "\taudio CD-RW\n", "4\t0:3:0\tQUILLON\tVIRTUAL CD-RW\twriter\tno disc\n"], [], None),
    "toc": (["blank:cdrw"] + DISC, ["toc"], 0,
            ["Drive 2:", "    1  00:02.00  00:16.00  audio\n", "    6  01:36.00  00:33.00  audio\n",
             "CDDB disc id: {cddb}\n", "AccurateRip disc id: {accuraterip}\n",
             "MusicBrainz disc id: {musicbrainz}\n"], [], None),
    "rip_flac": (DISC, ["rip", "--format", "flac"], 0, [], ["Track 6/6: 100%"], check_rip_flac_all),
    "rip_opus_tracks": (DISC, ["rip", "--format", "opus", "--tracks", "1,3"], 0, [],
                        ["Track 1/2: 100%", "Track 3 (2/2): 100%"], check_rip_opus_some),
    "rip_wav_tracks": (DISC, ["rip", "--format=wav", "--tracks", "2,4-5", "--output", "{out}"], 0, [],
                       ["Track 2 (1/3): 100%", "Track 5 (3/3): 100%"], check_rip_wav_some),
    # Progress counts the tracks asked for; the format is read in any case.
    "rip_first_tracks": (DISC, ["rip", "--format", "FLAC", "--tracks", "1-2"], 0, [],
                         ["Track 1/2: 100%", "Track 2/2: 100%"], check_rip_flac_first_two),
    "image_makes_its_folder": (DISC, ["image", "{dir}/new/sub/copy.bin"], 0, [],
                               ["Image written: {dir}/new/sub/copy.bin (cue file {dir}/new/sub/copy.cue)"],
                               check_image_in_new_folder),
    "rip_secure": (DISC, ["rip", "--secure", "--format", "wav"], 0, [], [], check_rip_secure_clean),
    # A damaged disc: secure mode goes on and writes every track, the
    # command says which tracks are damaged; burst mode stops.
    "rip_secure_damaged": (["cue:{demo_cue},bad=1500-1505"], ["rip", "--secure", "--format", "wav"], 1, [],
                           ["quillon: track 2 has unrecoverable sectors"], check_rip_secure_damaged),
    "rip_burst_damaged": (["cue:{demo_cue},bad=1500-1505"], ["rip", "--format", "wav"], 1, [],
                          ["Read error: the drive could not read the disc. Ripping has been stopped."], None),
    "image": (DISC, ["image", "{dir}/copy.bin"], 0, [], ["Image written"], check_image),
    "burn": (BURN, ["burn", "{demo_cue}"], 0, [], ["Burning: 100%"], check_burnt),
    "burn_test_write": (BURN, ["burn", "{demo_cue}", "--test"], 0, [], ["Test write"], None),
    "erase": (DISC + ["used:cdrw"], ["erase"], 0, [], ["Disc erased in drive 2"], None),
    # Errors: what failed is named, with status 1; a command line that
    # cannot be understood gets the usage and status 2.
    "burn_missing_cue": (BURN, ["burn", "{dir}/missing.cue"], 1, [],
                         ["cannot open the cue file '{dir}/missing.cue': No such file or directory"], None),
    "burn_no_blank_disc": (DISC, ["burn", "{demo_cue}"], 1, [], ["no drive holds a blank CD-R or CD-RW"], None),
    "burn_speed_not_offered": (BURN, ["burn", "{demo_cue}", "--speed", "3"], 1, [],
                               ["drive 2 (QUILLON VIRTUAL CD-RW) offers no speed 3 for this disc (it offers 1, 2, 4"], None),
    "lookup_no_server": (DISC, ["lookup"], 1, [], ["the lookup failed: CDDB: no answer from the server"], None),
    "toc_no_disc": (["empty:", "blank:cdrw"], ["toc"], 1, [], ["no drive holds an audio CD"], None),
    "toc_empty_drive": (["empty:"], ["--drive", "1", "toc"], 1, [], ["there is no disc in the drive"], None),
    "toc_no_such_drive": (DISC, ["--drive", "3", "toc"], 1, [], ["there is no drive 3: 1 drive was found"], None),
    "erase_pressed_cd": (DISC, ["--drive", "1", "erase"], 1, [], ["drive 1 (QUILLON VIRTUAL CD-ROM) does not hold a CD-RW"], None),
    "rip_no_such_track": (DISC, ["rip", "--tracks", "7"], 1, [], ["the disc has no track 7 (it has 6)"], None),
    "bad_format": (DISC, ["rip", "--format", "aiff"], 2, [], ["unknown format 'aiff'", USAGE], None),
    "bad_option": (DISC, ["toc", "--full"], 2, [], ["'toc' has no option '--full'", USAGE], None),
    "bad_tracks": (DISC, ["rip", "--tracks", "3-1"], 2, [], ["bad track list '3-1'", USAGE], None),
    "image_without_file": (DISC, ["image"], 2, [], ["'image' needs a file", USAGE], None),
    "bad_drive_number": (DISC, ["--drive", "0", "toc"], 2, [], ["option '--drive' needs a number from 1", USAGE], None),
    "drive_without_number": (DISC, ["--drive", "toc"], 2, [],
                             ["option '--drive' needs a number from 1, not 'toc'", USAGE], None),
    "unknown_word": (DISC, ["ripp"], 2, [], ["quillon: unknown command 'ripp'\n" + USAGE], None),
    "image_other_name": (DISC, ["image", "{dir}/disc.wav"], 2, [],
                         ["the file name must end in .bin or .flac (not '{dir}/disc.wav')", USAGE],
                         check_no_image_written),
    "burn_not_audio": (BURN, ["burn", "{dir}/home", "quillon"], 1, [],
                       ["is not a file.", "/quillon\" is not an audio file (WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3).",
                        "These audio files cannot be burnt.", "cannot burn 2 audio files on drive 2"], None),
    "burn_cue_among_files": (BURN, ["burn", "{demo_cue}", "quillon"], 2, [],
                             ["'burn' takes one cue file, or audio files", USAGE], None),
    "burn_gap_with_cue": (BURN, ["burn", "{demo_cue}", "--gap", "0"], 2, [], ["option '--gap' is for audio files", USAGE],
                          None),
}


def run_case(name, build, disc):
    drives, args, status, outs, errs, check = CASES[name]
    run = Run(build, disc, drives)
    try:
        table_case(run, args, status, outs, errs, check)
    finally:
        run.close()


def table_case(run, args, status, outs, errs, check):
    code, out, err = run.run(args)
    ids = {"cddb": run.disc.cddb_id(), "accuraterip": run.disc.accuraterip_id(),
           "musicbrainz": run.disc.musicbrainz_id()}
    if code != status:
        fail(f"exit status {code}, wanted {status}\nstdout:\n{out}\nstderr:\n{err}")
    for text in outs:
        for name, value in ids.items():
            text = text.replace("{" + name + "}", value)
        if run.fill(text) not in out:
            fail(f"stdout lacks {text!r}:\n{out}")
    for text in errs:
        if run.fill(text) not in err:
            fail(f"stderr lacks {text!r}:\n{err}")
    if check:
        check(run, out, err)


def wait_for(predicate, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.05)
    fail(f"timed out waiting for {what}")


def case_busy_drive_and_stop(build, disc):
    """A slow rip holds its drive: a second program is refused; Ctrl+C stops
    the rip as the window's Stop does, leaving only whole tracks."""
    run = Run(build, disc, ["cue:{demo_cue},speed=1"])
    try:
        busy_drive_and_stop(run)
    finally:
        run.close()


def busy_drive_and_stop(run):
    rip = run.start(["rip", "--format", "flac"])
    try:
        wait_for(lambda: os.path.exists(f"{run.dir}/run") and any(
            n.startswith("quillon-drive-") for n in os.listdir(f"{run.dir}/run")) and any(
            n.endswith(".flac") or n.startswith(".") for n in os.listdir(run.out)) or rip.poll() is not None,
                 30, "the rip to start writing")
        code, out, err = run.run(["toc"])
        if code != 1 or "is in use by another program" not in err:
            fail(f"second program: status {code}, stderr:\n{err}")
        rip.send_signal(signal.SIGINT)
        _, rip_err = rip.communicate(timeout=60)
    finally:
        if rip.poll() is None:
            rip.kill()
    # Ctrl+C ends with 130 as terminal programs do, and prints no question
    # that nobody answers.
    if rip.returncode != 130 or "stopped" not in rip_err or "Do you want to stop" in rip_err:
        fail(f"stopped rip: status {rip.returncode}, stderr:\n{rip_err}")
    done = sorted(int(n[:2]) for n in os.listdir(run.out) if n.endswith(".flac"))
    if done == list(range(1, len(run.disc.starts) + 1)):
        fail("the rip ended before it was stopped")
    tracks_ripped(run, done, "flac", flac_audio)


class CddbServer:
    """Answers CDDB queries over HTTP with one record; keeps every command."""
    TITLES = ["Opening", "Second Song", "Interlude", "Fourth", "Fifth", "Finale"]

    def __init__(self):
        self.commands = []
        self.greetings = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                params = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
                command = " ".join(params.get("cmd", [""])[0].split())
                server.commands.append(command)
                server.greetings.append(params.get("hello", [""])[0])
                body = server.answer(command).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def answer(self, command):
        words = command.split()
        if command.startswith("cddb query") and len(words) > 2:
            return f"200 rock {words[2]} Cli Artist / Cli Album\r\n"
        if command.startswith("cddb read") and len(words) > 3:
            lines = [f"210 {words[2]} {words[3]} CD database entry follows", "# xmcd", "#", "DISCID=" + words[3],
                     "DTITLE=Cli Artist / Cli Album", "DYEAR=2024", "DGENRE=Rock"]
            lines += [f"TTITLE{i}={t}" for i, t in enumerate(self.TITLES)]
            lines += ["EXTD="] + [f"EXTT{i}=" for i in range(len(self.TITLES))] + ["PLAYORDER=", "."]
            return "\r\n".join(lines) + "\r\n"
        return "500 Unrecognized command.\r\n"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def case_lookup_cache_and_rip(build, disc):
    """lookup asks the server and stores the record; a second lookup and a rip
    take it from the cache, as the window does after a disc load."""
    server = CddbServer()
    run = Run(build, disc, DISC, cddb_port=server.port)
    try:
        code, out, err = run.run(["lookup"])
        if code != 0 or "Artist: Cli Artist\nAlbum: Cli Album\nYear: 2024\nGenre: Rock\n1\tOpening\n" not in out:
            fail(f"lookup: status {code}\nstdout:\n{out}\nstderr:\n{err}")
        asked = len(server.commands)
        code, again, err = run.run(["lookup"])
        if code != 0 or again != out or len(server.commands) != asked:
            fail(f"second lookup: status {code}, {len(server.commands) - asked} new requests\n{again}\n{err}")
        code, _, err = run.run(["rip", "--format", "flac", "--tracks", "2"])
        if code != 0:
            fail(f"rip: status {code}\n{err}")
        name = os.path.join(run.out, "02 - Second Song.flac")
        if not os.path.exists(name):
            fail(f"no {name}: {os.listdir(run.out)}")
        tags = subprocess.run(["metaflac", "--export-tags-to=-", name], stdout=subprocess.PIPE, text=True).stdout
        for tag in ("ARTIST=Cli Artist", "ALBUM=Cli Album", "TITLE=Second Song"):
            if tag not in tags:
                fail(f"{name} lacks {tag}:\n{tags}")
        if flac_audio(name) != disc.track_bytes(2):
            fail(f"{name} does not hold the bytes of track 2")
    finally:
        run.close()
        server.close()


def tiny_png():
    """A real 2x2 PNG, so that a tag writer that reads its size finds one."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"\xff\x80\x00" * 2 for _ in range(2))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


RELEASES = [("5a1e0c2b-7f3d-4e8a-9b1c-2d3e4f5a6b70", "Harbour Nights", "The Lanterns", "2001-05-14", "GB", ""),
            ("5a1e0c2b-7f3d-4e8a-9b1c-2d3e4f5a6b71", "Harbour Nights (Deluxe)", "The Lanterns", "2011", "XE", " (live)")]
TRACKS = ["Tide In", "Breakwater", "Lamp Room", "Shoals", "Fog Signal", "Tide Out"]


class MusicBrainzServer:
    """The web service's disc id request (ws/2 JSON) and the Cover Art
    Archive's front cover on one port; keeps each request's path and
    User-Agent. `releases` empty answers 404, as the service does for an
    unknown disc."""

    def __init__(self, disc_id, releases=RELEASES, delay=0):
        self.requests = []
        self.closing = threading.Event()
        self.cover = tiny_png()
        answer = {"id": disc_id, "releases": [self.release(disc_id, *r) for r in releases]}
        self.answer = json.dumps(answer).encode() if releases else None
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append((self.path, self.headers.get("User-Agent", "")))
                path = urllib.parse.urlsplit(self.path).path
                if delay and path.startswith("/ws/2/"):
                    server.closing.wait(delay)  # a slow service
                if path == "/ws/2/discid/" + disc_id and server.answer:
                    self.reply(200, "application/json", server.answer)
                elif path.startswith("/release/") and path.endswith("/front"):
                    self.reply(200, "image/png", server.cover)
                else:
                    self.reply(404, "application/json", b'{"error": "Not Found"}')

            def reply(self, status, kind, body):
                try:
                    self.send_response(status)
                    self.send_header("Content-Type", kind)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the program gave up waiting (a cancelled lookup)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    @staticmethod
    def release(disc_id, mbid, title, artist, date, country, suffix):
        credit = [{"name": artist, "joinphrase": "",
                   "artist": {"id": "6a4b2f2c-1c33-4a8e-9d4f-1d7f1f1c0a11", "name": artist}}]
        tracks = [{"id": "11111111-0000-4000-8000-%012d" % i, "position": i, "number": str(i), "title": t + suffix,
                   "length": 20000, "artist-credit": credit,
                   "recording": {"id": "22222222-0000-4000-8000-%012d" % i, "title": t, "isrcs": []}}
                  for i, t in enumerate(TRACKS, 1)]
        return {"id": mbid, "title": title, "date": date, "country": country, "artist-credit": credit,
                "media": [{"position": 1, "format": "CD", "track-count": len(tracks),
                           "discs": [{"id": disc_id}], "tracks": tracks}]}

    def paths(self, prefix):
        return [p for p, _ in self.requests if p.startswith(prefix)]

    def close(self):
        self.closing.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def expect(code, out, err, status, what):
    if code != status:
        fail(f"{what}: exit status {code}, wanted {status}\nstdout:\n{out}\nstderr:\n{err}")


def flac_tags(path):
    return subprocess.run(["metaflac", "--export-tags-to=-", path], stdout=subprocess.PIPE, text=True).stdout


def case_musicbrainz_lookup_and_rip(build, disc):
    """MusicBrainz before CDDB: lookup lists the releases and takes the
    first, --release 2 takes the second from the cache; rip names and tags
    the files after the chosen release, with its front cover."""
    mb = MusicBrainzServer(disc.musicbrainz_id())
    cddb = CddbServer()
    run = Run(build, disc, DISC, cddb_port=cddb.port, musicbrainz_port=mb.port)
    first, second = RELEASES
    try:
        code, out, err = run.run(["lookup"])
        expect(code, out, err, 0, "lookup")
        # MusicBrainz gives no genre: none is made up.
        want = (f"Artist: The Lanterns\nAlbum: Harbour Nights\nYear: 2001\nGenre: \n1\tTide In\n2\tBreakwater\n"
                f"3\tLamp Room\n4\tShoals\n5\tFog Signal\n6\tTide Out\nMusicBrainz 2 releases:\n"
                f"* 1\t{first[0]}\tThe Lanterns / Harbour Nights (2001-05-14, GB, CD)\n"
                f"  2\t{second[0]}\tThe Lanterns / Harbour Nights (Deluxe) (2011, XE, CD)\n")
        if out != want:
            fail(f"lookup printed:\n{out}\nwanted:\n{want}\nstderr:\n{err}")
        if "Titles from MusicBrainz release 1 of 2: The Lanterns / Harbour Nights" not in err:
            fail(f"lookup does not say which release it took:\n{err}")
        asked = mb.paths("/ws/2/discid/")
        if asked != [f"/ws/2/discid/{disc.musicbrainz_id()}?inc=artist-credits+labels+recordings+release-groups+isrcs+genres&fmt=json"]:
            fail(f"MusicBrainz requests: {mb.requests}")
        if not mb.requests[0][1].startswith("Quillon/") or "cli@example.org" not in mb.requests[0][1]:
            fail(f"User-Agent {mb.requests[0][1]!r}")
        if cddb.commands:
            fail(f"the CDDB server was asked although MusicBrainz answered: {cddb.commands}")

        code, out, err = run.run(["lookup", "--release", "2"])
        expect(code, out, err, 0, "lookup --release 2")
        if "Album: Harbour Nights (Deluxe)\nYear: 2011\n" not in out or "2\tBreakwater (live)\n" not in out or \
                f"* 2\t{second[0]}" not in out or len(mb.paths("/ws/2/")) != 1:
            fail(f"lookup --release 2 (from the cache):\n{out}\n{err}\nrequests {mb.requests}")

        # The choice is remembered: a plain lookup shows release 2 again, and
        # a rip takes it without being told.
        code, out, err = run.run(["lookup"])
        expect(code, out, err, 0, "lookup after --release 2")
        if "Album: Harbour Nights (Deluxe)\n" not in out or f"* 2\t{second[0]}" not in out or \
                len(mb.paths("/ws/2/")) != 1:
            fail(f"lookup after --release 2:\n{out}\n{err}\nrequests {mb.requests}")
        # The choice is remembered: a rip takes release 2 without being told.
        covers = len(mb.paths("/release/"))
        code, out, err = run.run(["rip", "--format", "flac", "--tracks", "2"])
        expect(code, out, err, 0, "rip")
        name = os.path.join(run.out, "02 - Breakwater (live).flac")
        if not os.path.exists(name):
            fail(f"no {name}: {os.listdir(run.out)}\n{err}")
        tags = flac_tags(name)
        for tag in ("ALBUM=Harbour Nights (Deluxe)", "TITLE=Breakwater (live)", "ARTIST=The Lanterns",
                    f"MUSICBRAINZ_ALBUMID={second[0]}", f"MUSICBRAINZ_DISCID={disc.musicbrainz_id()}"):
            if tag not in tags:
                fail(f"{name} lacks {tag}:\n{tags}")
        if mb.paths("/release/")[covers:] != [f"/release/{second[0]}/front"]:
            fail(f"cover requests: {mb.requests}")
        pictures = subprocess.run(["metaflac", "--list", "--block-type=PICTURE", name], stdout=subprocess.PIPE,
                                  text=True).stdout
        if "MIME type: image/png" not in pictures or f"data length: {len(mb.cover)}" not in pictures:
            fail(f"{name} has no front cover:\n{pictures}")
        if flac_audio(name) != disc.track_bytes(2):
            fail(f"{name} does not hold the bytes of track 2")

        code, out, err = run.run(["rip", "--release", "3"])
        expect(code, out, err, 1, "rip --release 3")
        if "there is no release 3: MusicBrainz lists 2 releases for this disc" not in err:
            fail(f"rip --release 3:\n{err}")
        if cddb.commands:
            fail(f"the CDDB server was asked: {cddb.commands}")
    finally:
        run.close()
        cddb.close()
        mb.close()


def full_release_answer(disc_id):
    """The web service's answer in its full shape (labels, release group,
    genres, three media, a hidden track), kept as a test file; the disc is
    the second medium of the first release."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "musicbrainz", "data",
                        "full_release_answer.json")
    with open(path, encoding="utf-8") as f:
        return f.read().replace("lwHl8fGzJyLXQR33ug60E8jhf4k-", disc_id)


def mutagen_id3(path):
    """The ID3v2 frames of an MP3 as mutagen reads them: {"TPE2": [...], "TXXX:BARCODE": [...]}."""
    script = ("import json, sys\nfrom mutagen.id3 import ID3\n"
              "t = ID3(sys.argv[1], translate=False, load_v1=False)\n"
              "print(json.dumps({'version': list(t.version), 'frames': {k: [str(v) for v in f.text] "
              "for k, f in t.items() if hasattr(f, 'text')}}))\n")
    r = subprocess.run(["/usr/bin/python3", "-c", script, path], capture_output=True, text=True)
    if r.returncode != 0:
        fail(f"mutagen cannot read {path}: {r.stderr}")
    return json.loads(r.stdout)


def case_musicbrainz_full_release_tags(build, disc):
    """Every field of a release in the service's full answer reaches the
    tags, under the names the common taggers use: FLAC read with metaflac,
    MP3 (ID3v2.4) with mutagen."""
    mb = MusicBrainzServer(disc.musicbrainz_id())
    mb.answer = full_release_answer(disc.musicbrainz_id()).encode()
    run = Run(build, disc, DISC, musicbrainz_port=mb.port)
    try:
        code, out, err = run.run(["lookup", "--release", "1"])
        expect(code, out, err, 0, "lookup")
        if "Genre: Jazz\n" not in out or "disc 2 of 3" not in out:
            fail(f"lookup:\n{out}\n{err}")
        code, out, err = run.run(["rip", "--format", "flac", "--tracks", "3"])
        expect(code, out, err, 0, "rip flac")
        name = os.path.join(run.out, "03 - \u00c7a va_.flac")
        if not os.path.exists(name):
            fail(f"no {name}: {os.listdir(run.out)}\n{err}")
        tags = flac_tags(name).splitlines()
        want = ["TITLE=\u00c7a va?", "ARTIST=Ingrid S\u00e6ther feat. \u00c9lodie Marchand",
                "ALBUMARTIST=Ingrid S\u00e6ther & Fjordlys", "ALBUMARTISTSORT=S\u00e6ther, Ingrid & Fjordlys",
                "ARTISTSORT=S\u00e6ther, Ingrid feat. Marchand, \u00c9lodie", "ALBUM=Night Ferries",
                "DATE=2009-10-05", "ORIGINALDATE=2008-11-21", "GENRE=Jazz", "GENRE=folk", "GENRE=nordic folk",
                "DISCNUMBER=2", "DISCTOTAL=3", "TOTALDISCS=3", "DISCSUBTITLE=Oslo", "MEDIA=CD",
                "LABEL=Grappa", "LABEL=Heilo", "CATALOGNUMBER=GRAPPA 4321", "BARCODE=7041889501234",
                "RELEASECOUNTRY=NO", "RELEASESTATUS=official", "RELEASETYPE=album", "RELEASETYPE=live",
                "SCRIPT=Latn", "MUSICBRAINZ_RELEASEGROUPID=5e6f7a8b-1111-4222-8333-944455556666",
                "MUSICBRAINZ_ALBUMID=0f3c9e1a-7b2d-4c8e-9a1f-2d3e4f5a6b7c",
                "MUSICBRAINZ_RELEASETRACKID=d0000000-0000-4000-8000-000000000203"]
        missing = [t for t in want if t not in tags]
        if missing:
            fail(f"{name} lacks {missing}:\n" + "\n".join(tags))

        code, out, err = run.run(["rip", "--format", "mp3", "--tracks", "2"])
        expect(code, out, err, 0, "rip mp3")
        mp3 = os.path.join(run.out, "02 - Kveldsb\u00e5t.mp3")
        if not os.path.exists(mp3):
            fail(f"no {mp3}: {os.listdir(run.out)}\n{err}")
        got = mutagen_id3(mp3)
        frames = got["frames"]
        want = {"TPE2": ["Ingrid S\u00e6ther & Fjordlys"], "TSO2": ["S\u00e6ther, Ingrid & Fjordlys"],
                "TSOP": ["S\u00e6ther, Ingrid & Fjordlys"], "TDOR": ["2008-11-21"], "TSST": ["Oslo"],
                "TMED": ["CD"], "TPUB": ["Grappa", "Heilo"], "TCON": ["Jazz", "folk", "nordic folk"],
                "TPOS": ["2/3"], "TXXX:CATALOGNUMBER": ["GRAPPA 4321"], "TXXX:BARCODE": ["7041889501234"],
                "TXXX:MusicBrainz Album Release Country": ["NO"], "TXXX:MusicBrainz Album Status": ["official"],
                "TXXX:MusicBrainz Album Type": ["album", "live"], "TXXX:SCRIPT": ["Latn"],
                "TXXX:MusicBrainz Release Group Id": ["5e6f7a8b-1111-4222-8333-944455556666"]}
        wrong = {k: frames.get(k) for k, v in want.items() if frames.get(k) != v}
        if got["version"][:2] != [2, 4] or wrong or "TSRC" in frames:
            fail(f"{mp3}: ID3v2 {got['version']}, wrong frames {wrong} (an all-zero ISRC is none)\n{frames}")
    finally:
        run.close()
        mb.close()


def case_musicbrainz_no_match_then_cddb(build, disc):
    """A disc MusicBrainz does not know is looked up on the CDDB server;
    --release then has nothing to choose from."""
    mb = MusicBrainzServer(disc.musicbrainz_id(), releases=[])
    cddb = CddbServer()
    run = Run(build, disc, DISC, cddb_port=cddb.port, musicbrainz_port=mb.port)
    try:
        code, out, err = run.run(["lookup"])
        expect(code, out, err, 0, "lookup")
        if not out.startswith("Artist: Cli Artist\nAlbum: Cli Album\n") or "MusicBrainz" in out or \
                "Titles from CDDB" not in err or len(mb.paths("/ws/2/discid/")) != 1 or not cddb.commands:
            fail(f"lookup:\n{out}\n{err}\nMusicBrainz {mb.requests}, CDDB {cddb.commands}")
        code, out, err = run.run(["lookup", "--release", "1"])
        expect(code, out, err, 1, "lookup --release 1")
        if "there is no release 1: MusicBrainz has no release of this disc" not in err:
            fail(f"lookup --release 1:\n{err}")
    finally:
        run.close()
        cddb.close()
        mb.close()


def case_lookup_cancelled(build, disc):
    """Ctrl+C ends a lookup that waits for a slow server at once; the next
    source is not asked."""
    mb = MusicBrainzServer(disc.musicbrainz_id(), delay=60)
    cddb = CddbServer()
    run = Run(build, disc, DISC, cddb_port=cddb.port, musicbrainz_port=mb.port)
    try:
        lookup = run.start(["lookup"])
        try:
            wait_for(lambda: mb.requests or lookup.poll() is not None, 30, "the MusicBrainz request")
            lookup.send_signal(signal.SIGINT)
            out, err = lookup.communicate(timeout=10)
        finally:
            if lookup.poll() is None:
                lookup.kill()
        expect(lookup.returncode, out, err, 130, "cancelled lookup")
        if "the lookup was cancelled" not in err or out or cddb.commands:
            fail(f"cancelled lookup:\n{out}\n{err}\nCDDB {cddb.commands}")
    finally:
        run.close()
        cddb.close()
        mb.close()


def cd_text_cue(run):
    """The demo disc with CD-Text (album, performer and each track's title)
    and an ISRC on track 3."""
    lines = ['CATALOG 4006381333931', 'PERFORMER "Disc Performer"', 'TITLE "Disc Album"']
    for line in open(run.disc.cue):
        line = line.rstrip("\n")
        if line.startswith("FILE "):
            line = f'FILE "{run.disc.bin}" BINARY'
        lines.append(line)
        m = re.match(r"\s*TRACK (\d+) AUDIO", line)
        if m:
            lines.append(f'    TITLE "Text Track {int(m.group(1))}"')
            if int(m.group(1)) == 3:
                lines.append("    ISRC GBAYE0100003")
    path = os.path.join(run.dir, "cdtext.cue")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def case_cd_text_when_no_server_knows(build, disc):
    """Neither MusicBrainz nor the CDDB server knows the disc: lookup shows
    its CD-Text, and a rip names the files after it without any lookup and
    tags them with the disc's ISRC."""
    mb = MusicBrainzServer(disc.musicbrainz_id(), releases=[])

    class NoMatch(CddbServer):
        def answer(self, command):
            return "202 No match for disc ID.\r\n" if command.startswith("cddb query") else super().answer(command)

    cddb = NoMatch()
    run = Run(build, disc, ["cue:{dir}/cdtext.cue"], cddb_port=cddb.port, musicbrainz_port=mb.port)
    try:
        cd_text_cue(run)
        code, out, err = run.run(["rip", "--format", "flac", "--tracks", "3"])
        expect(code, out, err, 0, "rip")
        name = os.path.join(run.out, "03 - Text Track 3.flac")
        if not os.path.exists(name) or mb.requests or cddb.commands:
            fail(f"rip from CD-Text: {os.listdir(run.out)}\n{err}\nrequests {mb.requests} {cddb.commands}")
        tags = flac_tags(name)
        for tag in ("TITLE=Text Track 3", "ALBUM=Disc Album", "ARTIST=Disc Performer", "ISRC=GBAYE0100003",
                    f"MUSICBRAINZ_DISCID={disc.musicbrainz_id()}"):
            if tag not in tags:
                fail(f"{name} lacks {tag}:\n{tags}")
        code, out, err = run.run(["lookup"])
        expect(code, out, err, 0, "lookup")
        if not out.startswith("Artist: Disc Performer\nAlbum: Disc Album\n") or "1\tText Track 1\n" not in out or \
                "Titles from the disc's CD-Text" not in err or not mb.requests or not cddb.commands:
            fail(f"lookup:\n{out}\n{err}\nrequests {mb.requests} {cddb.commands}")
    finally:
        run.close()
        cddb.close()
        mb.close()


def case_unknown_word_with_a_display(build, disc):
    """A word that is no command opens no window even where one could open:
    the usage and status 2 at once, display or not."""
    run = Run(build, disc, DISC)
    try:
        run.env.update(QT_QPA_PLATFORM="offscreen", DISPLAY=":99")
        p = run.start(["tocc"])
        try:
            out, err = p.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            p.kill()
            fail("'quillon tocc' opened its window")
        expect(p.returncode, out, err, 2, "unknown word")
        if "unknown command 'tocc'" not in err or USAGE not in err:
            fail(f"unknown word:\n{err}")
        # A disc as a desktop passes it is still let through (and opens the
        # window, here on no screen at all, so only the parse is checked).
    finally:
        run.close()


def case_two_programs_meet_on_the_image_not_the_place(build, disc):
    """Two programs with different virtual discs rip at once; a program that
    lists the first one's disc at another place is refused it."""
    run = Run(build, disc, ["cue:{demo_cue},speed=1"])
    other = Run(build, disc, DISC)
    try:
        other.env["XDG_RUNTIME_DIR"] = run.env["XDG_RUNTIME_DIR"]
        copy = os.path.join(other.dir, "other.cue")
        with open(copy, "w") as f:
            f.write(open(disc.cue).read().replace('FILE "demo.bin"', f'FILE "{disc.bin}"'))
        rip = run.start(["rip", "--format", "flac"])
        try:
            wait_for(lambda: any(n.startswith("quillon-drive-") for n in os.listdir(f"{run.dir}/run")) or
                     rip.poll() is not None, 30, "the rip to take its drive")
            if rip.poll() is not None:
                fail("the slow rip ended at once")
            # Another disc at the same place: not the same drive.
            other.env["QUILLON_VIRTUAL_DRIVES"] = "cue:" + copy
            code, out, err = other.run(["toc"])
            expect(code, out, err, 0, "toc of another disc")
            # The same disc at another place: the same drive.
            other.env["QUILLON_VIRTUAL_DRIVES"] = f"blank:cdrw;cue:{disc.cue}"
            code, out, err = other.run(["--drive", "2", "toc"])
            if code != 1 or "is in use by another program" not in err:
                fail(f"the same disc at another place: status {code}\n{err}")
        finally:
            if rip.poll() is None:
                rip.send_signal(signal.SIGINT)
                try:
                    rip.communicate(timeout=60)
                except subprocess.TimeoutExpired:
                    rip.kill()
    finally:
        run.close()
        other.close()


def case_burn_refusal_names_the_cue_and_why(build, disc):
    """A cue file that cannot be burnt: the last line names it and its fault,
    not the blank disc's readiness."""
    run = Run(build, disc, BURN)
    try:
        bad = os.path.join(run.dir, "bad.cue")
        with open(bad, "w") as f:
            f.write('FILE "gone.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n')
        code, out, err = run.run(["burn", bad])
        expect(code, out, err, 1, "refused burn")
        last = err.strip().splitlines()[-1]
        wanted = f"quillon: cannot burn '{bad}' on drive 2 (QUILLON VIRTUAL CD-RW): Line 1: gone.bin was not found."
        if not last.startswith(wanted) or "ready to burn" in last:
            fail(f"last line {last!r}, wanted it to start with {wanted!r}")
    finally:
        run.close()


def case_burn_leaves_no_private_folder(build, disc):
    """A burn onto a blank without image= writes into a private folder of its
    own; it is gone when the program ends."""
    run = Run(build, disc, ["cue:{demo_cue}", "blank:cdrw"])
    try:
        tmp = os.path.join(run.dir, "tmp")
        os.makedirs(tmp)
        run.env["TMPDIR"] = tmp
        code, out, err = run.run(["burn", "{demo_cue}"])
        expect(code, out, err, 0, "burn")
        left = [n for n in os.listdir(tmp) if n.startswith("quillon-burn-")]
        if left:
            fail(f"burn folders left behind: {left}")
    finally:
        run.close()


def case_fifo_cue_does_not_block_drives(build, disc):
    """A cue that is a FIFO is no disc: 'drives' lists the drive without one
    instead of waiting for a writer."""
    run = Run(build, disc, ["cue:{dir}/fifo.cue", "cue:{demo_cue}"])
    try:
        os.mkfifo(os.path.join(run.dir, "fifo.cue"))
        p = run.start(["drives"])
        try:
            out, err = p.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            fail("'quillon drives' waits on the FIFO")
        expect(p.returncode, out, err, 0, "drives")
        if "\tno disc\n" not in out or "\taudio CD\n" not in out or "not a regular file" not in err:
            fail(f"drives:\n{out}\n{err}")
    finally:
        run.close()


def case_toc_describes_the_disc(build, disc):
    """toc shows what the disc says besides its tracks: catalogue number,
    pre-gaps, ISRCs and CD-Text."""
    run = Run(build, disc, ["cue:{dir}/cdtext.cue"])
    try:
        cd_text_cue(run)
        code, out, err = run.run(["toc"])
        expect(code, out, err, 0, "toc")
        for text in ("Catalogue number: 4006381333931\n", "CD-Text: Disc Album / Disc Performer\n",
                     "Track  Pre-gap   ISRC          CD-Text\n", "    1                          Text Track 1\n",
                     "    2  00:02.00                Text Track 2\n", "    3            GBAYE0100003  Text Track 3\n"):
            if text not in out:
                fail(f"toc lacks {text!r}:\n{out}")
    finally:
        run.close()


def case_lookup_lists_no_data_track(build, disc):
    """A disc with a data track after its audio: lookup lists titles for the
    audio tracks only."""
    mb = MusicBrainzServer(disc.musicbrainz_id(), releases=[])

    class NoMatch(CddbServer):
        def answer(self, command):
            return "202 No match for disc ID.\r\n" if command.startswith("cddb query") else super().answer(command)

    cddb = NoMatch()
    run = Run(build, disc, ["cue:{dir}/cdtext.cue"], cddb_port=cddb.port, musicbrainz_port=mb.port)
    try:
        path = cd_text_cue(run)
        data = os.path.join(run.dir, "data.bin")
        with open(data, "wb") as f:
            f.write(bytes(FRAME * 600))
        with open(path, "a") as f:
            f.write(f'FILE "{data}" BINARY\n  TRACK 07 MODE1/2352\n    INDEX 01 00:00:00\n')
        code, out, err = run.run(["lookup"])
        expect(code, out, err, 0, "lookup")
        if "6\tText Track 6\n" not in out or re.search(r"^7\t", out, re.M):
            fail(f"lookup of a disc with a data track:\n{out}\n{err}")
    finally:
        run.close()
        cddb.close()
        mb.close()


def case_readonly_output_folder(build, disc):
    """An output folder on a read-only file system is said to be one, before
    any track is read, whether given with --output or set in the settings
    (with a folder per artist and album)."""
    run = Run(build, disc, DISC)
    try:
        ro = os.path.join(run.dir, "ro")
        os.makedirs(ro)
        probe = subprocess.run(["unshare", "-rm", "sh", "-c", f"mount -t tmpfs -o ro tmpfs '{ro}'"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if probe.returncode != 0:
            print("skipped: no user namespace to mount a read-only file system in")
            return
        ini = os.path.join(run.dir, "config/Quillon/Ripper.ini")
        text = open(ini).read().replace(f"Chemin={run.out}", f"Chemin={ro}").replace("Rep=false", "Rep=true")
        with open(ini, "w", newline="") as f:
            f.write(text)
        for args in (["--output", ro], []):
            command = ["unshare", "-rm", "sh", "-c", 'mount -t tmpfs -o ro tmpfs "$0" && exec "$@"', ro,
                       "./quillon", "rip", "--format", "flac", "--tracks", "1"] + args
            r = subprocess.run(command, cwd=run.appdir, env=run.env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, timeout=90)
            expect(r.returncode, r.stdout, r.stderr, 1, "rip into a read-only folder")
            wanted = re.escape(f"cannot write into the output folder '{ro}") + "/?" + \
                re.escape("': it is on a read-only file system")
            if not re.search(wanted, r.stderr) or "Track 1" in r.stderr:
                fail(f"read-only folder {args}:\n{r.stderr}")
    finally:
        run.close()


def case_first_lookup_asks_for_the_email(build, disc):
    """While the CDDB user is no e-mail address the first lookup asks for
    one on a terminal, as the window does, and greets with it; without a
    terminal it says where the address is set."""
    import pty
    cddb = CddbServer()
    runs = []

    def anonymous_run():
        run = Run(build, disc, DISC, cddb_port=cddb.port)
        runs.append(run)
        ini = os.path.join(run.dir, "config/Quillon/Ripper.ini")
        with open(ini) as f:
            text = f.read()
        with open(ini, "w", newline="") as f:
            f.write(text.replace("user=cli@example.org", "user=anonymous"))
        return run, ini

    try:
        run, ini = anonymous_run()
        p = subprocess.Popen(["./quillon", "lookup"], cwd=run.appdir, env=run.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        out, err = p.communicate(timeout=90)
        if "set it as user= in the [CDDB] section of" not in err or not cddb.greetings or \
                not cddb.greetings[0].startswith("anonymous localhost "):
            fail(f"lookup without a terminal:\n{err}\ngreetings {cddb.greetings}")
        run, ini = anonymous_run()
        master, slave = pty.openpty()
        try:
            p = subprocess.Popen(["./quillon", "lookup"], cwd=run.appdir, env=run.env, stdin=slave,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            os.close(slave)
            slave = -1
            os.write(master, b"me@example.org\n")
            out, err = p.communicate(timeout=90)
        finally:
            os.close(master)
            if slave >= 0:
                os.close(slave)
        expect(p.returncode, out, err, 0, "lookup on a terminal")
        if "e-mail address" not in err or not cddb.greetings[-1].startswith("me@example.org localhost ") or \
                "user=me@example.org" not in open(ini).read():
            fail(f"lookup on a terminal:\n{err}\ngreetings {cddb.greetings}")
    finally:
        for run in runs:
            run.close()
        cddb.close()


def long_cd_text_cue(run):
    """The demo disc with CD-Text far longer than a disc holds."""
    lines = [f'PERFORMER "{"Performer " * 30}"', f'TITLE "{"Album " * 60}"']
    shutil.copyfile(run.disc.bin, os.path.join(run.dir, "demo.bin"))
    for line in open(run.disc.cue):
        line = line.rstrip("\n")
        lines.append(line)
        m = re.match(r"\s*TRACK (\d+) AUDIO", line)
        if m:
            n = int(m.group(1))
            lines.append(f'    TITLE "Title {n} ' + "words " * 100 + '"')
            lines.append(f'    PERFORMER "P{n}"')
    path = os.path.join(run.dir, "long.cue")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def case_long_cd_text_is_shortened(build, disc):
    """CD-Text longer than a disc holds is burnt shortened, longest texts
    first, and the burn says so."""
    run = Run(build, disc, BURN)
    try:
        cue = long_cd_text_cue(run)
        code, out, err = run.run(["burn", cue])
        expect(code, out, err, 0, "burn")
        m = re.search(r"The CD-Text is longer than a disc holds: (\d+) of its texts were shortened to (\d+) "
                      r"characters; the rest is written as it is\.", err)
        if not m or "burnt without it" in err:
            fail(f"no shortening message:\n{err}")
        limit = int(m.group(2))
        burnt = open(f"{run.out}/burnt.cue", encoding="latin-1").read()
        titles = re.findall(r'^\s+TITLE "(.*)"', burnt, re.M)
        performers = re.findall(r'^\s+PERFORMER "(.*)"', burnt, re.M)
        if len(titles) != 6 or performers != [f"P{n}" for n in range(1, 7)]:
            fail(f"burnt cue:\n{burnt}")
        for n, title in enumerate(titles, 1):
            if not (f"Title {n} " + "words " * 100).startswith(title) or not 0 < len(title) <= limit:
                fail(f"track {n} title {title!r} (limit {limit})")
    finally:
        run.close()


def archive_disc(run):
    """A disc with audio hidden before track 1, a pre-gap with audio in it,
    an INDEX 02, pre-emphasis, ISRCs, a catalogue number and CD-Text; its
    bin file (every sector different) and cue file in the run's folder."""
    frames = 1800
    data = bytearray()
    seed = 12345
    for _ in range(frames * FRAME // 4):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        data += struct.pack("<hh", (seed >> 8) % 20001 - 10000, (seed >> 12) % 3001 - 1500)
    with open(os.path.join(run.dir, "archive.bin"), "wb") as f:
        f.write(data)
    cue = """CATALOG 4006381333931
PERFORMER "Disc Performer"
TITLE "Disc Album"
FILE "archive.bin" BINARY
  TRACK 01 AUDIO
    TITLE "Text Track 1"
    ISRC GBAYE0100001
    INDEX 00 00:00:00
    INDEX 01 00:02:00
  TRACK 02 AUDIO
    TITLE "Text Track 2"
    FLAGS DCP PRE
    ISRC GBAYE0100002
    INDEX 00 00:08:00
    INDEX 01 00:10:00
  TRACK 03 AUDIO
    TITLE "Text Track 3"
    INDEX 01 00:16:00
    INDEX 02 00:18:00
"""
    with open(os.path.join(run.dir, "archive.cue"), "w") as f:
        f.write(cue)
    return bytes(data)


def cue_index_points(text):
    """(track, index, frames) of a cue text's INDEX lines."""
    points, track = [], 0
    for line in text.splitlines():
        m = re.match(r"\s*TRACK (\d+)", line)
        if m:
            track = int(m.group(1))
        m = re.match(r"\s*INDEX (\d+) (\d+):(\d+):(\d+)", line)
        if m:
            n, mm, ss, ff = map(int, m.groups())
            points.append((track, n, (mm * 60 + ss) * 75 + ff))
    return points


def case_flac_image_of_the_whole_disc(build, disc):
    """image DISC.flac: one FLAC file from the disc's first sector (the
    hidden audio included) that flac accepts and decodes to the disc's bytes,
    its CUESHEET block giving the disc's index points, ISRCs and catalogue
    number, and a cue file beside it naming it as WAVE with the lines of the
    Bin/Cue image's cue file."""
    run = Run(build, disc, ["cue:{dir}/archive.cue"])
    try:
        audio = archive_disc(run)
        code, out, err = run.run(["image", f"{run.dir}/img/copy.bin"])
        expect(code, out, err, 0, "Bin/Cue image")
        bin_cue = open(f"{run.dir}/img/copy.cue", newline="").read()
        code, out, err = run.run(["image", f"{run.dir}/img/copy.flac"])
        expect(code, out, err, 0, "FLAC image")
        if f"Image written: {run.dir}/img/copy.flac (cue file {run.dir}/img/copy.cue)" not in err:
            fail("the files written are not named:\n" + err)
        flac = f"{run.dir}/img/copy.flac"
        r = subprocess.run(["flac", "-s", "-t", flac], capture_output=True, text=True)
        if r.returncode != 0:
            fail("flac -t: " + r.stderr)
        if flac_audio(flac) != audio:
            fail("the FLAC image does not decode to the disc's bytes")
        r = subprocess.run(["metaflac", "--export-cuesheet-to=-", flac], capture_output=True, text=True)
        if r.returncode != 0:
            fail("metaflac --export-cuesheet-to: " + r.stderr)
        embedded = r.stdout
        wanted = [(1, 0, 0), (1, 1, 150), (2, 0, 600), (2, 1, 750), (3, 1, 1200), (3, 2, 1350)]
        if cue_index_points(embedded) != wanted:
            fail(f"the CUESHEET block's index points {cue_index_points(embedded)}, wanted {wanted}:\n{embedded}")
        for text in ("CATALOG 4006381333931", "ISRC GBAYE0100001", "ISRC GBAYE0100002", "FLAGS PRE"):
            if text not in embedded:
                fail(f"the CUESHEET block lacks {text!r}:\n{embedded}")
        tags = flac_tags(flac)
        if "ALBUM=Disc Album\n" not in tags or "ARTIST=Disc Performer\n" not in tags or "TITLE=" in tags:
            fail("the album's tags from the disc's CD-Text:\n" + tags)
        r = subprocess.run(["metaflac", "--list", "--block-type=CUESHEET", flac], capture_output=True, text=True)
        if "track[3]" not in r.stdout or "number: 170" not in r.stdout or f"offset: {1800 * 588}" not in r.stdout:
            fail("no lead-out track at the end of the audio:\n" + r.stdout)
        cue = open(f"{run.dir}/img/copy.cue", newline="").read()
        if cue != bin_cue.replace('FILE "copy.bin" BINARY', 'FILE "copy.flac" WAVE'):
            fail(f"the cue file differs from the Bin/Cue image's:\n{cue}\n{bin_cue}")
        if 'FILE "copy.flac" WAVE\r\n' not in cue or cue_index_points(cue) != wanted:
            fail("the cue file beside the FLAC image:\n" + cue)
        for text in ('TITLE "Disc Album"', 'TITLE "Text Track 2"', "FLAGS DCP PRE", "ISRC GBAYE0100002",
                     "CATALOG 4006381333931"):
            if text not in cue:
                fail(f"the cue file lacks {text!r}:\n{cue}")
        if os.path.getsize(f"{run.dir}/img/copy.bin") != len(audio):
            fail("the Bin/Cue image beside it is not the disc")
        if sorted(os.listdir(f"{run.dir}/img")) != ["copy.bin", "copy.cue", "copy.flac"]:
            fail(f"files left: {os.listdir(run.dir + '/img')}")
    finally:
        run.close()


def case_burn_audio_files(build, disc):
    """Three files of different formats (WAV, FLAC and MP3 cut from the demo
    disc's tracks) burnt as three tracks: the lossless ones byte for byte,
    two seconds of silence before tracks 2 and 3 (none with --gap 0), the MP3
    exactly as long as the track it was encoded from (its encoder delay and
    padding trimmed), the tags' titles and artist as CD-Text."""
    run = Run(build, disc, ["cue:{demo_cue}", "blank:cdrw,image={out}/paused", "blank:cdrw,image={out}/gapless"])
    try:
        tracks = [disc.track_bytes(n) for n in (1, 2, 3)]
        for n, pcm in enumerate(tracks, 1):
            with wave.open(f"{run.dir}/t{n}.wav", "wb") as w:
                w.setnchannels(2)
                w.setsampwidth(2)
                w.setframerate(44100)
                w.writeframes(pcm)
        subprocess.run(["flac", "-s", "-f", "--tag=TITLE=Second Song", "--tag=ARTIST=The Band", "--tag=ALBUM=Demo",
                        "-o", f"{run.dir}/t2.flac", f"{run.dir}/t2.wav"], check=True)
        subprocess.run(["lame", "--quiet", "-b", "320", "--tt", "Third Song", "--ta", "The Band", "--tl", "Demo",
                        f"{run.dir}/t3.wav", f"{run.dir}/t3.mp3"], check=True)
        files = [f"{run.dir}/t1.wav", f"{run.dir}/t2.flac", f"{run.dir}/t3.mp3"]
        sectors = [len(t) // FRAME for t in tracks]
        for drive, gap, name in (("2", [], "paused"), ("3", ["--gap", "0"], "gapless")):
            code, out, err = run.run(["--drive", drive, "burn"] + files + gap)
            expect(code, out, err, 0, f"the burn of three files ({name})")
            if "3 audio file(s) to burn, one track each." not in err:
                fail("no note of the files:\n" + err)
            pause = 150 if not gap else 0
            with open(f"{run.out}/{name}.bin", "rb") as f:
                burnt = f.read()
            if len(burnt) != (sum(sectors) + 2 * pause) * FRAME:
                fail(f"{name}: {len(burnt) // FRAME} sectors burnt, wanted {sum(sectors) + 2 * pause}")
            lossless = tracks[0] + bytes(pause * FRAME) + tracks[1]
            if burnt[:len(lossless)] != lossless:
                fail(f"{name}: the WAV and FLAC tracks differ from their files")
            cue = open(f"{run.out}/{name}.cue").read()
            if cue.count("TRACK") != 3 or 'TITLE "Second Song"' not in cue or 'TITLE "Third Song"' not in cue \
                    or 'PERFORMER "The Band"' not in cue or ("INDEX 00" in cue) != bool(pause):
                fail(f"{name}: the burnt disc's cue sheet:\n{cue}")
    finally:
        run.close()


def case_track_rip_cue_sheet_and_playlist(build, disc):
    """A track rip writes a cue sheet and a playlist beside the tracks: the
    cue's index points, turned back into disc positions from the files'
    lengths, are the disc's (pre-gaps at the end of the file before); the
    playlist lists the files in disc order with their lengths. A rip of some
    tracks says so."""
    run = Run(build, disc, ["cue:{dir}/archive.cue"])
    try:
        audio = archive_disc(run)
        code, out, err = run.run(["rip", "--format", "flac"])
        expect(code, out, err, 0, "rip")
        names = sorted(n for n in os.listdir(run.out) if n.endswith(".flac"))
        cues = [n for n in os.listdir(run.out) if n.endswith(".cue")]
        lists = [n for n in os.listdir(run.out) if n.endswith(".m3u8")]
        if len(cues) != 1 or len(lists) != 1:
            fail(f"no cue sheet and playlist beside the tracks: {os.listdir(run.out)}")
        frames = {n: len(flac_audio(os.path.join(run.out, n))) // FRAME for n in names}
        cue = open(os.path.join(run.out, cues[0]), encoding="utf-8").read()
        points, track, file_start, next_start = [], 0, None, 150
        for line in cue.splitlines():
            m = re.match(r'FILE "(.*)" WAVE', line)
            if m:
                file_start = next_start
                next_start += frames[m.group(1)]
            m = re.match(r"\s*TRACK (\d+)", line)
            if m:
                track = int(m.group(1))
            m = re.match(r"\s*INDEX (\d+) (\d+):(\d+):(\d+)", line)
            if m:
                n, mm, ss, ff = map(int, m.groups())
                points.append((track, n, file_start + (mm * 60 + ss) * 75 + ff))
        wanted = [(1, 1, 150), (2, 0, 600), (2, 1, 750), (3, 1, 1200), (3, 2, 1350)]
        if points != wanted or next_start != len(audio) // FRAME:
            fail(f"the cue sheet's points {points} (end {next_start}), wanted {wanted}:\n{cue}")
        for text in ("CATALOG 4006381333931", "ISRC GBAYE0100002", "FLAGS DCP PRE", 'TITLE "Text Track 3"'):
            if text not in cue:
                fail(f"the cue sheet lacks {text!r}:\n{cue}")
        playlist = open(os.path.join(run.out, lists[0]), encoding="utf-8").read().splitlines()
        if playlist[0] != "#EXTM3U" or playlist[2::2] != names or \
                [int(line[8:].split(",")[0]) for line in playlist[1::2]] != [round(frames[n] / 75) for n in names]:
            fail("the playlist:\n" + "\n".join(playlist))
        if "Text Track 2" not in playlist[3]:
            fail("the playlist's titles:\n" + "\n".join(playlist))
        for n in os.listdir(run.out):
            os.remove(os.path.join(run.out, n))
        code, out, err = run.run(["rip", "--format", "wav", "--tracks", "3"])
        expect(code, out, err, 0, "rip of track 3")
        cue = open(os.path.join(run.out, [n for n in os.listdir(run.out) if n.endswith(".cue")][0])).read()
        if 'REM PARTIAL "1 of 3 tracks ripped: 3"' not in cue or "INDEX 00" in cue or cue.count("FILE ") != 1:
            fail("the cue sheet of a partial rip:\n" + cue)
    finally:
        run.close()


SPECIAL = {"burn_audio_files": case_burn_audio_files, "busy_drive_and_stop": case_busy_drive_and_stop, "lookup_cache_and_rip": case_lookup_cache_and_rip,
           "musicbrainz_lookup_and_rip": case_musicbrainz_lookup_and_rip,
           "musicbrainz_no_match_then_cddb": case_musicbrainz_no_match_then_cddb,
           "musicbrainz_full_release_tags": case_musicbrainz_full_release_tags,
           "cd_text_when_no_server_knows": case_cd_text_when_no_server_knows,
           "lookup_cancelled": case_lookup_cancelled,
           "unknown_word_with_a_display": case_unknown_word_with_a_display,
           "two_programs_meet_on_the_image_not_the_place": case_two_programs_meet_on_the_image_not_the_place,
           "burn_refusal_names_the_cue_and_why": case_burn_refusal_names_the_cue_and_why,
           "burn_leaves_no_private_folder": case_burn_leaves_no_private_folder,
           "fifo_cue_does_not_block_drives": case_fifo_cue_does_not_block_drives,
           "toc_describes_the_disc": case_toc_describes_the_disc,
           "lookup_lists_no_data_track": case_lookup_lists_no_data_track,
           "readonly_output_folder": case_readonly_output_folder,
           "first_lookup_asks_for_the_email": case_first_lookup_asks_for_the_email,
           "long_cd_text_is_shortened": case_long_cd_text_is_shortened,
           "flac_image_of_the_whole_disc": case_flac_image_of_the_whole_disc,
           "track_rip_cue_sheet_and_playlist": case_track_rip_cue_sheet_and_playlist}


def demo_disc(build, mkdemo):
    folder = os.path.join(build, "tests", "cli", "demo")
    if not os.path.exists(os.path.join(folder, "demo.cue")):
        os.makedirs(os.path.dirname(folder), exist_ok=True)
        aside = tempfile.mkdtemp(dir=os.path.dirname(folder))
        subprocess.run([mkdemo, aside], check=True, stdout=subprocess.DEVNULL)
        try:
            os.rename(aside, folder)
        except OSError:
            shutil.rmtree(aside, ignore_errors=True)
    return Disc(folder)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--build")
    parser.add_argument("--mkdemo")
    parser.add_argument("case", nargs="?")
    a = parser.parse_args()
    if a.list:
        print("\n".join(list(CASES) + list(SPECIAL)))
        return
    build = os.path.abspath(a.build)
    disc = demo_disc(build, a.mkdemo or os.path.join(build, "tools", "quillon-mkdemo"))
    if a.case in SPECIAL:
        SPECIAL[a.case](build, disc)
    elif a.case in CASES:
        run_case(a.case, build, disc)
    else:
        fail(f"no case {a.case}")
    print("ok")


if __name__ == "__main__":
    main()
