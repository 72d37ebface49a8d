#!/usr/bin/env python3
"""Writes the numbered text tables (Mac OS Roman, one CR after every line) from texts.tsv:
number <TAB> English <TAB> German, one text per line, no "=" inside a text."""
import pathlib

here = pathlib.Path(__file__).resolve().parent
rows = [line.split('\t') for line in (here / 'texts.tsv').read_text(encoding='utf-8').splitlines() if line]
for column, folder in ((1, 'English.lproj'), (2, 'German.lproj')):
    out = bytearray()
    for row in rows:
        assert '=' not in row[column], row
        out += (row[0] + '=' + row[column] + '\r').encode('mac_roman')
    target = here.parent / 'resources' / folder / 'Talvera.res'
    target.write_bytes(bytes(out))
