"""The operator database generator's rules, on small provider lists."""

import os
import sqlite3
import subprocess
import sys
import tempfile
import textwrap
import unittest

GENERATOR = os.environ["CVL_GENERATOR"]
ISO = ["--iso-json", os.environ["CVL_ISO_JSON"], "--iso-mo-de", os.environ["CVL_ISO_MO_DE"],
       "--iso-mo-fr", os.environ["CVL_ISO_MO_FR"], "--schema", os.environ["CVL_SCHEMA"]]


def provider_list(body):
    return ('<?xml version="1.0" encoding="utf-8"?>\n<serviceproviders format="2.0">\n'
            + textwrap.dedent(body) + "\n</serviceproviders>\n")


class Generator(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def run_generator(self, body, real_networks="", output="cvlDB.db"):
        xml = os.path.join(self.dir.name, "serviceproviders.xml")
        tsv = os.path.join(self.dir.name, "real-networks.tsv")
        with open(xml, "w", encoding="utf-8") as f:
            f.write(provider_list(body))
        with open(tsv, "w", encoding="utf-8") as f:
            f.write(real_networks)
        db = os.path.join(self.dir.name, output)
        report = os.path.join(self.dir.name, "report.txt")
        done = subprocess.run([sys.executable, GENERATOR, "--providers", xml, "--real-networks", tsv, *ISO,
                               "--output", db, "--report", report], capture_output=True, text=True)
        self.last_error = done.stderr
        if done.returncode != 0:
            return None, None
        with open(report, encoding="utf-8") as f:
            return db, f.read()

    def rows(self, db, statement):
        with sqlite3.connect(db) as c:
            return c.execute(statement).fetchall()

    def test_providers_networks_and_settings(self):
        db, _ = self.run_generator("""
            <country code="de">
              <provider>
                <name>Cdma Only</name>
                <cdma><sid value="1"/></cdma>
              </provider>
              <provider>
                <name>No Ids</name>
                <gsm><apn value="x"><usage type="internet"/></apn></gsm>
              </provider>
              <provider primary="true">
                <name xml:lang="de">Brennvik DE</name>
                <name> Brennvik </name>
                <gsm>
                  <network-id mcc="262" mnc="02"/>
                  <network-id mcc="262" mnc="02"/>
                  <network-id mcc="262" mnc="04"/>
                  <apn value="mms.brennvik.de"><usage type="mms"/><name>MMS</name></apn>
                  <apn value="fota.brennvik.de"><usage type="mms-internet-hipri-fota"/></apn>
                  <apn value="plain.brennvik.de"><name xml:lang="de">Einfach</name></apn>
                  <apn value=" web.brennvik.de "><usage type="internet"/><name>Web</name>
                    <username>web</username><password></password><dns>10.0.0.1</dns><dns>10.0.0.2</dns>
                    <dns>10.0.0.3</dns></apn>
                  <apn value="ia.brennvik.de"><usage type="ia"/></apn>
                  <apn value="wap.brennvik.de"><usage type="wap"/></apn>
                </gsm>
              </provider>
              <provider>
                <name>Beta</name>
                <gsm>
                  <network-id mcc="262" mnc="02"/>
                  <apn value="internet.beta.de"><usage type="internet"/></apn>
                </gsm>
              </provider>
            </country>""")
        self.assertIsNotNone(db, self.last_error)
        self.assertEqual(self.rows(db, "SELECT N13, N7, N8, N9, N14, N26 FROM networks"),
                         [(1, 276, 262, 2, "Brennvik", "1"), (2, 276, 262, 4, "Brennvik", "1")])
        self.assertEqual(self.rows(db, "SELECT N11, N12, N17, N7, N8, N9 FROM mvnos"),
                         [(100001, "Beta", 1, 276, 262, 2)])
        # Per owner, one row per usable APN in file order; "gprs" ranks internet, none, hipri.
        self.assertEqual(self.rows(db, "SELECT N21, N13, N15, N23, N22, N20, N2 FROM settings WHERE N13 = 1"), [
            (1, 1, "real", "mms", "MMS", 1, "mms.brennvik.de"),
            (2, 1, "real", "gprs", "Brennvik", 3, "fota.brennvik.de"),
            (3, 1, "real", "gprs", "Einfach", 2, "plain.brennvik.de"),
            (4, 1, "real", "gprs", "Web", 1, "web.brennvik.de"),
            (5, 1, "real", "wap", "Brennvik", 1, "wap.brennvik.de"),
        ])
        self.assertEqual(self.rows(db, "SELECT N25, N24, N19, N18, N4, N5, N6 FROM settings WHERE N21 = 4"),
                         [("true", "web", "false", "", "10.0.0.1", "10.0.0.2", "")])
        self.assertEqual(self.rows(db, "SELECT count(*) FROM settings WHERE N13 = 2"), [(5,)])
        self.assertEqual(self.rows(db, "SELECT N21, N13, N15, N7, N8, N9, N2 FROM settings WHERE N15 = 'mvno'"),
                         [(11, 100001, "mvno", 276, 262, 2, "internet.beta.de")])
        self.assertEqual(self.rows(db, "SELECT * FROM isocountries"),
                         [(276, "DE", "Germany", "Deutschland", "Allemagne")])
        self.assertEqual(self.rows(db, "SELECT * FROM iso2mcc"), [(276, 262)])
        self.assertEqual(self.rows(db, "SELECT * FROM mnc_info"), [(262, 2)])
        self.assertEqual(self.rows(db, "SELECT * FROM magic"), [(1, "abrakadabra")])
        self.assertEqual(self.rows(db, "PRAGMA journal_mode"), [("delete",)])

    def test_mcc_owner_and_shared_mcc(self):
        db, report = self.run_generator("""
            <country code="ru">
              <provider><name>R1</name><gsm><network-id mcc="250" mnc="01"/><network-id mcc="250" mnc="02"/></gsm></provider>
            </country>
            <country code="ua">
              <provider><name>U1</name><gsm><network-id mcc="250" mnc="99"/><network-id mcc="255" mnc="01"/></gsm></provider>
            </country>
            <country code="gb">
              <provider><name>G1</name><gsm><network-id mcc="234" mnc="10"/></gsm></provider>
            </country>
            <country code="je">
              <provider><name>J1</name><gsm><network-id mcc="234" mnc="50"/></gsm></provider>
            </country>
            <country code="xk">
              <provider><name>K1</name><gsm><network-id mcc="221" mnc="01"/><network-id mcc="221" mnc="002"/>
                <network-id mcc="221" mnc="003"/></gsm></provider>
            </country>""")
        self.assertIsNotNone(db, self.last_error)
        self.assertIn("skipped: ua 'U1' 250-99 (MCC 250 is ru's)", report)
        self.assertEqual(self.rows(db, "SELECT N7, N8 FROM iso2mcc"),
                         [(643, 250), (804, 255), (826, 234), (832, 234), (900, 221)])
        self.assertEqual(self.rows(db, "SELECT * FROM isocountries WHERE N7 = 900"),
                         [(900, "XK", "Kosovo", "Kosovo", "Kosovo")])
        # The digit count most of an MCC's networks have.
        self.assertEqual(self.rows(db, "SELECT N10 FROM mnc_info WHERE N8 = 221"), [(3,)])
        self.assertIn("mixed MNC lengths: MCC 221", report)

    def test_real_provider_choice(self):
        body = """
            <country code="se">
              <provider><name>Virtual One</name><gsm><network-id mcc="240" mnc="01"/>
                <network-id mcc="240" mnc="02"/></gsm></provider>
              <provider><name>Operator</name><gsm><network-id mcc="240" mnc="01"/>
                <network-id mcc="240" mnc="03"/></gsm></provider>
              <provider primary="false"><name>Not Primary</name><gsm><network-id mcc="240" mnc="01"/>
                <network-id mcc="240" mnc="04"/><network-id mcc="240" mnc="05"/></gsm></provider>
              <provider primary="false"><name>Only Virtual</name><gsm><network-id mcc="240" mnc="09"/>
                <apn value="v"><usage type="internet"/></apn></gsm></provider>
            </country>"""
        db, report = self.run_generator(body)
        self.assertIsNotNone(db, self.last_error)
        # A tie of kept network-ids goes to the first, and is reported.
        self.assertEqual(self.rows(db, "SELECT N14 FROM networks WHERE N9 = 1"), [("Virtual One",)])
        self.assertIn("tie: se 240-01", report)
        # A network of virtual operators only gets a real network of its own, without settings.
        self.assertEqual(self.rows(db, "SELECT N13, N14 FROM networks WHERE N9 = 9"), [(6, "240-09")])
        self.assertEqual(self.rows(db, "SELECT N12, N17 FROM mvnos WHERE N17 = 6"), [("Only Virtual", 6)])
        self.assertEqual(self.rows(db, "SELECT count(*) FROM settings WHERE N13 = 6"), [(0,)])

        db, report = self.run_generator(body, "se\t240-01\t2\t2\n", "chosen.db")
        self.assertIsNotNone(db, self.last_error)
        self.assertEqual(self.rows(db, "SELECT N14 FROM networks WHERE N9 = 1"), [("Operator",)])
        self.assertNotIn("tie: se 240-01", report)
        self.assertEqual(self.rows(db, "SELECT N12 FROM mvnos WHERE N17 = 1"), [("Virtual One",), ("Not Primary",)])

        for table in ("se\t240-01\t2\t3\n", "se\t240-77\t1\t1\n", "se\t240-01\t3\t2\n"):
            db, _ = self.run_generator(body, table, "failed.db")
            self.assertIsNone(db, table)
            self.assertFalse(os.path.exists(os.path.join(self.dir.name, "failed.db")))

    def test_rejected_inputs(self):
        db, _ = self.run_generator("""
            <country code="de">
              <provider><name>Hash#Tag</name><gsm><network-id mcc="262" mnc="01"/></gsm></provider>
            </country>""")
        self.assertIsNone(db)
        self.assertIn("#", self.last_error)
        db, _ = self.run_generator("""
            <country code="zz">
              <provider><name>Nowhere</name><gsm><network-id mcc="999" mnc="01"/></gsm></provider>
            </country>""")
        self.assertIsNone(db)
        self.assertIn("zz", self.last_error)

    def test_same_inputs_same_bytes(self):
        body = """
            <country code="at">
              <provider><name>A</name><gsm><network-id mcc="232" mnc="01"/>
                <apn value="a"><usage type="internet"/></apn></gsm></provider>
            </country>"""
        first, _ = self.run_generator(body, output="one.db")
        second, _ = self.run_generator(body, output="two.db")
        with open(first, "rb") as a, open(second, "rb") as b:
            self.assertEqual(a.read(), b.read())


if __name__ == "__main__":
    unittest.main()
