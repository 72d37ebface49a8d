#!/usr/bin/env python3
"""Turns the model catalogue files (data/*.cat) into C++ tables for the catalogue engine.

Any unknown keyword, field, value form, device class or device key stops the build with the file
and line. Usage: make_catalogues.py --device-ids deviceids.h --output out.cpp FILE.cat...

File format (one statement a line, "#" starts a comment line, texts in double quotes):
  catalogue NAME              the operation, such as GetSiemensModem
  no-match FORM               unknown-device | defaults-stand | nothing-written
  precheck TEST               optional: when it fails, the unknown-device exit before anything is written
  defaults ... end            maker defaults, before any row
  after ... end               set after the rows, whether one matched or not (before the unknown-device exit)
  settings "NAME" ... end     a named set of assignments, brought into a row by: use "NAME"
  row "LABEL" ... end         when-lines (alternatives), then assignments
  group "LABEL" ... end       when-lines, a defaults block, rows, optionally a none block (when no
                              row holds), a common block, and after it a second list of rows with
                              its own none block
Test:      SUBJECT has "a" "b" | SUBJECT lacks "a" | SUBJECT is VALUE, joined by "and" / "or"
           FIRMWARE_E600 / FIRMWARE_E610 are the Huawei firmware verdicts (1, 0 or -1) on FIRMWARE
Actions:   set FIELD VALUE | qos A..D | filter CLASS | install CLASS | device KEY [NUMBER]
           ardeno-detail (Modem_Name and device id from a PhoneArdeno3G's detail; other classes: nothing)
           lookup "BRAND" (the device database row of that brand; no row: the unknown-device exit)
Values:    set Modem_Name model-add "PREFIX" (PREFIX + MODEL_ADD) | model-add-unmarked "PREFIX" (the
           same, a leading "%" of MODEL_ADD removed)
           use "NAME" | as "LABEL" (an earlier row's assignments but its name)
           debug "TEXT" (handed to the configurator's debug log)
           choose / case TEST / otherwise / end
"""

import argparse
import json
import re
import sys

SUBJECTS = {"MODEL": "text", "BRAND": "text", "FIRMWARE": "text", "MODEL_ADD": "text",
            "Port_Name": "text", "Port": "text", "IrDA": "bool", "SchnittstellenGeraet": "int",
            "FIRMWARE_E600": "int", "FIRMWARE_E610": "int", "COPS": "bool"}

MODEM_TYPES = set(range(1, 7)) | set(range(8, 16)) | set(range(17, 22)) | {28, 29, 30}
BAUDS = {"9600", "38400", "57600", "115200", "230400", "460800"}
TECHNOLOGIES = {"GSM", "GPRS", "EDGE", "UMTS", "HSDPA", "HSPA", "HSCSD", "CDMA", "TDMA"}

# field: (kind, check)
TEXT_FIELDS = {
    "Modem_Name": None,
    "ModemInitString": None,
    "Modem_Baud": lambda v: v in BAUDS,
    "GSM_Typ": lambda v: v != "" and all(w in TECHNOLOGIES for w in v.split("&")),
    "index_list": None,  # checked on its own
    "GDCONT_CID": lambda v: v in {"1", "2", "3", "5", "9"},
    "GDIAL": lambda v: v in {"*99#", "*99***1#"},
    "GDCONT_PDP_Type": lambda v: v == "IP",
    "GDCONT_PDP_ADDR": lambda v: v in {"0.0.0.0", ""},
    "GDCONT_D_COMP": lambda v: v in {"0", ""},
    "GDCONT_H_COMP": lambda v: v in {"0", ""},
}
FLAG_FIELDS = {"XOn", "CTS", "DTR", "CPIN", "CSQ", "COPS", "Force_OPS_Num", "Roaming", "OPS_Manually",
               "CBST7", "xDMA"}
NUMBER_FIELDS = {"ModemTyp": lambda n: n in MODEM_TYPES, "Modem_found": lambda n: n == 1,
                 "OPS_Count_max": lambda n: n > 0}
PHONE_NUMBERS = {"mModemID", "mModemMaxHSDPASpeed", "edge_class"}
PHONE_TEXTS = {"mResetSequence", "mModemPrettyName", "mGSM_Type"}
QOS_SETS = {"A": ((2, 4, 3, 9, 1), (2, 4, 3, 9, 10)), "B": ((3, 4, 5, 9, 19), (3, 4, 5, 9, 19)),
            "C": ((2, 4, 3, 5, 1), (2, 4, 3, 5, 10)), "D": ((3, 4, 5, 9, 1), (3, 4, 5, 9, 31))}
FILTER_CLASSES = {"ReceiveStrFilter", "ReceiveStrFilterHalvik"}
INSTALL_CLASSES = {"PhoneHalvikCIND_Device", "PhoneHalvikTR310"}
DEVICE_INIT_CLASSES = {"PhoneHalvikTR310"}
KEEP_DEVICE_KEY = "DEVICE_CELL_PHONE_NO_CSQ"
NO_MATCH = {"unknown-device": "UnknownDevice", "defaults-stand": "DefaultsStand",
            "nothing-written": "NothingWritten"}


class Fail(Exception):
    pass


class Str(str):
    """A quoted text of the file."""


def tokenize(line, where):
    tokens, i = [], 0
    while i < len(line):
        c = line[i]
        if c.isspace():
            i += 1
        elif c == '"':
            j = line.find('"', i + 1)
            if j < 0:
                raise Fail(f"{where}: unterminated text")
            tokens.append(Str(line[i + 1:j]))
            i = j + 1
        else:
            j = i
            while j < len(line) and not line[j].isspace() and line[j] != '"':
                j += 1
            tokens.append(line[i:j])
            i = j
    return tokens


def index_list_ok(v):
    if v == "":
        return True
    parts = v.split(";")
    if not all(re.fullmatch(r"\d+", p) for p in parts):
        return False
    nums = [int(p) for p in parts]
    return all(a < b for a, b in zip(nums, nums[1:]))


class Parser:
    def __init__(self, path, device_ids):
        self.path = path
        self.ids = device_ids  # upper key -> (key, number)
        self.by_number = {n: k for k, n in device_ids.values()}
        with open(path, encoding="utf-8") as f:
            raw = f.read().split("\n")
        self.lines = []
        for n, text in enumerate(raw, 1):
            s = text.strip()
            if s and not s.startswith("#"):
                self.lines.append((n, tokenize(s, f"{path}:{n}")))
        self.pos = 0
        self.settings = {}
        self.labels = {}

    def where(self, n=None):
        if n is None:
            n = self.lines[min(self.pos, len(self.lines) - 1)][0] if self.lines else 0
        return f"{self.path}:{n}"

    def peek(self):
        return self.lines[self.pos] if self.pos < len(self.lines) else (0, [])

    def take(self):
        if self.pos >= len(self.lines):
            raise Fail(f"{self.path}: unexpected end of file")
        line = self.lines[self.pos]
        self.pos += 1
        return line

    def fail(self, n, msg):
        raise Fail(f"{self.path}:{n}: {msg}")

    # --- tests
    def parse_expr(self, n, toks):
        alternatives, clauses, i = [], [], 0
        while True:
            if i >= len(toks):
                self.fail(n, "a test is missing")
            subject = toks[i]
            if isinstance(subject, Str) or subject not in SUBJECTS:
                self.fail(n, f"unknown test subject {subject!r}")
            if i + 1 >= len(toks) or toks[i + 1] not in ("has", "lacks", "is"):
                self.fail(n, "a test needs has, lacks or is")
            kind = toks[i + 1]
            i += 2
            lits = []
            while i < len(toks) and toks[i] not in ("and", "or"):
                lits.append(toks[i])
                i += 1
            if not lits:
                self.fail(n, "a test needs a literal")
            if kind in ("has", "lacks"):
                if SUBJECTS[subject] != "text" or not all(isinstance(x, Str) for x in lits):
                    self.fail(n, f"{kind} needs quoted texts on a text subject")
                if any(x == "" for x in lits):
                    self.fail(n, "an empty literal")
            else:
                if len(lits) != 1:
                    self.fail(n, "is takes one value")
                v = lits[0]
                kindof = SUBJECTS[subject]
                if kindof == "bool" and v not in ("true", "false"):
                    self.fail(n, f"{subject} is true or false")
                if kindof == "int" and not re.fullmatch(r"-?\d+", v):
                    self.fail(n, f"{subject} is a number")
                if kindof == "text" and not isinstance(v, Str):
                    self.fail(n, f"{subject} is a quoted text")
            clauses.append({"subject": subject, "kind": kind, "literals": [str(x) for x in lits]})
            if i >= len(toks):
                alternatives.append(clauses)
                return alternatives
            if toks[i] == "or":
                alternatives.append(clauses)
                clauses = []
            i += 1

    # --- actions
    def parse_actions(self, stop, context):
        """Actions until a line whose first word is in stop (not consumed)."""
        actions = []
        while True:
            n, toks = self.peek()
            if not toks:
                raise Fail(f"{self.path}: unexpected end of file")
            if not isinstance(toks[0], Str) and toks[0] in stop:
                return actions
            self.take()
            actions.extend(self.parse_action(n, toks, context))

    def parse_action(self, n, toks, context):
        word, args = toks[0], toks[1:]
        texts = context["texts"]
        if word == "set":
            if not args:
                self.fail(n, "set needs a field")
            return [self.parse_set(n, args[0], args[1:], texts)]
        if word == "qos":
            if len(args) != 1 or args[0] not in QOS_SETS:
                self.fail(n, "qos takes one of A, B, C, D")
            texts.append(f"QoS set {args[0]}")
            mn, rq = QOS_SETS[args[0]]
            return [{"op": "Qos", "field": "GQMIN", "qos": mn}, {"op": "Qos", "field": "GQREQ", "qos": rq}]
        if word == "debug":
            if len(args) != 1 or not isinstance(args[0], Str):
                self.fail(n, "debug takes one quoted text")
            texts.append(str(args[0]))
            return [{"op": "Debug", "text": str(args[0])}]
        if word == "filter":
            if len(args) != 1 or args[0] not in FILTER_CLASSES:
                self.fail(n, f"unknown filter class {args[:1]}")
            return [{"op": "Filter", "text": args[0]}]
        if word == "install":
            if len(args) != 1 or args[0] not in INSTALL_CLASSES:
                self.fail(n, f"unknown device class {args[:1]}")
            context["installed"] = args[0]
            return [{"op": "Install", "text": args[0]}]
        if word == "device":
            return [self.parse_device(n, args, context)]
        if word == "lookup":
            if len(args) != 1 or not isinstance(args[0], Str) or args[0] not in ("BandLuxe", "ALCATEL"):
                self.fail(n, "lookup takes the brand \"BandLuxe\" or \"ALCATEL\"")
            texts.append(str(args[0]))
            return [{"op": "DatabaseLookup", "text": str(args[0])}]
        if word == "ardeno-detail":
            if args:
                self.fail(n, "ardeno-detail stands alone")
            texts.append("ardeno-detail")
            return [{"op": "ArdenoDetail"}]
        if word == "use":
            if len(args) != 1 or not isinstance(args[0], Str) or args[0] not in self.settings:
                self.fail(n, f"no settings named {args[:1]}")
            texts.append(str(args[0]))
            named = self.settings[args[0]]
            if named["installed"]:
                context["installed"] = named["installed"]
            context["devices"].extend(named["devices"])
            return [dict(a) for a in named["actions"]]
        if word == "as":
            if len(args) != 1 or not isinstance(args[0], Str) or args[0] not in self.labels:
                self.fail(n, f"no earlier row {args[:1]}")
            context["as"] = str(args[0])
            earlier = self.labels[args[0]]
            context["devices"].extend(earlier["devices"])
            return [dict(a) for a in earlier["actions"] if a.get("field") != "Modem_Name"]
        if word == "choose":
            if args:
                self.fail(n, "choose stands alone")
            branches = []
            while True:
                m, t = self.take()
                if t == ["end"]:
                    break
                if t[0] == "case":
                    test = self.parse_expr(m, t[1:])
                    for alt in test:
                        for c in alt:
                            texts.extend(c["literals"] if c["kind"] != "is" else [])
                elif t == ["otherwise"]:
                    if branches and not branches[-1]["test"]:
                        self.fail(m, "a second otherwise")
                    test = []
                else:
                    self.fail(m, "choose holds case and otherwise lines")
                if branches and not branches[-1]["test"]:
                    self.fail(m, "nothing may follow otherwise")
                acts = self.parse_actions({"case", "otherwise", "end"}, context)
                branches.append({"test": test, "actions": acts})
            if not branches:
                self.fail(n, "an empty choose")
            return [{"op": "Choose", "branches": branches}]
        self.fail(n, f"unknown statement {word!r}")

    def parse_set(self, n, field, vals, texts):
        def one():
            if len(vals) != 1:
                self.fail(n, f"{field} takes one value")
            return vals[0]
        if field in TEXT_FIELDS:
            if field == "GDIAL" and vals == ["dial-from-cid"]:
                texts.append('"*99***" + GDCONT_CID + "#"')
                return {"op": "DialFromCid", "field": field}
            if field == "GDCONT_PDP_ADDR" and vals in (["QM+QM"], ["K+K"]):
                texts.append(vals[0])
                return {"op": "QuoteTwice" if vals[0] == "QM+QM" else "CommaTwice", "field": field}
            if field == "index_list" and len(vals) == 2 and vals[0] == "mask":
                if not re.fullmatch(r"\d+", vals[1]) or int(vals[1]) >= 2 ** 31:
                    self.fail(n, "a mask is a number")
                texts.append(vals[1])
                return {"op": "Mask", "field": field, "number": int(vals[1])}
            if field == "ModemInitString" and vals == ["device-init"]:
                return {"op": "DeviceInit", "field": field}
            if field == "Modem_Name" and len(vals) == 2 and vals[0] in ("model-add", "model-add-unmarked"):
                if not isinstance(vals[1], Str):
                    self.fail(n, f"{vals[0]} takes a quoted text")
                texts.append(vals[1] + " + MODEL_ADD")
                return {"op": "ModelAdd", "field": field, "text": str(vals[1]),
                        "number": 1 if vals[0] == "model-add-unmarked" else 0}
            if field == "Modem_Name" and len(vals) == 3 and vals[0] == "model-after":
                if not all(isinstance(v, Str) for v in vals[1:]):
                    self.fail(n, "model-after takes two quoted texts")
                texts.extend(vals[1:])
                return {"op": "NameAfter", "field": field, "text": vals[1], "text2": vals[2]}
            v = one()
            if not isinstance(v, Str):
                self.fail(n, f"unknown value form {v!r} for {field}")
            check = index_list_ok if field == "index_list" else TEXT_FIELDS[field]
            if check and not check(v):
                self.fail(n, f"value {str(v)!r} is no form of {field}")
            texts.append(str(v))
            return {"op": "Text", "field": field, "text": str(v)}
        if field in FLAG_FIELDS:
            v = one()
            if v not in ("true", "false") or isinstance(v, Str):
                self.fail(n, f"{field} is true or false")
            texts.append(v)
            return {"op": "Flag", "field": field, "number": 1 if v == "true" else 0}
        if field in NUMBER_FIELDS or field in PHONE_NUMBERS:
            v = one()
            if isinstance(v, Str) or not re.fullmatch(r"\d+", v):
                self.fail(n, f"{field} is a number")
            if field in NUMBER_FIELDS and not NUMBER_FIELDS[field](int(v)):
                self.fail(n, f"value {v} is no form of {field}")
            texts.append(v)
            return {"op": "Number" if field in NUMBER_FIELDS else "PhoneNumber", "field": field, "number": int(v)}
        if field in PHONE_TEXTS:
            v = one()
            if not isinstance(v, Str):
                self.fail(n, f"{field} is a quoted text")
            texts.append(str(v))
            return {"op": "PhoneText", "field": field, "text": str(v)}
        if field in ("GQMIN", "GQREQ"):
            if len(vals) != 5 or not all(re.fullmatch(r"\d+", v) for v in vals):
                self.fail(n, f"{field} takes five numbers")
            texts.append(", ".join(vals))
            return {"op": "Qos", "field": field, "qos": tuple(int(v) for v in vals)}
        if field in ("GQMIN.bUsed", "GQREQ.bUsed"):
            v = one()
            if v not in ("true", "false"):
                self.fail(n, f"{field} is true or false")
            texts.append(v)
            return {"op": "QosUsed", "field": field.split(".")[0], "number": 1 if v == "true" else 0}
        self.fail(n, f"unknown field {field!r}")

    def parse_device(self, n, args, context):
        if not args or isinstance(args[0], Str) or not args[0].startswith("DEVICE_") or len(args) > 2:
            self.fail(n, "device takes a DEVICE_ key and its number")
        key = args[0]
        if key.upper() == KEEP_DEVICE_KEY:
            if len(args) != 1:
                self.fail(n, f"{KEEP_DEVICE_KEY} has no number")
            context["devices"].append({"key": key, "number": None, "table": KEEP_DEVICE_KEY, "id": None})
            return {"op": "Device", "text": KEEP_DEVICE_KEY, "text2": key, "number": -1}
        if len(args) != 2 or not re.fullmatch(r"\d+", args[1]):
            self.fail(n, f"{key} needs its number")
        number = int(args[1])
        if key.upper() in self.ids:
            table_key, table_number = self.ids[key.upper()]
        elif number in self.by_number:
            table_key = self.by_number[number]
            table_number = number
        else:
            self.fail(n, f"unknown device {key} {number}")
        context["devices"].append({"key": key, "number": number, "table": table_key, "id": table_number})
        return {"op": "Device", "text": table_key, "text2": key, "number": number}

    # --- blocks
    def parse_row(self, n, label, catalogue):
        tests = []
        while self.peek()[1][:1] == ["when"]:
            m, t = self.take()
            tests.extend(self.parse_expr(m, t[1:]))
        context = {"texts": [], "installed": None, "devices": []}
        for alt in tests:
            for c in alt:
                if c["kind"] != "is":
                    context["texts"].extend(c["literals"])
        actions = self.parse_actions({"end"}, context)
        self.take()
        row = {"label": label, "group": False, "test": tests, "actions": actions, "rows": [], "common": [],
               "texts": context["texts"], "devices": context["devices"], "as": context.get("as")}
        self.register(n, label, row, catalogue)
        return row

    def register(self, n, label, row, catalogue):
        if label in self.labels:
            self.fail(n, f"label {label!r} twice")
        self.labels[label] = row
        catalogue["all"].append(row)

    def parse_group(self, n, label, catalogue):
        tests = []
        while self.peek()[1][:1] == ["when"]:
            m, t = self.take()
            tests.extend(self.parse_expr(m, t[1:]))
        if not tests:
            self.fail(n, "a group needs a test")
        m, t = self.take()
        if t != ["defaults"]:
            self.fail(m, "a group's tests are followed by its defaults")
        context = {"texts": [lit for alt in tests for c in alt if c["kind"] != "is" for lit in c["literals"]],
                   "installed": None, "devices": []}
        defaults = self.parse_actions({"end"}, context)
        self.take()
        group = {"label": label, "group": True, "test": tests, "actions": defaults, "rows": [], "common": [],
                 "none": [], "then": [], "thenNone": [], "texts": context["texts"], "devices": context["devices"],
                 "as": None}
        self.register(n, label, group, catalogue)
        after_common = False
        seen_none = set()
        while True:
            m, t = self.take()
            if t == ["end"]:
                break
            rows_key, none_key = ("then", "thenNone") if after_common else ("rows", "none")
            if t[0] == "row" and len(t) == 2 and isinstance(t[1], Str):
                if none_key in seen_none:
                    self.fail(m, "rows come before their none block")
                group[rows_key].append(self.parse_row(m, str(t[1]), catalogue))
            elif t == ["none"]:
                if none_key in seen_none:
                    self.fail(m, "a second none block")
                seen_none.add(none_key)
                ctx = {"texts": group["texts"], "installed": None, "devices": group["devices"]}
                group[none_key] = self.parse_actions({"end"}, ctx)
                self.take()
            elif t == ["common"] and not after_common:
                ctx = {"texts": group["texts"], "installed": None, "devices": group["devices"]}
                group["common"] = self.parse_actions({"end"}, ctx)
                self.take()
                after_common = True
            else:
                self.fail(m, "a group holds rows, a none block, a common block, then rows and a none block")
        return group

    def parse(self):
        n, t = self.take()
        if len(t) != 2 or t[0] != "catalogue" or not re.fullmatch(r"Get\w+Modem\w*", t[1]):
            self.fail(n, "a file begins with: catalogue GetNameModem")
        catalogue = {"name": t[1], "noMatch": None, "defaults": [], "rows": [], "all": [], "defaultsTexts": [],
                     "after": [], "afterTexts": []}
        n, t = self.take()
        if len(t) != 2 or t[0] != "no-match" or t[1] not in NO_MATCH:
            self.fail(n, "the second line is: no-match " + " | ".join(NO_MATCH))
        catalogue["noMatch"] = NO_MATCH[t[1]]
        catalogue["precheck"] = []
        if self.peek()[1][:1] == ["precheck"]:
            n, t = self.take()
            catalogue["precheck"] = self.parse_expr(n, t[1:])
            catalogue["defaultsTexts"].extend(lit for alt in catalogue["precheck"] for c in alt
                                              if c["kind"] != "is" for lit in c["literals"])
        while self.pos < len(self.lines):
            n, t = self.take()
            if t == ["defaults"]:
                if catalogue["defaults"] or catalogue["rows"]:
                    self.fail(n, "defaults come once, before the rows")
                ctx = {"texts": catalogue["defaultsTexts"], "installed": None, "devices": []}
                catalogue["defaults"] = self.parse_actions({"end"}, ctx)
                self.take()
            elif t == ["after"]:
                if catalogue["after"]:
                    self.fail(n, "after comes once")
                ctx = {"texts": catalogue["afterTexts"], "installed": None, "devices": []}
                catalogue["after"] = self.parse_actions({"end"}, ctx)
                self.take()
            elif t[0] == "settings" and len(t) == 2 and isinstance(t[1], Str):
                if t[1] in self.settings:
                    self.fail(n, f"settings {t[1]!r} twice")
                ctx = {"texts": [], "installed": None, "devices": []}
                acts = self.parse_actions({"end"}, ctx)
                self.take()
                self.settings[t[1]] = {"actions": acts, "texts": ctx["texts"], "installed": ctx["installed"],
                                       "devices": ctx["devices"]}
            elif t[0] == "row" and len(t) == 2 and isinstance(t[1], Str):
                catalogue["rows"].append(self.parse_row(n, str(t[1]), catalogue))
            elif t[0] == "group" and len(t) == 2 and isinstance(t[1], Str):
                catalogue["rows"].append(self.parse_group(n, str(t[1]), catalogue))
            else:
                self.fail(n, f"unknown statement {t[0]!r}")
        self.check_device_init(catalogue)
        return catalogue

    def check_device_init(self, catalogue):
        """device-init reads a class that the same row (or its group) has installed before."""
        def walk(actions, installed):
            for a in actions:
                if a["op"] == "Install":
                    installed = a["text"]
                elif a["op"] == "DeviceInit" and installed not in DEVICE_INIT_CLASSES:
                    raise Fail(f"{self.path}: device-init without an installed class that has it")
                elif a["op"] == "Choose":
                    for b in a["branches"]:
                        walk(b["actions"], installed)
            return installed
        base = walk(catalogue["defaults"], None)
        for row in catalogue["rows"]:
            inst = walk(row["actions"], base)
            for sub in row["rows"] + row.get("then", []):
                walk(sub["actions"], inst)


def read_device_ids(path):
    ids = {}
    numbers = set()
    with open(path, encoding="utf-8") as f:
        for m in re.finditer(r"X\((DEVICE_\w+),\s*(-?\d+)\)", f.read()):
            key, number = m.group(1), int(m.group(2))
            ids[key.upper()] = (key, number)
            numbers.add(number)
    if not ids:
        raise Fail(f"{path}: no device numbers")
    return ids


def cpp_str(s):
    out = '"'
    for ch in s:
        if ch in '"\\':
            out += "\\" + ch
        elif 32 <= ord(ch) < 127:
            out += ch
        else:
            raise Fail(f"text {s!r}: only printable ASCII")
    return out + '"'


def cpp_test(test):
    alts = []
    for alt in test:
        clauses = []
        for c in alt:
            kind = {"has": "Has", "lacks": "Lacks", "is": "Is"}[c["kind"]]
            lits = ", ".join(cpp_str(x) for x in c["literals"])
            clauses.append(f"Clause{{Subject::{c['subject']}, ClauseKind::{kind}, {{{lits}}}}}")
        alts.append("{" + ", ".join(clauses) + "}")
    return "Test{{" + ", ".join(alts) + "}}"


def cpp_actions(actions):
    return "{" + ", ".join(cpp_action(a) for a in actions) + "}"


def cpp_action(a):
    qos = a.get("qos", (0, 0, 0, 0, 0))
    branches = ", ".join(f"Branch{{{cpp_test(b['test'])}, {cpp_actions(b['actions'])}}}" for b in a.get("branches", []))
    return (f"Action{{Op::{a['op']}, {cpp_str(a.get('field', ''))}, {cpp_str(a.get('text', ''))}, "
            f"{cpp_str(a.get('text2', ''))}, {a.get('number', 0)}LL, {{{', '.join(str(q) for q in qos)}}}, {{{branches}}}}}")


def cpp_row(r):
    rows = ", ".join(cpp_row(s) for s in r["rows"])
    then = ", ".join(cpp_row(s) for s in r.get("then", []))
    return (f"Row{{{cpp_str(r['label'])}, {'true' if r['group'] else 'false'}, {cpp_test(r['test'])}, "
            f"{cpp_actions(r['actions'])}, {{{rows}}}, {cpp_actions(r['common'])}, {cpp_actions(r.get('none', []))}, "
            f"{{{then}}}, {cpp_actions(r.get('thenNone', []))}}}")


def dump_lines(catalogue, settings):
    lines = []
    name = catalogue["name"]
    if catalogue["defaults"]:
        lines.append({"catalogue": name, "kind": "defaults", "label": "defaults", "texts": catalogue["defaultsTexts"]})
    for label, s in settings.items():
        line = {"catalogue": name, "kind": "settings", "label": str(label), "texts": s["texts"]}
        if s["devices"]:
            line["devices"] = s["devices"]
        lines.append(line)
    if catalogue["after"]:
        lines.append({"catalogue": name, "kind": "after", "label": "after", "texts": catalogue["afterTexts"]})
    for row in catalogue["all"]:
        line = {"catalogue": name, "kind": "group" if row["group"] else "row", "label": row["label"],
                "texts": row["texts"]}
        if row["as"]:
            line["as"] = row["as"]
        if row["devices"]:
            line["devices"] = row["devices"]
        lines.append(line)
    return [json.dumps(line, ensure_ascii=True, separators=(",", ":")) for line in lines]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--device-ids", required=True)
    ap.add_argument("--output", required=True)
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    try:
        ids = read_device_ids(args.device_ids)
        catalogues, dumps, names = [], [], set()
        for path in args.files:
            p = Parser(path, ids)
            cat = p.parse()
            if cat["name"] in names:
                raise Fail(f"{path}: catalogue {cat['name']} twice")
            names.add(cat["name"])
            catalogues.append(cat)
            dumps.extend(dump_lines(cat, p.settings))
    except Fail as e:
        print(f"make_catalogues: {e}", file=sys.stderr)
        return 1

    out = ["// Generated by make_catalogues.py from the catalogue files; do not edit.",
           '#include "cvl/catalogueengine.h"', "", "namespace cvl::catalogue {", "namespace {", ""]
    for i, cat in enumerate(catalogues):
        rows = ",\n    ".join(cpp_row(r) for r in cat["rows"])
        out.append(f"const Catalogue kCatalogue{i}{{{cpp_str(cat['name'])}, NoMatch::{cat['noMatch']},\n"
                   f"    {cpp_actions(cat['defaults'])},\n    {{{rows}}},\n    {cpp_test(cat['precheck'])},\n    {cpp_actions(cat['after'])}}};")
        out.append("")
    out.append("const Catalogue* const kAll[] = {" + ", ".join(f"&kCatalogue{i}" for i in range(len(catalogues))) + "};")
    out.append("constexpr std::string_view kDump[] = {")
    out.extend(f"    {cpp_str(line)}," for line in dumps)
    out.append("};")
    out += ["", "}  // namespace", "",
            "std::span<const Catalogue* const> catalogues() { return kAll; }",
            "std::span<const std::string_view> dumpLines() { return kDump; }", "",
            "}  // namespace cvl::catalogue", ""]
    text = "\n".join(out)
    try:
        with open(args.output, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
