#!/usr/bin/env python3
"""Journeys through the real program.

Starts the built quillon from its application folder under an Xvfb of its own
(no window manager), with a fresh home, settings written by hand and virtual
drives (a generated audio disc, blank and used CD-RWs), drives it from outside
as a user does with xdotool (menus opened from the menu bar and walked with
the keys, buttons clicked where they are drawn, file names typed into file
dialogs) and checks what a user sees: files, windows and the process.

    journey.py --build BUILD_DIR [--list] [--repeat N] [--keep] [NAME ...]

NAME picks journeys by exact name or by a shell pattern (burn_*); without one
every journey runs. --repeat runs the chosen set N times (for runs beside a
CPU load). --keep leaves each journey's folder (program log, settings, files).
The exit status is 0 when every journey passed.

Only the standard library is used, with the tools a user's desktop has:
Xvfb, xdotool, xprop, and for the checks flac, ogginfo, mpg123, bchunk,
cuebreakpoints, lame and id3v2. The window's close box is the one thing
xdotool cannot press without a window manager (its windowclose destroys the
window); a WM_DELETE_WINDOW message, as a window manager sends it, goes
through libX11 by ctypes.
"""

import argparse
import ctypes
import fnmatch
import http.server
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
import zlib
import json

# --- the program's windows, as their tables draw them ------------------------
#
# Positions are in dialog units (x, y, width, height) as in the resource
# tables of the windows; a unit is 6/4 pixels across and 13/8 down at 96 dpi.

MAIN_TITLE = "Quillon V1.9"
MAIN_SIZE = (311, 332)
MAIN_CONTROLS = {
    "eject": (45, 96, 17, 16),
    "configuration": (63, 96, 17, 16),
    "compression": (81, 96, 17, 16),
    "open_folder": (99, 96, 18, 16),
    "clear_view": (118, 96, 18, 16),
    "unselect_all": (136, 96, 18, 16),
    "select_all": (154, 96, 18, 16),
    "listen": (209, 96, 19, 16),
    "stop_listening": (229, 96, 19, 16),
    "pause": (249, 96, 19, 16),
    "previous": (269, 96, 19, 16),
    "next": (289, 96, 19, 16),
    "read_toc": (3, 112, 40, 33),
    "cddb": (3, 146, 40, 34),
    "rip_compressed": (3, 181, 40, 33),
    "rip_wav": (3, 215, 40, 33),
    "stop_rip": (3, 249, 40, 34),
    "banner_link": (57, 9, 231, 22),
    "artist": (37, 60, 134, 12),
    "album": (37, 76, 134, 12),
    "year": (209, 76, 95, 12),
}
# The track list is placed in pixels at 96 dpi: (69, 183), 395 x 315, first
# column 13 pixels (the tick), then 20 (number) and 175 (title).
TRACK_LIST = (69, 183, 395, 315)

# Menu 109: titles and items in order, None for a separator.
MENUS = [
    ("File", ["Quit"]),
    ("Action", ["Read CD TOC", "Send a CDDB request", None, "Rip CD Audio in MP3, OGG or FLAC",
                "Rip CD Audio in Wav", "Rip CD Audio in Bin/Cue", None, "Burn Audio Bin/Cue", None,
                "Erase Disk", None, "Clear view"]),
    ("Edit", ["Select all", "Unselect all", None, "MP3 tag editor"]),
    ("Option", ["Configuration", "Compression configuration", "Read offset...", "MusicBrainz...", None, "Language", None,
                "Select MP3 for output", "Select OGG for output", "Select FLAC for output"]),
    ("Information", ["ASPI information", None, "Homepage", "Information"]),
]
POPUP = ["Edit title's track", "Listen the track"]

# The dialogs: title (a regular expression on the whole title, None where the
# dialog is told apart only as the one new window), size and controls.
DIALOGS = {
    "about": (None, (250, 150), {"ok": (87, 128, 75, 17)}),
    "language": ("Quillon - Language", (208, 141), {"cancel": (97, 120, 50, 14), "ok": (151, 120, 50, 14),
                                                    "english": (18, 58, 80, 10)}),
    "configuration": ("Quillon - Configuration", (261, 304),
                      {"close": (3, 286, 60, 14), "default": (96, 286, 67, 14), "ok": (207, 286, 50, 14)}),
    "title": ("Title's track", (216, 91), {"edit": (13, 48, 189, 13), "cancel": (101, 70, 50, 14),
                                           "ok": (159, 70, 50, 14)}),
    "compression": ("Audio compression configuration", (260, 216),
                    {"cancel": (149, 195, 50, 14), "ok": (203, 195, 50, 14)}),
    "read_offset": ("Drive read offset", (240, 134), {"cancel": (129, 113, 50, 14), "ok": (183, 113, 50, 14)}),
    "burner": ("Audio Bin/Cue image Burner", (340, 245),
               {"refresh": (280, 5, 53, 14), "cue": (74, 23, 236, 13), "browse": (314, 22, 19, 15),
                "test_write": (136, 41, 60, 10), "burn": (7, 222, 64, 16), "cancel": (138, 222, 64, 16),
                "close": (269, 222, 64, 16)}),
    "image": ("CD Audio image creation", (240, 93), {"cancel": (90, 72, 60, 14)}),
    "erase": ("Erase Disk", (220, 101), {"quick": (50, 26, 150, 10), "full": (50, 39, 150, 10),
                                         "erase": (40, 80, 60, 14), "cancel": (120, 80, 60, 14)}),
    "tag_editor": ("Quillon - Mp3 Tag Editor", (400, 299),
                   {"tree": (7, 7, 140, 166), "list": (152, 7, 241, 166), "title": (52, 224, 156, 12),
                    "apply": (343, 279, 50, 14)}),
    "match": (None, (260, 140), {"list": (7, 30, 246, 84), "cancel": (143, 120, 50, 14),
                                 "ok": (203, 120, 50, 14)}),
    # The MusicBrainz lookup's release choice, and its settings.
    "release": (None, (320, 140), {"list_top": (7, 30, 306, 8), "cancel": (203, 120, 50, 14),
                                   "ok": (263, 120, 50, 14)}),
    "musicbrainz": ("Quillon - MusicBrainz", (264, 149),
                    {"enabled": (7, 7, 250, 10), "server": (7, 32, 250, 12), "cover_art": (7, 52, 250, 10),
                     "cover_server": (7, 77, 250, 12), "contact": (7, 107, 250, 12),
                     "cancel": (147, 128, 50, 14), "ok": (207, 128, 50, 14)}),
    # The CDDB lookup's wait window: frameless, titled "Quillon" like a message.
    "wait": (None, (233, 74), {"cancel": (83, 51, 70, 17)}),
    # Windows not built from a table: found as the one new window (never the
    # wait window, which stays up while a lookup's message is shown).
    "message": (None, None, {}),
    "file": (None, None, {}),
}

# --- the demo disc and the CDDB record served for it ---------------------------

CDDB_ARTIST = "Journey Artist"
CDDB_ALBUM = "Journey Album"
CDDB_TRACKS = ["Morning Chord", "Minor Turn", "Fourth Step", "Open Fifth", "Low Shade", "Home Again"]


class Failure(Exception):
    pass


def fail(text):
    raise Failure(text)


# --- X: the display, windows and input -----------------------------------------

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


class Display:
    """An Xvfb of our own on the first free display number."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x900x24", "-dpi", "96", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.proc.kill()
            fail("Xvfb did not start")
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        self._x11 = None

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()

    # xdotool and xprop; a failed search is an empty answer, not an error.
    def run(self, *args, check=True):
        r = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=30)
        if check and r.returncode != 0:
            fail(f"{' '.join(args)}: {r.stderr.strip() or r.returncode}")
        return r.stdout

    def xdo(self, *args, check=True):
        return self.run("xdotool", *args, check=check)

    def windows(self, pid, menus=False):
        """The visible windows of process pid as {id: title}: tooltips left
        out, and the menus unless asked for."""
        out = self.xdo("search", "--onlyvisible", "--pid", str(pid), "--name", "", check=False)
        result = {}
        for line in out.split():
            wid = int(line)
            kind = self.run("xprop", "-id", str(wid), "_NET_WM_WINDOW_TYPE", "WM_CLASS", check=False)
            # The root window comes too: it has no class.
            if "WM_CLASS:  not found" in kind or "TOOLTIP" in kind or (not menus and "MENU" in kind):
                continue
            result[wid] = self.xdo("getwindowname", str(wid), check=False).strip()
        return result

    def geometry(self, wid):
        out = self.xdo("getwindowgeometry", "--shell", str(wid))
        g = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def focus(self):
        return int(self.xdo("getwindowfocus", check=False).strip() or 0)

    def click(self, wid, x, y, button=1, repeat=1):
        self.xdo("mousemove", "--window", str(wid), str(int(x)), str(int(y)), "click", "--repeat", str(repeat),
                 "--delay", "80", str(button))
        # Away from the controls, so that no tooltip comes up.
        self.xdo("mousemove", "1", "1")

    def key(self, *keys, repeat=1, delay=40):
        self.xdo("key", "--repeat", str(repeat), "--delay", str(delay), *keys)

    def type(self, text):
        self.xdo("type", "--delay", "8", text)

    def send_key(self, wid, *keys):
        """Keys sent to a window as automation and accessibility tools send
        them: `xdotool key --window` delivers them by XSendEvent, not as
        presses of the keyboard. A key that closes the window leaves the
        release with no window to go to, which xdotool reports."""
        self.xdo("key", "--window", str(wid), *keys, check=False)

    def close_box(self, wid):
        """The close box: WM_DELETE_WINDOW, as a window manager sends it."""
        if self._x11 is None:
            x11 = ctypes.CDLL("libX11.so.6")
            x11.XOpenDisplay.restype = ctypes.c_void_p
            x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
            x11.XInternAtom.restype = ctypes.c_ulong
            x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                       ctypes.POINTER(_Event)]
            x11.XFlush.argtypes = [ctypes.c_void_p]
            x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
            self._x11 = x11
        x11 = self._x11
        d = x11.XOpenDisplay(self.name.encode())
        if not d:
            fail("cannot open the display for the close box")
        try:
            ev = _Event()
            ev.xclient.type = 33  # ClientMessage
            ev.xclient.window = wid
            ev.xclient.message_type = x11.XInternAtom(d, b"WM_PROTOCOLS", 0)
            ev.xclient.format = 32
            ev.xclient.data[0] = x11.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
            ev.xclient.data[1] = 0  # CurrentTime
            x11.XSendEvent(d, wid, 0, 0, ctypes.byref(ev))
            x11.XFlush(d)
        finally:
            x11.XCloseDisplay(d)


def poll(what, seconds, condition, interval=0.05):
    """condition() until it gives something true, for at most `seconds`."""
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            fail(f"timed out after {seconds} s waiting for {what}")
        time.sleep(interval)


# --- a CDDB server on 127.0.0.1 -------------------------------------------------

class CddbServer:
    """Answers CDDB queries over HTTP: one match (the journey record), several
    matches, or none. Every request is kept in `requests`."""

    def __init__(self, mode):
        self.mode = mode
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                query = urllib.parse.urlsplit(self.path).query
                params = urllib.parse.parse_qs(query)
                command = " ".join(params.get("cmd", [""])[0].split())
                server.requests.append(command)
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

    def queries(self):
        return [r for r in self.requests if r.startswith("cddb query")]

    def answer(self, command):
        words = command.split()
        if command.startswith("cddb query") and len(words) > 2:
            disc = words[2]
            if self.mode == "nomatch":
                return "202 No match for disc ID " + disc + ".\r\n"
            if self.mode == "several":
                return ("211 Found inexact matches, list follows (until terminating `.')\r\n"
                        f"rock {disc} {CDDB_ARTIST} / {CDDB_ALBUM}\r\n"
                        f"jazz {disc} Other Artist / Other Album\r\n.\r\n")
            return f"200 rock {disc} {CDDB_ARTIST} / {CDDB_ALBUM}\r\n"
        if command.startswith("cddb read") and len(words) > 3:
            category, disc = words[2], words[3]
            artist, album = (CDDB_ARTIST, CDDB_ALBUM) if category == "rock" else ("Other Artist", "Other Album")
            lines = ["210 %s %s CD database entry follows (until terminating `.')" % (category, disc), "# xmcd",
                     "#", "DISCID=" + disc, f"DTITLE={artist} / {album}", "DYEAR=2024", "DGENRE=Rock"]
            lines += [f"TTITLE{i}={t}" for i, t in enumerate(CDDB_TRACKS)]
            lines += ["EXTD="] + [f"EXTT{i}=" for i in range(len(CDDB_TRACKS))] + ["PLAYORDER=", "."]
            return "\r\n".join(lines) + "\r\n"
        return "500 Unrecognized command.\r\n"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


# --- a MusicBrainz web service and Cover Art Archive on 127.0.0.1 ----------------

MB_RELEASES = [
    # (release MBID, artist, title, date, country, track titles)
    ("11111111-2222-4333-8444-555555555501", "First Pressing Band", "First Pressing", "1999-01-02", "GB",
     ["One A", "Two A", "Three A", "Four A", "Five A", "Six A"]),
    ("11111111-2222-4333-8444-555555555502", "Brainz Artist", "Brainz Album", "2011-10-03", "XE",
     ["Brainz One", "Brainz Two", "Brainz Three", "Brainz Four", "Brainz Five", "Brainz Six"]),
]
MB_CHOSEN = MB_RELEASES[1]
MB_NAMES = [f"{i + 1:02d} - {t}" for i, t in enumerate(MB_CHOSEN[5])]


def _png():
    """A 1 x 1 PNG picture."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\0\xff\x80\x00")) + chunk(b"IEND", b""))


class MusicBrainzServer:
    """Answers ws/2 disc id requests in the service's JSON: two releases that
    hold the requested disc ("two"), or 404 ("nomatch"); and a front cover
    for every release. Every path asked is kept in `requests`."""

    def __init__(self, mode):
        self.mode = mode
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = urllib.parse.urlsplit(self.path).path
                server.requests.append(path)
                status, kind, body = server.answer(path)
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def discid_requests(self):
        return [r for r in self.requests if r.startswith("/ws/2/discid/")]

    def answer(self, path):
        if path.startswith("/release/") and path.endswith("/front"):
            return 200, "image/png", _png()
        if not path.startswith("/ws/2/discid/") or self.mode == "nomatch":
            return 404, "application/json", b'{"error": "Not Found"}'
        disc = path.rsplit("/", 1)[1]
        releases = []
        for mbid, artist, title, date, country, tracks in MB_RELEASES:
            credit = [{"name": artist, "joinphrase": "",
                       "artist": {"id": "99999999-2222-4333-8444-" + mbid[-12:], "name": artist, "sort-name": artist}}]
            releases.append({
                "id": mbid, "title": title, "status": "Official", "date": date, "country": country,
                "artist-credit": credit,
                "media": [{"position": 1, "format": "CD", "track-count": len(tracks),
                           "discs": [{"id": disc, "sectors": 0}],
                           "tracks": [{"id": f"{mbid[:24]}{i + 1:012d}", "number": str(i + 1),
                                       "position": i + 1, "title": t, "length": 20000, "artist-credit": credit,
                                       "recording": {"id": f"77777777-2222-4333-8444-{i + 1:012d}", "title": t,
                                                     "isrcs": []}}
                                      for i, t in enumerate(tracks)]}]})
        return 200, "application/json", json.dumps({"id": disc, "releases": releases}).encode()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


# A cue sheet of the demo disc's audio with CD-Text, as a pressed disc carries it.
CDTEXT_ARTIST = "Text Performer"
CDTEXT_ALBUM = "Text Album"
CDTEXT_TRACKS = ["Text One", "Text Two", "Text Three", "Text Four", "Text Five", "Text Six"]
CDTEXT_NAMES = [f"{i + 1:02d} - {t}.wav" for i, t in enumerate(CDTEXT_TRACKS)]


def write_cdtext_cue(demo, path):
    with open(os.path.join(demo, "demo.cue")) as f:
        lines = f.read().splitlines()
    out = [f'PERFORMER "{CDTEXT_ARTIST}"', f'TITLE "{CDTEXT_ALBUM}"']
    for line in lines:
        if line.startswith("FILE "):
            line = f'FILE "{os.path.join(demo, "demo.bin")}" BINARY'
        out.append(line)
        words = line.split()
        if words[:1] == ["TRACK"]:
            n = int(words[1])
            out += [f'    TITLE "{CDTEXT_TRACKS[n - 1]}"', f'    PERFORMER "{CDTEXT_ARTIST}"']
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


# --- one run of the program ---------------------------------------------------

class Session:
    """The program started for one journey, with its own folders and settings."""

    def __init__(self, runner, journey):
        self.x = runner.display
        self.runner = runner
        self.journey = journey
        self.dir = tempfile.mkdtemp(prefix=f"quillon-journey-{journey.name}-")
        d = self.dir
        # The home holds nothing of the program's own, so that the tag editor
        # lists only what a journey puts there.
        self.home, self.config, self.out = f"{d}/home", f"{d}/config", f"{d}/out"
        for sub in ("home", "config/Quillon", "data", "cache", "run", "out", "bin"):
            os.makedirs(f"{d}/{sub}", exist_ok=True)
        os.chmod(f"{d}/run", 0o700)
        self.opened_log = f"{d}/opened.txt"
        # What the program gives the desktop to open (a web page, a folder)
        # is written down instead of starting a browser.
        with open(f"{d}/bin/xdg-open", "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.opened_log}"\n')
        os.chmod(f"{d}/bin/xdg-open", 0o755)
        self.cddb = CddbServer(journey.cddb) if journey.cddb else None
        self.mb = MusicBrainzServer(journey.mb) if journey.mb else None
        self.demo = runner.demo
        write_cdtext_cue(self.demo, f"{d}/cdtext.cue")
        self.write_settings()
        self.dialogs = {}
        self.proc = None
        self.main = None

    def path(self, text):
        return text.format(demo=self.demo, out=self.out, home=self.home, dir=self.dir)

    def write_settings(self):
        def ini(sections):
            return "".join(f"[{s}]\r\n" + "".join(f"{k}={v}\r\n" for k, v in keys.items())
                           for s, keys in sections.items())
        registry = {"SOFTWARE\\Quillon": {"Langue": "1", "FirstLaunch": "1"}}
        ripper = {
            "SAUVEGARDE": {"Chemin": self.out},
            "Output": {"Rep": "false"},
            "CDDB": {"Serveur": f"http://127.0.0.1:{self.cddb.port if self.cddb else 9}/",
                     "Query": "~cddb/cddb.cgi", "user": "journey@example.org", "site": "localhost",
                     "Auto": "false"},
            # Without a stand-in, a port nobody listens on: MusicBrainz is
            # asked and fails at once, as with no network.
            "MusicBrainz": {"Server": f"http://127.0.0.1:{self.mb.port if self.mb else 9}/",
                            "CoverServer": f"http://127.0.0.1:{self.mb.port if self.mb else 9}/",
                            "Contact": "journey@example.org"},
        }
        for section, keys in self.journey.settings.items():
            ripper.setdefault(section, {}).update(keys)
        with open(f"{self.config}/Quillon/registry.ini", "w", newline="") as f:
            f.write(ini(registry))
        with open(f"{self.config}/Quillon/Ripper.ini", "w", newline="") as f:
            f.write(ini(ripper))

    def start(self):
        d = self.dir
        env = dict(self.x.env)
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_DATA_HOME=f"{d}/data",
                   XDG_CACHE_HOME=f"{d}/cache", XDG_RUNTIME_DIR=f"{d}/run", QT_QPA_PLATFORM="xcb",
                   QUILLON_VIRTUAL_DRIVES=";".join(self.path(e) for e in self.journey.drives),
                   QUILLON_REAL_DRIVES="0", PATH=f"{d}/bin:" + os.environ.get("PATH", "/usr/bin:/bin"))
        for k in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_STYLE_OVERRIDE", "SESSION_MANAGER"):
            env.pop(k, None)
        self.log = open(f"{d}/quillon.log", "wb")
        self.proc = subprocess.Popen(["./quillon"], cwd=self.runner.appdir, env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True)

        def main_window():
            if self.proc.poll() is not None:
                fail(f"the program ended at start-up with status {self.proc.returncode}")
            for wid, title in self.x.windows(self.proc.pid).items():
                if title == MAIN_TITLE:
                    return wid
            return None
        self.main = poll("the main window", 30, main_window)
        self.settle()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait(10)
        if self.cddb:
            self.cddb.close()
        if self.mb:
            self.mb.close()
        if hasattr(self, "log"):
            self.log.close()

    def log_tail(self, lines=15):
        try:
            with open(f"{self.dir}/quillon.log", errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    # --- windows ---------------------------------------------------------

    def alive(self):
        if self.proc.poll() is not None:
            fail(f"the program ended (status {self.proc.returncode})")

    def settle(self):
        """Lets the program take what was sent: an X round trip and a moment
        for its event loop."""
        self.x.xdo("getmouselocation", check=False)
        time.sleep(0.15)

    def others(self, menus=False):
        """The visible windows of the program other than the main window."""
        self.alive()
        return {w: t for w, t in self.x.windows(self.proc.pid, menus).items() if w != self.main}

    def window(self, name, seconds=15):
        """Waits for the dialog `name` (a key of DIALOGS) and returns its window."""
        title, size, _ = DIALOGS[name]

        def found():
            for wid, t in self.others().items():
                if wid in self.dialogs.values() and self.dialogs.get(name) != wid:
                    continue
                if title is not None and not re.fullmatch(title, t):
                    continue
                if title is None and size and not self.has_size(wid, size):
                    continue
                if title is None and size is None and self.has_size(wid, DIALOGS["wait"][1]):
                    continue
                return wid
            return None
        wid = poll(f"the {name} window", seconds, found)
        self.dialogs[name] = wid
        # Its controls are drawn and take input once it is mapped and focused.
        poll(f"the {name} window to take the focus", 5, lambda: self.x.focus() == wid or self.focus(wid))
        time.sleep(0.1)
        return wid

    def has_size(self, wid, size):
        """The window is `size` dialog units large (at 96 dpi, give or take
        a pixel): several windows are titled just "Quillon"."""
        try:
            _, _, w, h = self.x.geometry(wid)
        except Failure:
            return False  # the window went meanwhile
        return abs(w - size[0] * 6 / 4) <= 2 and abs(h - size[1] * 13 / 8) <= 2

    def focus(self, wid):
        self.x.xdo("windowfocus", str(wid), check=False)
        time.sleep(0.05)
        return self.x.focus() == wid

    def gone(self, name, seconds=15):
        wid = self.dialogs.get(name)
        poll(f"the {name} window to close", seconds, lambda: wid not in self.others())
        self.dialogs.pop(name, None)

    def scale(self, wid, size):
        _, _, w, h = self.x.geometry(wid)
        return w / (size[0] * 6 / 4), h

    def units_to_pixels(self, wid, size, rect, top=0):
        s, _ = self.scale(wid, size)
        x, y, w, h = rect
        return (x + w / 2) * 6 / 4 * s, top + (y + h / 2) * 13 / 8 * s

    def menu_bar_height(self):
        s, h = self.scale(self.main, MAIN_SIZE)
        return h - int(MAIN_SIZE[1] * 13 / 8 * s)

    def main_point(self, control):
        return self.units_to_pixels(self.main, MAIN_SIZE, MAIN_CONTROLS[control], self.menu_bar_height())

    def click_main(self, control, button=1, repeat=1):
        self.alive()
        x, y = self.main_point(control)
        self.x.click(self.main, x, y, button, repeat)
        self.settle()

    def click(self, name, control, repeat=1):
        self.alive()
        wid = self.dialogs.get(name) or self.window(name)
        _, size, controls = DIALOGS[name]
        x, y = self.units_to_pixels(wid, size, controls[control])
        self.x.click(wid, x, y, 1, repeat)
        self.settle()

    def track_point(self, row, column="title"):
        s, _ = self.scale(self.main, MAIN_SIZE)
        lx, ly, _, _ = TRACK_LIST
        header = 22
        x = lx + (13 + 20 + 40 if column == "title" else 6)
        return x * s, self.menu_bar_height() + (ly + header + 8 + row * 16) * s

    def menu(self, title, item):
        """Opens menu `title` from the menu bar and chooses `item` with the keys."""
        self.alive()
        titles = [t for t, _ in MENUS]
        items = [i for i in dict(MENUS)[title] if i is not None]
        self.focus(self.main)
        # A click on the first title opens the bar; Right walks to the menu,
        # which opens with its first item active; Down walks to the item.
        self.x.click(self.main, 12, self.menu_bar_height() / 2)
        poll("the menu to open", 5, lambda: len(self.others(menus=True)) > 0)
        index = titles.index(title)
        if index == 0:
            self.x.key("Down")
        else:
            self.x.key("Right", repeat=index)
        downs = items.index(item)
        if downs:
            self.x.key("Down", repeat=downs)
        self.x.key("Return")
        self.settle()

    def popup(self, item, row=0):
        """The track list's pop-up menu on `row`, an item chosen with the keys."""
        self.alive()
        x, y = self.track_point(row)
        self.x.click(self.main, x, y)
        self.x.click(self.main, x, y, button=3)
        poll("the pop-up menu", 5, lambda: len(self.others(menus=True)) > 0)
        self.x.key("Down", repeat=POPUP.index(item) + 1)
        self.x.key("Return")
        self.settle()

    def key(self, name, *keys, repeat=1, delay=40):
        wid = self.main if name == "main" else self.dialogs.get(name) or self.window(name)
        if self.x.focus() != wid:
            self.focus(wid)
        self.x.key(*keys, repeat=repeat, delay=delay)
        self.settle()

    def send_key(self, name, *keys):
        wid = self.main if name == "main" else self.dialogs.get(name) or self.window(name)
        self.x.send_key(wid, *keys)
        self.settle()

    def type(self, name, text):
        wid = self.main if name == "main" else self.dialogs.get(name) or self.window(name)
        if self.x.focus() != wid:
            self.focus(wid)
        self.x.type(text)

    def close_box(self, name):
        wid = self.main if name == "main" else self.dialogs.get(name) or self.window(name)
        self.x.close_box(wid)
        self.settle()

    def choose_file(self, path):
        """Types a path into the file dialog that opened and accepts it. The
        dialog goes to the typed folder a moment after the text changes; the
        name alone is typed again should it still be open after Return."""
        wid = self.window("file")
        self.x.type(path)
        for attempt in range(3):
            time.sleep(0.4)
            self.x.key("Return")
            try:
                poll("the file dialog to close", 3, lambda: wid not in self.others())
                self.dialogs.pop("file", None)
                return
            except Failure:
                self.focus(wid)
                self.x.key("ctrl+a")
                self.x.type(os.path.basename(path))
        fail("the file dialog did not take the typed name")

    # --- what the user sees -------------------------------------------------

    def only_main_window(self):
        """The program runs, its main window is shown and no other is left."""
        self.alive()
        left = poll("the other windows to close", 5, lambda: (lambda o: ("none",) if not o else None)(self.others()))
        del left
        titles = self.x.windows(self.proc.pid).values()
        if MAIN_TITLE not in titles:
            fail("the main window is not shown")

    def main_responds(self):
        """The main window takes the user's input: Information > Information
        opens the about box, whose Ok closes it."""
        self.menu("Information", "Information")
        self.window("about")
        self.click("about", "ok")
        self.gone("about")

    def quit(self):
        """File > Quit ends the program with status 0."""
        self.menu("File", "Quit")
        self.exits(0)

    def exits(self, status):
        try:
            self.proc.wait(15)
        except subprocess.TimeoutExpired:
            fail("the program did not end")
        if self.proc.returncode != status:
            fail(f"the program ended with status {self.proc.returncode}, not {status}")


# --- checks of files, with tools nobody here wrote ------------------------------

def tool(*args):
    r = subprocess.run(args, capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        fail(f"{' '.join(args)} refused it: {(r.stderr or r.stdout).strip()[-300:]}")
    return r.stdout + r.stderr


def finished_files(s, pattern, count, seconds=150):
    """Waits for `count` files matching `pattern` in the output folder whose
    sizes stay the same for a second (the job ended), and returns them."""
    last = {}

    def settled():
        s.alive()
        files = sorted(os.path.join(s.out, n) for n in os.listdir(s.out) if fnmatch.fnmatch(n, pattern))
        sizes = {f: os.path.getsize(f) for f in files}
        nonlocal last
        if len(files) == count and sizes == last.get("sizes") and time.monotonic() - last["since"] >= 1.0:
            return files
        if sizes != last.get("sizes"):
            last = {"sizes": sizes, "since": time.monotonic()}
        return None
    return poll(f"{count} finished {pattern} files in the output folder", seconds, settled, 0.2)


def demo_bin(s):
    with open(os.path.join(s.demo, "demo.bin"), "rb") as f:
        return f.read()


def same_bytes(path, data, what):
    with open(path, "rb") as f:
        got = f.read()
    if got != data:
        fail(f"{what}: {len(got)} bytes differ from the disc's {len(data)}")


def check_wav(s, names=None):
    files = finished_files(s, "*.wav", 6)
    total = 0
    for f in files:
        with open(f, "rb") as w:
            head = w.read(44)
        riff, size, wave = struct.unpack("<4sI4s", head[:12])
        data_size = struct.unpack("<I", head[40:44])[0]
        if riff != b"RIFF" or wave != b"WAVE" or os.path.getsize(f) != 44 + data_size or size != 36 + data_size:
            fail(f"{os.path.basename(f)} is no complete WAV file")
        total += data_size
    if total != len(demo_bin(s)):
        fail(f"the WAV files hold {total} bytes of sound, the disc {len(demo_bin(s))}")
    if names:
        got = [os.path.basename(f) for f in files]
        if got != names:
            fail(f"the WAV files are named {got}, not {names}")


def check_mp3(s):
    for f in finished_files(s, "*.mp3", 6):
        tool("mpg123", "-q", "-t", f)
        with open(f, "rb") as m:
            head = m.read(3)
        if head != b"ID3" and not (head[0] == 0xFF and head[1] & 0xE0 == 0xE0):
            fail(f"{os.path.basename(f)} starts with neither a tag nor an MPEG frame")


def check_ogg(s):
    for f in finished_files(s, "*.ogg", 6):
        tool("ogginfo", f)


def check_flac(s):
    files = finished_files(s, "*.flac", 6)
    # The encoder rewrites the stream's header when a file ends: a file may
    # be whole a moment after its size stopped changing.
    last = []

    def valid():
        try:
            for f in files:
                tool("flac", "-s", "-t", f)
            return True
        except Failure as e:
            last[:] = [str(e)]
            return False
    try:
        poll("FLAC files that flac -t accepts", 20, valid, 0.5)
    except Failure:
        fail(last[0] if last else "no FLAC file")


def check_image(s):
    cue = poll("the image's cue file", 120, lambda: os.path.exists(f"{s.out}/copy.cue") and f"{s.out}/copy.cue")
    poll("the image dialog to close", 60, lambda: "CD Audio image creation" not in s.others().values())
    same_bytes(f"{s.out}/copy.bin", demo_bin(s), "the image")
    if len(tool("cuebreakpoints", cue).split()) != 5:
        fail("cuebreakpoints does not find the disc's six tracks in the cue file")
    os.makedirs(f"{s.dir}/bchunk")
    tool("bchunk", "-w", f"{s.out}/copy.bin", cue, f"{s.dir}/bchunk/track")
    if len(os.listdir(f"{s.dir}/bchunk")) != 6:
        fail("bchunk does not split the image into six tracks")


def check_burnt(s):
    poll("the burnt image", 120, lambda: os.path.exists(f"{s.out}/burnt.cue"))
    same_bytes(f"{s.out}/burnt.bin", demo_bin(s), "the burnt disc")


def check_opened(text):
    def check(s):
        def opened():
            try:
                with open(s.opened_log) as f:
                    return text(s) in f.read()
            except OSError:
                return False
        poll(f"the desktop to be asked to open {text(s)}", 10, opened)
    return check


def check_cddb_record(s):
    """The server was asked and the record stored in the cache."""
    def stored():
        for root, _, files in os.walk(f"{s.config}/Quillon"):
            for n in files:
                try:
                    with open(os.path.join(root, n), "rb") as f:
                        if CDDB_ALBUM.encode() in f.read():
                            return True
                except OSError:
                    pass  # a download's temporary file, gone meanwhile
        return False
    poll("the CDDB record in the cache", 20, stored)


def check_mb_requests(count):
    def check(s):
        got = len(s.mb.discid_requests())
        if got != count:
            fail(f"the MusicBrainz stand-in got {got} disc id requests, not {count}: {s.mb.requests}")
    return check


def check_musicbrainz_flac(s):
    """The rip of the release chosen: named and tagged from it."""
    files = finished_files(s, "*.flac", 6)
    got = [os.path.basename(f)[:-5] for f in files]
    if got != MB_NAMES:
        fail(f"the FLAC files are named {got}, not {MB_NAMES}")
    check_flac(s)
    mbid, artist, album, date = MB_CHOSEN[0], MB_CHOSEN[1], MB_CHOSEN[2], MB_CHOSEN[3]
    for tag, want in (("TITLE", MB_CHOSEN[5][0]), ("ARTIST", artist), ("ALBUM", album), ("DATE", date),
                      ("MUSICBRAINZ_ALBUMID", mbid)):
        value = tool("metaflac", f"--show-tag={tag}", files[0]).strip()
        if value != f"{tag}={want}":
            fail(f"{os.path.basename(files[0])}: {value!r}, not {tag}={want}")


def check_ini(section, values):
    """Ripper.ini holds `values` in `section`."""
    def check(s):
        def stored():
            current, found = None, {}
            with open(f"{s.config}/Quillon/Ripper.ini", encoding="utf-8", errors="replace") as f:
                for line in f.read().splitlines():
                    if line.startswith("["):
                        current = line.strip("[]").lower()
                    elif current == section.lower() and "=" in line:
                        k, v = line.split("=", 1)
                        found[k] = v
            return all(found.get(k) == v for k, v in values.items()) or None
        poll(f"{values} in [{section}] of Ripper.ini", 5, stored)
    return check


def check_queries(count):
    def check(s):
        time.sleep(1.5)  # any further query would have come by now
        got = len(s.cddb.queries())
        if got != count:
            fail(f"the CDDB server got {got} queries, not {count}: {s.cddb.requests}")
    return check


def check_stopped(s):
    """Stop, answered Ok, ends the rip before the disc's end."""
    time.sleep(2)
    sizes = [os.path.getsize(os.path.join(s.out, n)) - 44 for n in os.listdir(s.out) if n.endswith(".wav")]
    if len(sizes) == 6 and sum(sizes) == len(demo_bin(s)):
        fail("the whole disc was ripped after Stop")


def check_stopped_rip(first, album):
    """A rip stopped on closing the window: the finished first track kept
    whole, no partial track under any name (not even a hidden temporary),
    and the log named after the album."""
    def check(s):
        names = sorted(os.listdir(s.out))
        if first not in names:
            fail(f"the finished first track is gone: {names}")
        wavs = [n for n in names if n.endswith(".wav")]
        if len(wavs) >= 6:
            fail(f"the whole disc was ripped: {names}")
        for n in wavs:
            with open(os.path.join(s.out, n), "rb") as f:
                head = f.read(44)
            if os.path.getsize(os.path.join(s.out, n)) != 44 + struct.unpack("<I", head[40:44])[0]:
                fail(f"{n} is cut short")
        left = [n for n in names if n.startswith(".") or "tmp" in n or "part" in n]
        if left:
            fail(f"partial files were left: {left}")
        if f"{album}.log" not in names:
            fail(f"no rip log {album}.log: {names}")
    return check


def answer_every_message(s):
    """Whatever message boxes are left open are answered with Return."""
    for _ in range(10):
        left = s.others()
        if not left:
            return
        wid = next(iter(left))
        s.focus(wid)
        s.x.key("Return")
        time.sleep(0.3)


def make_mp3(s):
    """A short MP3 in the home folder for the tag editor, made by lame."""
    import wave
    with wave.open(f"{s.dir}/tone.wav", "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(b"\x00\x10\x00\x10" * 44100)
    tool("lame", "--quiet", "-b", "128", "--id3v1-only", "--tt", "Old Title", "--ta", "Old Artist",
         f"{s.dir}/tone.wav", f"{s.home}/song.mp3")


def check_id3v1_title(title):
    def check(s):
        def tagged():
            with open(f"{s.home}/song.mp3", "rb") as f:
                f.seek(-128, os.SEEK_END)
                tag = f.read(128)
            return tag[:3] == b"TAG" and tag[3:33].rstrip(b"\0 ") == title.encode()
        poll(f"the ID3v1 title {title!r}", 10, tagged)
        listing = tool("id3v2", "-l", f"{s.home}/song.mp3")
        if title not in listing:
            fail(f"id3v2 -l does not show the title: {listing.strip()}")
    return check


# --- the window and the command line on the same disc --------------------------

def run_command_line(s, *args):
    """quillon with a command, in the session's folders and drives, without
    a display; fails unless it ends with status 0."""
    d = s.dir
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CURRENT_DESKTOP")}
    env.update(HOME=s.home, XDG_CONFIG_HOME=s.config, XDG_DATA_HOME=f"{d}/data", XDG_CACHE_HOME=f"{d}/cache",
               XDG_RUNTIME_DIR=f"{d}/run", QUILLON_REAL_DRIVES="0",
               QUILLON_VIRTUAL_DRIVES=";".join(s.path(e) for e in s.journey.drives))
    r = subprocess.run(["./quillon"] + list(args), cwd=s.runner.appdir, env=env, capture_output=True, text=True,
                       timeout=240)
    if r.returncode != 0:
        fail(f"quillon {' '.join(args)} ended with status {r.returncode}: {r.stderr.strip()[-400:]}")
    return r.stdout, r.stderr


def flac_rip(folder):
    """The FLAC files of a folder, each name with its tags as metaflac
    exports them (sorted), checked whole by flac -t."""
    rip = {}
    for name in sorted(n for n in os.listdir(folder) if n.endswith(".flac")):
        path = os.path.join(folder, name)
        tool("flac", "-s", "-t", path)
        rip[name] = sorted(tool("metaflac", "--export-tags-to=-", path).splitlines())
    return rip


def same_rip(what, got, want):
    if got == want:
        return
    names = (sorted(got), sorted(want))
    if names[0] != names[1]:
        fail(f"{what}: the files are named {names[0]}, the window's {names[1]}")
    for name in want:
        if got[name] != want[name]:
            fail(f"{what}: {name} is tagged {got[name]}, the window's {want[name]}")


def same_on_every_path(names, tags):
    """The window's FLAC rip (named `names`, holding `tags`) is what the
    command line rips of the disc, and after another window session (the
    disc loaded again, the window closed, its custom record written) the
    command line still rips the same."""
    def check(s):
        finished_files(s, "*.flac", 6)
        window = flac_rip(s.out)
        if sorted(window) != names:
            fail(f"the window's files are named {sorted(window)}, not {names}")
        first = window[names[0]]
        for tag in tags:
            if tag.endswith("=") and any(t.startswith(tag) for t in first):
                fail(f"{names[0]} has a {tag[:-1]} tag: {first}")
            if not tag.endswith("=") and tag not in first:
                fail(f"{names[0]} lacks {tag}: {first}")
        s.quit()
        for number, run in enumerate(("after the window", "after another window session")):
            folder = f"{s.dir}/cli-{number}"
            os.makedirs(folder)
            run_command_line(s, "rip", "--format", "flac", "--output", folder)
            same_rip(f"the command line's rip {run}", flac_rip(folder), window)
            # A window session in between: the disc loaded, nothing done, closed.
            s.start()
            time.sleep(1.5)
            s.only_main_window()
            if run == "after the window":
                s.quit()
    return check


# --- the journeys ------------------------------------------------------------------
#
# A step and a check are each a function of the session; these make them.

def menu(title, item):
    return lambda s: s.menu(title, item)


def button(control, repeat=1):
    return lambda s: s.click_main(control, repeat=repeat)


def opens(dialog):
    return lambda s: s.window(dialog)


def click(dialog, control):
    return lambda s: s.click(dialog, control)


def key(window, *keys, repeat=1, delay=40):
    return lambda s: s.key(window, *keys, repeat=repeat, delay=delay)


def close_box(window):
    return lambda s: s.close_box(window)


def sent_key(window, *keys):
    return lambda s: s.send_key(window, *keys)


def gone(dialog):
    return lambda s: s.gone(dialog)


def click_until_gone(dialog, control, seconds=20):
    """Clicks a button that is disabled while work runs (Cancel of the erase
    dialog) until its window closes."""
    def step(s):
        wid = s.dialogs.get(dialog) or s.window(dialog)

        def closed():
            if wid not in s.others():
                return True
            s.click(dialog, control)
            return wid not in s.others()
        poll(f"the {dialog} window to close on {control}", seconds, closed)
        s.dialogs.pop(dialog, None)
    return step


def typed(dialog, text):
    return lambda s: s.type(dialog, text)


def choose_file(path):
    return lambda s: s.choose_file(s.path(path))


def popup(item, row=0):
    return lambda s: s.popup(item, row)


def track_click(row=0):
    def step(s):
        x, y = s.track_point(row)
        s.x.click(s.main, x, y)
        s.settle()
    return step


def wait(seconds):
    return lambda s: time.sleep(seconds)


def no_file(path, seconds=2.0):
    def check(s):
        time.sleep(seconds)
        if os.path.exists(s.path(path)):
            fail(f"{s.path(path)} was written")
    return check


def message_answered(keys="Return"):
    """A message box comes up and is answered with `keys`."""
    return lambda s: (s.window("message"), s.key("message", keys), s.gone("message"))


DEMO = ["cue:{demo}/demo.cue", "blank:cdrw,image={out}/burnt"]
BURN = ["blank:cdrw,image={out}/burnt", "cue:{demo}/demo.cue"]
ERASE = ["used:cdrw", "cue:{demo}/demo.cue"]
SLOW = ["cue:{demo}/demo.cue,speed=2", "blank:cdrw,image={out}/burnt"]
NAMES = [f"{i + 1:02d} - {t}.wav" for i, t in enumerate(CDDB_TRACKS)]


class Journey:
    def __init__(self, name, steps, checks=(), drives=DEMO, settings=None, cddb=None, end="main", mb=None):
        self.name, self.steps, self.checks = name, list(steps), list(checks)
        self.drives, self.settings, self.cddb, self.end = drives, settings or {}, cddb, end
        self.mb = mb


# Every dialog, opened, and each way it closes. A way is the steps that close
# it; afterwards the main window must be back alone and take input.
CLOSE = {
    "escape": lambda d: [key(d, "Escape"), gone(d)],
    "sent_escape": lambda d: [sent_key(d, "Escape"), gone(d)],
    "closebox": lambda d: [close_box(d), gone(d)],
}


def by_button(name):
    return lambda d: [click(d, name), gone(d)]


DIALOG_WAYS = [
    # dialog, how it is opened, the ways it closes, journey options
    ("about", [menu("Information", "Information")], {"ok": by_button("ok"), **CLOSE}, {}),
    ("language", [menu("Option", "Language")],
     {"ok": lambda d: [click(d, "english"), click(d, "ok"), message_answered(), gone(d)],
      "cancel": by_button("cancel"), **CLOSE}, {}),
    ("configuration", [button("configuration")],
     {"ok": by_button("ok"), "close": by_button("close"), **CLOSE}, {}),
    ("compression", [button("compression")], {"ok": by_button("ok"), "cancel": by_button("cancel"), **CLOSE}, {}),
    ("read_offset", [menu("Option", "Read offset...")],
     {"ok": by_button("ok"), "cancel": by_button("cancel"), **CLOSE}, {}),
    ("title", [popup("Edit title's track")], {"ok": by_button("ok"), "cancel": by_button("cancel"), **CLOSE}, {}),
    ("burner", [menu("Action", "Burn Audio Bin/Cue")], {"close": by_button("close"), **CLOSE}, {}),
    ("erase", [menu("Action", "Erase Disk")], {"cancel": by_button("cancel"), **CLOSE}, {"drives": ERASE}),
    ("tag_editor", [menu("Edit", "MP3 tag editor")], dict(CLOSE), {}),
    ("match", [button("cddb")], {"ok": by_button("ok"), "cancel": by_button("cancel"), **CLOSE},
     {"cddb": "several"}),
    ("release", [button("cddb")], {"ok": by_button("ok"), "cancel": by_button("cancel"), **CLOSE}, {"mb": "two"}),
    ("musicbrainz", [menu("Option", "MusicBrainz...")],
     {"ok": by_button("ok"), "cancel": by_button("cancel"), **CLOSE}, {}),
    # "Nothing to rip": Rip with no track ticked.
    ("message", [menu("Edit", "Unselect all"), button("rip_wav")],
     {"return": lambda d: [key(d, "Return"), gone(d)], **CLOSE}, {}),
    # The image's file dialog, left without a name.
    ("file", [menu("Action", "Rip CD Audio in Bin/Cue")], dict(CLOSE), {}),
]

JOURNEYS = [
    Journey(f"dialog_{dialog}_{way}", opening + [opens(dialog)] + closing(dialog), **options)
    for dialog, opening, ways, options in DIALOG_WAYS
    for way, closing in ways.items()
] + [
    # The main window's own close: the close box and Escape end the program.
    Journey("main_closebox", [close_box("main")], end="exit0"),
    Journey("main_escape", [key("main", "Escape")], end="exit0"),
    Journey("menu_quit", [menu("File", "Quit")], end="exit0"),

    # The main flows, end to end.
    Journey("rip_wav", [button("rip_wav")], [check_wav]),
    Journey("rip_mp3", [menu("Option", "Select MP3 for output"), menu("Action", "Rip CD Audio in MP3, OGG or FLAC")],
            [check_mp3], settings={"COMPRESSION": {"Select": "FLAC"}}),
    Journey("rip_ogg", [menu("Option", "Select OGG for output"), button("rip_compressed")], [check_ogg]),
    Journey("rip_flac", [menu("Option", "Select FLAC for output"), menu("Action", "Rip CD Audio in MP3, OGG or FLAC")],
            [check_flac]),
    Journey("rip_stop", [button("rip_wav"), wait(1), button("stop_rip"), message_answered("Return")],
            [check_stopped], drives=SLOW),
    Journey("image", [menu("Action", "Rip CD Audio in Bin/Cue"), choose_file("{out}/copy.bin")], [check_image]),
    Journey("burn", [menu("Action", "Burn Audio Bin/Cue"), opens("burner"), click("burner", "browse"),
                     choose_file("{demo}/demo.cue"), wait(1.5), click("burner", "burn")],
            [check_burnt, click("burner", "close"), gone("burner")], drives=BURN),
    Journey("erase", [menu("Action", "Erase Disk"), opens("erase"), click("erase", "full"),
                      click("erase", "erase"), click_until_gone("erase", "cancel")], drives=ERASE),
    Journey("cddb_lookup", [menu("Action", "Send a CDDB request")],
            [check_cddb_record, check_queries(1), button("rip_wav"), lambda s: check_wav(s, NAMES)], cddb="one"),
    Journey("cddb_button_several", [button("cddb"), opens("match"), click("match", "ok"), gone("match")],
            [check_cddb_record, button("rip_wav"), lambda s: check_wav(s, NAMES)], cddb="several"),
    Journey("tag_editor_apply",
            [make_mp3, menu("Edit", "MP3 tag editor"), opens("tag_editor"),
             # The tree opens on "My Computer"; the home folder is its first disk.
             click("tag_editor", "tree"), key("tag_editor", "Home"), key("tag_editor", "Down"), wait(0.8),
             # The list shows the home's folders first (the program makes
             # Music there), then song.mp3: the second row, 18 pixels each.
             lambda s: s.x.click(s.dialogs["tag_editor"], *s.units_to_pixels(
                 s.dialogs["tag_editor"], DIALOGS["tag_editor"][1], (152, 7 + 18 * 8 / 13, 30, 8 + 18 * 8 / 13))),
             click("tag_editor", "title"), key("tag_editor", "ctrl+a"), typed("tag_editor", "Journey Title"),
             click("tag_editor", "apply")],
            [check_id3v1_title("Journey Title"), key("tag_editor", "Escape"), gone("tag_editor")]),
    Journey("edit_title_then_rip",
            [popup("Edit title's track"), opens("title"), key("title", "ctrl+a"), typed("title", "Renamed Song"),
             click("title", "ok"), gone("title"), button("rip_wav")],
            [lambda s: finished_files(s, "01 - Renamed Song.wav", 1)]),

    # MusicBrainz first, then CDDB, then the disc's CD-Text.
    Journey("musicbrainz_second_release",
            [button("cddb"), opens("release"), click("release", "list_top"), key("release", "Down"),
             click("release", "ok"), gone("release"), wait(1), menu("Option", "Select FLAC for output"),
             button("rip_compressed")],
            [check_musicbrainz_flac, check_mb_requests(1), check_queries(0)], mb="two", cddb="one"),
    # The same disc through the window and through the command line, before
    # and after another window session: the same names and tags.
    Journey("paths_musicbrainz_second_release",
            [button("cddb"), opens("release"), click("release", "list_top"), key("release", "Down"),
             click("release", "ok"), gone("release"), wait(1), menu("Option", "Select FLAC for output"),
             button("rip_compressed")],
            [same_on_every_path([n + ".flac" for n in MB_NAMES],
                                [f"ALBUM={MB_CHOSEN[2]}", f"ALBUMARTIST={MB_CHOSEN[1]}",
                                 f"MUSICBRAINZ_ALBUMID={MB_CHOSEN[0]}", "RELEASECOUNTRY=XE", "GENRE="])],
            mb="two", cddb="one"),
    Journey("paths_cddb",
            [menu("Action", "Send a CDDB request"), check_cddb_record, menu("Option", "Select FLAC for output"),
             button("rip_compressed")],
            [same_on_every_path([n[:-4] + ".flac" for n in NAMES],
                                [f"ALBUM={CDDB_ALBUM}", f"ARTIST={CDDB_ARTIST}", "GENRE=Rock",
                                 "MUSICBRAINZ_ALBUMID="])],
            mb="nomatch", cddb="one"),
    Journey("paths_cd_text_only",
            [wait(1.5), menu("Option", "Select FLAC for output"), button("rip_compressed")],
            [same_on_every_path([n[:-4] + ".flac" for n in CDTEXT_NAMES],
                                [f"ALBUM={CDTEXT_ALBUM}", f"ARTIST={CDTEXT_ARTIST}", "GENRE="])],
            drives=["cue:{dir}/cdtext.cue", "blank:cdrw,image={out}/burnt"], mb="nomatch", cddb="nomatch"),
    Journey("paths_nothing_known",
            [wait(1.5), menu("Option", "Select FLAC for output"), button("rip_compressed")],
            [same_on_every_path([f"{i:02d} - Track {i:02d}.flac" for i in range(1, 7)], ["GENRE="])],
            mb="nomatch", cddb="nomatch"),
    # Cancel in the release choice: as if MusicBrainz had no release.
    Journey("musicbrainz_cancel_then_cddb",
            [button("cddb"), opens("release"), click("release", "cancel"), gone("release")],
            [check_cddb_record, check_queries(1), button("rip_wav"), lambda s: check_wav(s, NAMES)],
            mb="two", cddb="one"),
    Journey("musicbrainz_nomatch_then_cddb", [menu("Action", "Send a CDDB request")],
            [check_cddb_record, check_mb_requests(1), check_queries(1), button("rip_wav"),
             lambda s: check_wav(s, NAMES)], mb="nomatch", cddb="one"),
    Journey("cdtext_when_both_silent", [button("cddb"), message_answered(), wait(1), button("rip_wav")],
            [lambda s: check_wav(s, CDTEXT_NAMES), check_mb_requests(1), check_queries(1)],
            drives=["cue:{dir}/cdtext.cue", "blank:cdrw,image={out}/burnt"], mb="nomatch", cddb="nomatch"),
    Journey("musicbrainz_settings",
            [menu("Option", "MusicBrainz..."), opens("musicbrainz"),
             click("musicbrainz", "server"), key("musicbrainz", "ctrl+a"), typed("musicbrainz", "ftp://nowhere"),
             click("musicbrainz", "ok"), message_answered(),
             click("musicbrainz", "server"), key("musicbrainz", "ctrl+a"),
             typed("musicbrainz", "http://127.0.0.1:5123"), click("musicbrainz", "cover_art"),
             click("musicbrainz", "contact"), key("musicbrainz", "ctrl+a"), typed("musicbrainz", "me@example.org"),
             click("musicbrainz", "ok"), gone("musicbrainz")],
            [check_ini("MusicBrainz", {"Server": "http://127.0.0.1:5123/", "CoverArt": "false",
                                       "Contact": "me@example.org", "Enabled": "true"})]),

    # Every other menu command and button once.
    Journey("menu_read_toc", [menu("Action", "Read CD TOC")]),
    Journey("menu_clear_view", [menu("Action", "Clear view")]),
    Journey("select_buttons", [button("unselect_all"), button("select_all"), button("rip_wav")], [check_wav]),
    Journey("menu_select_all", [menu("Edit", "Unselect all"), menu("Edit", "Select all"),
                                menu("Action", "Rip CD Audio in Wav")], [check_wav]),
    Journey("unselect_button", [button("unselect_all"), button("rip_wav"), message_answered()]),
    Journey("buttons_view", [button("clear_view"), button("read_toc"), button("eject")]),
    Journey("player_buttons", [track_click(1), button("listen"), button("pause"), button("pause"), button("next"),
                               button("previous"), button("stop_listening")]),
    Journey("popup_listen", [popup("Listen the track"), wait(0.5), button("stop_listening")]),
    Journey("open_output_folder", [button("open_folder")], [check_opened(lambda s: s.out)]),
    Journey("banner_link", [button("banner_link")], [check_opened(lambda s: "about.html")]),
    Journey("menu_homepage", [menu("Information", "Homepage")], [check_opened(lambda s: "index.html")]),
    Journey("menu_aspi_information", [menu("Information", "ASPI information")],
            [check_opened(lambda s: "aspi.html")]),
    Journey("menu_configuration_default", [menu("Option", "Configuration"), opens("configuration"),
                                           click("configuration", "default"), click("configuration", "close"),
                                           gone("configuration")]),
    Journey("menu_compression", [menu("Option", "Compression configuration"), opens("compression"),
                                 click("compression", "cancel"), gone("compression")]),

    # Closing the window while a rip runs asks the Stop question: yes stops
    # the rip as Stop does and ends the program, no lets the rip go on.
    Journey("rip_escape_stops",
            [menu("Action", "Send a CDDB request"), check_cddb_record, button("rip_wav"),
             lambda s: finished_files(s, "01 - *.wav", 1), key("main", "Escape"),
             # Yes to the question ends the program: its exit is the question's going.
             opens("message"), key("message", "Return"), lambda s: s.exits(0)],
            [check_stopped_rip("01 - Morning Chord.wav", CDDB_ALBUM)], drives=SLOW, cddb="one", end="exit0"),
    Journey("rip_closebox_go_on", [button("rip_wav"), wait(1), close_box("main"), message_answered("Escape")],
            [check_wav], drives=SLOW),
    # The disc is the rip's until it ends: Eject does nothing meanwhile.
    Journey("rip_eject_locked", [button("rip_wav"), wait(1), button("eject")], [check_wav], drives=SLOW),
    # Return in a disc field keeps the edit and reads nothing; reading the
    # disc again keeps it too.
    Journey("album_return_kept",
            [button("album"), key("main", "ctrl+a"), typed("main", "Typed Album"), key("main", "Return"),
             button("read_toc"), button("rip_wav")],
            [check_wav, lambda s: poll("the rip log Typed Album.log", 10,
                                       lambda: os.path.exists(f"{s.out}/Typed Album.log"))]),
    # Escape in the burner while it burns asks Cancel's question; yes cancels
    # the burn and the burner closes once it has stopped.
    Journey("burn_escape_cancels", [menu("Action", "Burn Audio Bin/Cue"), opens("burner"), click("burner", "browse"),
                                    choose_file("{demo}/demo.cue"), wait(1.5), click("burner", "burn"), wait(1),
                                    key("burner", "Escape"), message_answered("Return"), gone("burner")],
            drives=["blank:cdrw,image={out}/burnt,speed=2", "cue:{demo}/demo.cue"]),

    # Keys that must not repeat or start work.
    Journey("main_return_held", [message_answered(), key("main", "Return", repeat=20, delay=100),
                                 wait(1), answer_every_message],
            [check_queries(1)], cddb="nomatch", settings={"CDDB": {"Auto": "true"}}),
    Journey("burn_return_after_cue", [menu("Action", "Burn Audio Bin/Cue"), opens("burner"),
                                      click("burner", "browse"), choose_file("{demo}/demo.cue"), wait(1.5),
                                      key("burner", "Return")],
            [no_file("{out}/burnt.cue", 3), click("burner", "close"), gone("burner")], drives=BURN),
]


# --- running ----------------------------------------------------------------------

class Runner:
    def __init__(self, build, keep):
        self.build = os.path.abspath(build)
        self.appdir = os.path.join(self.build, "appdir")
        self.keep = keep
        if not os.access(os.path.join(self.appdir, "quillon"), os.X_OK):
            fail(f"no program at {self.appdir}/quillon: build the target quillon")
        self.demo = os.path.join(self.build, "tests", "journey", "demo")
        if not os.path.exists(os.path.join(self.demo, "demo.cue")):
            # Made aside and moved into place, for runners started side by side.
            os.makedirs(os.path.dirname(self.demo), exist_ok=True)
            aside = tempfile.mkdtemp(dir=os.path.dirname(self.demo))
            subprocess.run([os.path.join(self.build, "tools", "quillon-mkdemo"), aside], check=True,
                           stdout=subprocess.DEVNULL)
            try:
                os.rename(aside, self.demo)
            except OSError:
                shutil.rmtree(aside, ignore_errors=True)
        self.display = Display()

    def run(self, journey):
        s = Session(self, journey)
        try:
            s.start()
            for step in journey.steps:
                step(s)
            for check in journey.checks:
                check(s)
            if journey.end == "exit0":
                s.exits(0)
            else:
                s.only_main_window()
                s.main_responds()
                s.quit()
            ok, why = True, ""
        except Failure as e:
            ok, why = False, str(e)
            others = ""
            try:
                if s.proc and s.proc.poll() is None:
                    others = "; windows: " + ", ".join(repr(t) for t in s.x.windows(s.proc.pid).values())
            except Exception:
                pass
            why += others
            tail = s.log_tail()
            if tail.strip():
                why += "\n    program output:\n" + "".join("      " + l for l in tail.splitlines(True))
        finally:
            s.stop()
            if self.keep or not ok:
                print(f"    (folder kept: {s.dir})")
            else:
                shutil.rmtree(s.dir, ignore_errors=True)
        return ok, why


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    parser.add_argument("--list", action="store_true", help="print the journeys' names")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--keep", action="store_true", help="keep every journey's folder")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    chosen = [j for j in JOURNEYS if not args.names or any(fnmatch.fnmatch(j.name, n) for n in args.names)]
    if args.list:
        print("\n".join(j.name for j in chosen))
        return 0
    if not chosen:
        print("no journey matches", file=sys.stderr)
        return 2
    try:
        runner = Runner(args.build, args.keep)
    except Failure as e:
        print(e, file=sys.stderr)
        return 2
    failed = []
    started = time.monotonic()
    try:
        for round_ in range(args.repeat):
            for j in chosen:
                t = time.monotonic()
                ok, why = runner.run(j)
                label = j.name if args.repeat == 1 else f"{j.name} (run {round_ + 1})"
                print(f"{'ok  ' if ok else 'FAIL'} {label} ({time.monotonic() - t:.1f} s){'' if ok else ': ' + why}",
                      flush=True)
                if not ok:
                    failed.append(label)
    finally:
        runner.display.close()
    total = len(chosen) * args.repeat
    print(f"{total - len(failed)} of {total} journeys passed in {time.monotonic() - started:.0f} s")
    if failed:
        print("failed: " + " ".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
