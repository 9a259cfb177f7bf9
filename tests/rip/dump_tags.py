#!/usr/bin/env python3
"""Prints the tags of an MP3, FLAC, Ogg Vorbis or Ogg Opus file as mutagen reads them,
as one JSON object, so that tests check our files with a reader nobody here
wrote.

MP3:  {"id3v2_version": [2, 4, 0], "frames": {"TIT2": ["..."], ...},
       "txxx": {"MusicBrainz Album Id": ["..."]}, "ufid": {"owner": "id"},
       "pictures": [...], "id3v1": {"title": ..., "track": n, ...} or null}
FLAC: {"comments": {"TITLE": ["..."], ...}, "pictures": [...],
       "blocks": ["STREAMINFO", "SEEKTABLE", ...]}
Ogg:  {"comments": {...}, "pictures": [...]} (Vorbis and Opus alike)
A picture: {"type": 3, "mime": "...", "width": w, "height": h, "depth": d,
            "colors": c, "sha256": "..."} (width and the like null for ID3v2).
Text values keep their exact characters (JSON escapes, UTF-8 out).
"""
import base64
import hashlib
import json
import sys

import mutagen
from mutagen.flac import FLAC, Picture
from mutagen.id3 import ID3, ID3NoHeaderError
from mutagen.oggopus import OggOpus
from mutagen.oggvorbis import OggVorbis


def picture(p):
    return {"type": int(p.type), "mime": p.mime, "width": p.width, "height": p.height,
            "depth": p.depth, "colors": p.colors, "sha256": hashlib.sha256(p.data).hexdigest()}


def comments(tags):
    out = {}
    for key, value in tags:
        out.setdefault(key.upper(), []).append(value)
    return out


def id3v1(path):
    with open(path, "rb") as f:
        f.seek(0, 2)
        if f.tell() < 128:
            return None
        f.seek(-128, 2)
        block = f.read(128)
    if block[:3] != b"TAG":
        return None
    text = lambda b: b.split(b"\0")[0].decode("latin-1")
    return {"title": text(block[3:33]), "artist": text(block[33:63]), "album": text(block[63:93]),
            "year": text(block[93:97]), "comment": text(block[97:125]),
            "track": block[126] if block[125] == 0 else 0, "genre": block[127]}


def dump_mp3(path):
    out = {"id3v2_version": None, "frames": {}, "txxx": {}, "ufid": {}, "pictures": [], "comments": {},
           "id3v1": id3v1(path)}
    try:
        tag = ID3(path, translate=False, load_v1=False)  # the ID3v1 tag is read on its own below
    except ID3NoHeaderError:
        return out
    out["id3v2_version"] = list(tag.version)
    for frame in tag.values():
        fid = frame.FrameID
        if fid == "TXXX":
            out["txxx"][frame.desc] = [str(t) for t in frame.text]
        elif fid == "UFID":
            out["ufid"][frame.owner] = frame.data.decode("latin-1")
        elif fid == "APIC":
            out["pictures"].append({"type": int(frame.type), "mime": frame.mime, "width": None, "height": None,
                                    "depth": None, "colors": None,
                                    "sha256": hashlib.sha256(frame.data).hexdigest()})
        elif fid == "COMM":
            out["comments"][frame.desc] = [str(t) for t in frame.text]
        elif fid.startswith("T"):
            out["frames"].setdefault(fid, []).extend(str(t) for t in frame.text)
            out.setdefault("encodings", {})[fid] = int(frame.encoding)
    return out


def dump_flac(path):
    f = FLAC(path)
    names = {0: "STREAMINFO", 1: "PADDING", 2: "APPLICATION", 3: "SEEKTABLE", 4: "VORBIS_COMMENT",
             5: "CUESHEET", 6: "PICTURE"}
    return {"comments": comments(f.tags or []), "pictures": [picture(p) for p in f.pictures],
            "blocks": [names.get(b.code, str(b.code)) for b in f.metadata_blocks]}


def dump_ogg(path, kind=OggVorbis):
    f = kind(path)
    tags = f.tags or []
    pictures = [picture(Picture(base64.b64decode(v))) for k, v in tags if k.upper() == "METADATA_BLOCK_PICTURE"]
    return {"comments": comments((k, v) for k, v in tags if k.upper() != "METADATA_BLOCK_PICTURE"),
            "pictures": pictures}


def main():
    path = sys.argv[1]
    kind = type(mutagen.File(path)).__name__
    dump = {"MP3": dump_mp3, "FLAC": dump_flac, "OggVorbis": dump_ogg,
            "OggOpus": lambda p: dump_ogg(p, OggOpus)}.get(kind)
    if dump is None:
        print(f"{path}: not an MP3, FLAC, Ogg Vorbis or Ogg Opus file to mutagen ({kind})", file=sys.stderr)
        return 1
    sys.stdout.write(json.dumps(dump(path), ensure_ascii=True, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main())
