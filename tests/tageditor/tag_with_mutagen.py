#!/usr/bin/env python3
"""Gives an MP3 file an ID3v2.3 tag as another tagger would (mutagen, a
writer nobody here wrote): UTF-16 texts beyond ISO-8859-1, the year in TYER,
the genre as an ID3v1 number "(8)", a Cyrillic comment and a player's own comment,
the track as "4/12", a front cover, MusicBrainz ids in TXXX and UFID.

Usage: tag_with_mutagen.py FILE COVER.jpg
"""
import sys

from mutagen.id3 import APIC, COMM, ID3, TALB, TCON, TIT2, TPE1, TRCK, TXXX, TYER, UFID


def main():
    path, cover = sys.argv[1], sys.argv[2]
    with open(cover, "rb") as f:
        picture = f.read()
    tag = ID3()
    tag.add(TIT2(encoding=1, text="V2 Title"))
    tag.add(TPE1(encoding=1, text="Bj\u00f6rk \u6771\u4eac"))
    tag.add(TALB(encoding=1, text="V2 Album"))
    tag.add(TYER(encoding=0, text="2021"))
    tag.add(TCON(encoding=0, text="(8)"))
    tag.add(TRCK(encoding=0, text="4/12"))
    tag.add(COMM(encoding=1, lang="eng", desc="", text="\u041f\u0440\u0438\u0432\u0435\u0442 v2"))
    tag.add(COMM(encoding=0, lang="eng", desc="iTunNORM", text=" 0000"))
    tag.add(APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=picture))
    tag.add(TXXX(encoding=1, desc="MusicBrainz Album Id", text="f1afec0b-26dd-3db5-9aa1-c91229a74a24"))
    tag.add(UFID(owner="http://musicbrainz.org", data=b"5f3bd29a-1d0c-4b34-a4e4-6a0b4e1d1c01"))
    tag.save(path, v2_version=3, v1=0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
