#!/usr/bin/env python3
"""Builds the operator database "cvlDB.db" from the public provider list (serviceproviders.xml,
format 2.0) and the ISO 3166-1 country codes with their German and French names.

The same inputs always give the same bytes. Anything the rules cannot place fails the build;
what they decide by file order is reported.
"""

import argparse
import gettext
import json
import os
import sqlite3
import sys
import xml.etree.ElementTree as ET
from collections import Counter

XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"
FIRST_MVNO_ID = 100001
SHARED_MCC = "234"  # Great Britain and its Crown Dependencies share it
KOSOVO = ("xk", 900, "XK", "Kosovo")
GPRS_RANK = {"internet": 0, None: 1, "mms-internet-hipri": 2, "mms-internet-hipri-fota": 2}
OTHER_TYPES = {"mms": "mms", "wap": "wap"}


class BuildError(Exception):
    pass


def text_of(element):
    return (element.text or "").strip() if element is not None else ""


def name_of(element, fallback=""):
    names = element.findall("name")
    for n in names:
        if XML_LANG not in n.attrib:
            return text_of(n)
    return text_of(names[0]) if names else fallback


class Provider:
    def __init__(self, index, country, name, primary, ids, apns):
        self.index = index
        self.country = country
        self.name = name
        self.primary = primary
        self.ids = ids  # (mcc, mnc) texts as written, each once, in file order
        self.apns = apns
        self.kept = []


class Apn:
    def __init__(self, element, provider_name):
        usage = element.find("usage")
        self.usage = usage.get("type", "").strip() if usage is not None else None
        self.value = element.get("value", "").strip()
        self.name = name_of(element, provider_name) or provider_name
        self.user = text_of(element.find("username"))
        self.password = text_of(element.find("password"))
        dns = [text_of(d) for d in element.findall("dns")]
        self.dns1 = dns[0] if dns else ""
        self.dns2 = dns[1] if len(dns) > 1 else ""

    def setting_type(self):
        if self.usage in GPRS_RANK:
            return "gprs"
        return OTHER_TYPES.get(self.usage)


def read_providers(path, report):
    root = ET.parse(path).getroot()
    if root.tag != "serviceproviders" or root.get("format", "").strip() != "2.0":
        raise BuildError(f"{path}: not a provider list of format 2.0")
    providers = []
    cdma_only = without_ids = 0
    for country in root.findall("country"):
        code = country.get("code", "").strip().lower()
        for p in country.findall("provider"):
            gsm = p.find("gsm")
            if gsm is None:
                cdma_only += 1
                continue
            ids = []
            for nid in gsm.findall("network-id"):
                key = (nid.get("mcc", "").strip(), nid.get("mnc", "").strip())
                if not (key[0].isdigit() and key[1].isdigit()):
                    raise BuildError(f"{code}: network-id {key} is not numeric")
                if key not in ids:
                    ids.append(key)
            if not ids:
                without_ids += 1
                continue
            name = name_of(p)
            primary = p.get("primary")
            primary = primary.strip() if primary is not None else None
            apns = [Apn(a, name) for a in gsm.findall("apn")]
            providers.append(Provider(len(providers), code, name, primary, ids, apns))
    report.append(f"providers: {len(providers)} kept, {cdma_only} without gsm, {without_ids} without network-id")
    return providers


def assign_mccs(providers, report):
    """Each MCC goes to the country that names it in most network-ids (tie: the first to name it)."""
    counts = {}
    first = {}
    for p in providers:
        for mcc, _ in p.ids:
            counts.setdefault(mcc, Counter())[p.country] += 1
            first.setdefault(mcc, {}).setdefault(p.country, p.index)
    owner = {}
    for mcc, per_country in counts.items():
        best = max(per_country.values())
        owner[mcc] = min((first[mcc][c], c) for c, n in per_country.items() if n == best)[1]
    for p in providers:
        for mcc, mnc in p.ids:
            if mcc == SHARED_MCC or owner[mcc] == p.country:
                p.kept.append((mcc, mnc))
            else:
                report.append(f"skipped: {p.country} {p.name!r} {mcc}-{mnc} (MCC {mcc} is {owner[mcc]}'s)")


def read_real_networks(path):
    table = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split("\t")
            if len(parts) != 4:
                raise BuildError(f"{path}:{number}: expected country, MCC-MNC, k, n")
            mcc, _, mnc = parts[1].partition("-")
            k, n = int(parts[2]), int(parts[3])
            if not 1 <= k <= n:
                raise BuildError(f"{path}:{number}: k must lie in 1..n")
            table[(parts[0].lower(), mcc, mnc)] = (k, n)
    return table


def choose_real(key, members, real_networks, report):
    """The real provider of a network, or None when every provider is marked as not primary."""
    for p in members:
        if p.primary == "true":
            return p
    candidates = [p for p in members if p.primary != "false"]
    if not candidates:
        return None
    if key in real_networks:
        k, n = real_networks.pop(key)
        if n != len(candidates):
            raise BuildError(f"real network {key}: {len(candidates)} candidate providers, the table says {n}")
        return candidates[k - 1]
    most = max(len(p.kept) for p in candidates)
    best = [p for p in candidates if len(p.kept) == most]
    if len(best) > 1:
        report.append(f"tie: {key[0]} {key[1]}-{key[2]}: {best[0].name!r} by file order among "
                      + ", ".join(repr(p.name) for p in best))
    return best[0]


class Synthetic:
    """The real network of a key whose providers are all virtual."""

    def __init__(self, mcc, mnc):
        self.name = f"{mcc}-{mnc}"
        self.apns = []


def build(providers, real_networks, report):
    keys = []
    members = {}
    for p in providers:
        for mcc, mnc in p.kept:
            key = (p.country, mcc, mnc)
            if key not in members:
                keys.append(key)
                members[key] = []
            members[key].append(p)

    real = {}
    for key in keys:
        real[key] = choose_real(key, members[key], real_networks, report) or Synthetic(key[1], key[2])
    if real_networks:
        raise BuildError(f"real networks not in the provider list: {sorted(real_networks)}")

    networks = []
    row_of_key = {}
    rows_of_real = {}
    for key in keys:
        row = {"N13": len(networks) + 1, "country": key[0], "N8": int(key[1]), "N9": int(key[2]),
               "mnc": key[2], "provider": real[key]}
        networks.append(row)
        row_of_key[key] = row
        rows_of_real.setdefault(id(real[key]), []).append(row)
    for row in networks:
        rows = rows_of_real[id(row["provider"])]
        row["N14"] = row["provider"].name
        row["N26"] = str(rows[0]["N13"]) if len(rows) > 1 else ""

    mvnos = []
    seen = set()
    for p in providers:
        for mcc, mnc in p.kept:
            key = (p.country, mcc, mnc)
            parent = real[key]
            if parent is p or (id(p), id(parent)) in seen:
                continue
            seen.add((id(p), id(parent)))
            net = row_of_key[key]
            mvnos.append({"N11": FIRST_MVNO_ID + len(mvnos), "N12": p.name, "N17": net["N13"],
                          "network": net, "provider": p})
    return networks, mvnos


def build_settings(networks, mvnos):
    settings = []
    owners = [(n["N13"], "real", n, n["provider"]) for n in networks]
    owners += [(m["N11"], "mvno", m["network"], m["provider"]) for m in mvnos]
    for owner_id, kind, net, provider in owners:
        rows = []
        for apn in provider.apns:
            kind_of_setting = apn.setting_type()
            if kind_of_setting is None:
                continue
            rows.append((apn, kind_of_setting))
        priority = {}
        for setting_type in ("gprs", "mms", "wap"):
            of_type = [r for r in rows if r[1] == setting_type]
            if setting_type == "gprs":
                of_type.sort(key=lambda r: GPRS_RANK[r[0].usage])  # stable: file order within a rank
            for number, r in enumerate(of_type, 1):
                priority[id(r)] = number
        for r in rows:
            apn, setting_type = r
            settings.append({
                "N21": len(settings) + 1, "N13": owner_id, "N15": kind,
                "country": net["country"], "N8": net["N8"], "N9": net["N9"],
                "N23": setting_type, "N22": apn.name, "N20": priority[id(r)], "N2": apn.value,
                "N25": "true" if apn.user else "false", "N24": apn.user,
                "N19": "true" if apn.password else "false", "N18": apn.password,
                "N4": apn.dns1, "N5": apn.dns2, "N6": ""})
    return settings


def read_countries(iso_json, mo_de, mo_fr, codes):
    with open(iso_json, encoding="utf-8") as f:
        entries = {e["alpha_2"].lower(): e for e in json.load(f)["3166-1"]}
    with open(mo_de, "rb") as f:
        german = gettext.GNUTranslations(f)
    with open(mo_fr, "rb") as f:
        french = gettext.GNUTranslations(f)
    countries = []
    for code in codes:
        if code == KOSOVO[0]:
            countries.append({"code": code, "N7": KOSOVO[1], "N1": KOSOVO[2],
                              "N3": KOSOVO[3], "N27": KOSOVO[3], "N28": KOSOVO[3]})
            continue
        entry = entries.get(code)
        if entry is None:
            raise BuildError(f"country {code!r} is not in ISO 3166-1")
        name = entry.get("common_name") or entry["name"]
        countries.append({"code": code, "N7": int(entry["numeric"]), "N1": entry["alpha_2"].upper(),
                          "N3": name, "N27": german.gettext(name), "N28": french.gettext(name)})
    return countries


def mnc_lengths(networks, report):
    by_mcc = {}
    for n in networks:
        by_mcc.setdefault(n["N8"], []).append(len(n["mnc"]))
    result = []
    for mcc, lengths in by_mcc.items():
        counts = Counter(lengths)
        most = max(counts.values())
        chosen = next(length for length in lengths if counts[length] == most)
        if len(counts) > 1:
            report.append(f"mixed MNC lengths: MCC {mcc:03d} {dict(sorted(counts.items()))}, {chosen} digits")
        result.append((mcc, chosen))
    return result


TEXT_COLUMNS = {
    "isocountries": ("N7", "N1", "N3", "N27", "N28"),
    "iso2mcc": ("N7", "N8"),
    "mnc_info": ("N8", "N10"),
    "networks": ("N13", "N7", "N8", "N9", "N14", "N26"),
    "mvnos": ("N11", "N12", "N17", "N7", "N8", "N9"),
    "settings": ("N21", "N13", "N15", "N7", "N8", "N9", "N23", "N22", "N20", "N2", "N25", "N24", "N19",
                 "N18", "N4", "N5", "N6"),
    "magic": ("magicWordID", "magicWord"),
}


def write_database(path, schema, tables):
    for table, rows in tables.items():
        for row in rows:
            for value in row:
                if isinstance(value, str) and "#" in value:
                    raise BuildError(f"{table}: a value holds '#': {row}")
    temporary = path + ".tmp"
    if os.path.exists(temporary):
        os.remove(temporary)
    db = sqlite3.connect(temporary)
    try:
        db.execute("PRAGMA journal_mode=DELETE")
        with open(schema, encoding="utf-8") as f:
            db.executescript(f.read())
        for table, rows in tables.items():
            columns = TEXT_COLUMNS[table]
            db.executemany(f"INSERT INTO {table} ({', '.join(columns)}) VALUES ({', '.join('?' * len(columns))})",
                           rows)
        db.commit()
    finally:
        db.close()
    os.replace(temporary, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--providers", required=True, help="serviceproviders.xml")
    parser.add_argument("--iso-json", required=True, help="iso_3166-1.json")
    parser.add_argument("--iso-mo-de", required=True, help="German iso_3166-1.mo")
    parser.add_argument("--iso-mo-fr", required=True, help="French iso_3166-1.mo")
    parser.add_argument("--real-networks", required=True, help="real-networks.tsv")
    parser.add_argument("--schema", required=True, help="schema.sql")
    parser.add_argument("--output", required=True, help="the database file to write")
    parser.add_argument("--report", help="where to write the report (default: standard output)")
    args = parser.parse_args(argv)

    report = []
    try:
        for path in (args.providers, args.iso_json, args.iso_mo_de, args.iso_mo_fr, args.real_networks, args.schema):
            if not os.path.isfile(path):
                raise BuildError(f"missing input: {path}")
        providers = read_providers(args.providers, report)
        assign_mccs(providers, report)
        networks, mvnos = build(providers, read_real_networks(args.real_networks), report)
        settings = build_settings(networks, mvnos)

        codes = list(dict.fromkeys(n["country"] for n in networks))
        countries = read_countries(args.iso_json, args.iso_mo_de, args.iso_mo_fr, codes)
        number = {c["code"]: c["N7"] for c in countries}
        pairs = list(dict.fromkeys((number[n["country"]], n["N8"]) for n in networks))
        lengths = mnc_lengths(networks, report)
        for n in networks:
            if not any(s["N13"] == n["N13"] and s["N15"] == "real" and s["N23"] == "gprs" for s in settings):
                report.append(f"no gprs setting: network {n['N13']} {n['country']} {n['N8']:03d}-{n['mnc']} {n['N14']!r}")

        tables = {
            "isocountries": [(c["N7"], c["N1"], c["N3"], c["N27"], c["N28"]) for c in countries],
            "iso2mcc": pairs,
            "mnc_info": lengths,
            "networks": [(n["N13"], number[n["country"]], n["N8"], n["N9"], n["N14"], n["N26"]) for n in networks],
            "mvnos": [(m["N11"], m["N12"], m["N17"], number[m["network"]["country"]], m["network"]["N8"],
                       m["network"]["N9"]) for m in mvnos],
            "settings": [(s["N21"], s["N13"], s["N15"], number[s["country"]], s["N8"], s["N9"], s["N23"], s["N22"],
                          s["N20"], s["N2"], s["N25"], s["N24"], s["N19"], s["N18"], s["N4"], s["N5"], s["N6"])
                         for s in settings],
            "magic": [(1, "abrakadabra")],
        }
        write_database(args.output, args.schema, tables)
        gprs = sum(1 for s in settings if s["N23"] == "gprs")
        report.append(f"written: {len(countries)} countries, {len(networks)} networks, {len(mvnos)} virtual "
                      f"operators, {len(settings)} settings ({gprs} gprs)")
    except (BuildError, ET.ParseError, OSError, KeyError, ValueError, sqlite3.Error) as error:
        print(f"make_operator_db: {error}", file=sys.stderr)
        return 1
    text = "\n".join(report) + "\n"
    if args.report:
        with open(args.report, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
