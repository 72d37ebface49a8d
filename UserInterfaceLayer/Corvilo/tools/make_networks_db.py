#!/usr/bin/env python3
"""Builds the main application's networks database from the public provider list
(serviceproviders.xml) and the ISO 3166-1 country codes, with the operator database's reader of
those sources. Tables: isocountries, mnc_info, networks (the real networks) and settings (data
settings, internet APNs as "gprs" with the first at priority 0)."""

import argparse
import os
import sqlite3
import sys

SCHEMA = """
CREATE TABLE isocountries (isoNumber INTEGER PRIMARY KEY NOT NULL, isoCode TEXT NOT NULL,
                           countryNameShort TEXT NOT NULL);
CREATE TABLE mnc_info (mcc INTEGER PRIMARY KEY NOT NULL, mncLength INTEGER NOT NULL);
CREATE TABLE networks (networkID INTEGER PRIMARY KEY NOT NULL, isoNumber INTEGER NOT NULL,
                       mcc INTEGER NOT NULL, mnc INTEGER NOT NULL, networkName TEXT NOT NULL);
CREATE TABLE settings (settingID INTEGER PRIMARY KEY NOT NULL, ownerID INTEGER NOT NULL,
                       networkType TEXT NOT NULL, isoNumber INTEGER NOT NULL, mcc INTEGER NOT NULL,
                       mnc INTEGER NOT NULL, serviceType TEXT NOT NULL, name TEXT NOT NULL,
                       priority INTEGER NOT NULL, apn_phone TEXT NOT NULL, username TEXT NOT NULL,
                       password TEXT NOT NULL);
CREATE INDEX networks_code ON networks (mcc, mnc);
CREATE INDEX settings_code ON settings (mcc, mnc);
"""


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--operator-tools", required=True, help="folder of make_operator_db.py")
    parser.add_argument("--providers", required=True)
    parser.add_argument("--iso-json", required=True)
    parser.add_argument("--iso-mo-de", required=True)
    parser.add_argument("--iso-mo-fr", required=True)
    parser.add_argument("--real-networks", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args(argv)

    sys.path.insert(0, args.operator_tools)
    import make_operator_db as source  # the one reader of the sources

    report = []
    try:
        providers = source.read_providers(args.providers, report)
        source.assign_mccs(providers, report)
        networks, mvnos = source.build(providers, source.read_real_networks(args.real_networks), report)
        settings = source.build_settings(networks, mvnos)
        codes = list(dict.fromkeys(n["country"] for n in networks))
        countries = source.read_countries(args.iso_json, args.iso_mo_de, args.iso_mo_fr, codes)
        number = {c["code"]: c["N7"] for c in countries}
        lengths = source.mnc_lengths(networks, report)
    except (source.BuildError, OSError, KeyError, ValueError) as error:
        print(f"make_networks_db: {error}", file=sys.stderr)
        return 1

    temporary = args.output + ".tmp"
    if os.path.exists(temporary):
        os.remove(temporary)
    db = sqlite3.connect(temporary)
    try:
        db.execute("PRAGMA journal_mode=DELETE")
        db.executescript(SCHEMA)
        db.executemany("INSERT INTO isocountries VALUES (?, ?, ?)",
                       [(c["N7"], c["N1"], c["N3"]) for c in countries])
        db.executemany("INSERT INTO mnc_info VALUES (?, ?)", lengths)
        db.executemany("INSERT INTO networks VALUES (?, ?, ?, ?, ?)",
                       [(n["N13"], number[n["country"]], n["N8"], n["N9"], n["N14"]) for n in networks])
        db.executemany("INSERT INTO settings VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       [(s["N21"], s["N13"], s["N15"], number[s["country"]], s["N8"], s["N9"], s["N23"],
                         s["N22"], s["N20"] - 1, s["N2"], s["N24"], s["N18"]) for s in settings])
        db.commit()
    finally:
        db.close()
    os.replace(temporary, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
