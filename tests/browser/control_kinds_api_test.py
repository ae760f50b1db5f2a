#!/usr/bin/env python3
"""The console's JSON API over a plug-in whose pages hold one control of every kind: what the
pages describe, values of every kind applied, saved and refused.

Usage: control_kinds_api_test.py ACLHOST PLUGIN
"""
import json
import os
import shutil
import sys
import tempfile
import unittest

from console_support import ServedConsole

ACLHOST, PLUGIN = sys.argv[1:3]

# The plug-in's source page and channel page: the same identifiers, limits of their own.
SOURCE_PAGE = {
    "UID_CK_ENABLED": {"kind": "check_box", "enabled": True, "checked": True},
    "UID_CK_NAME": {"kind": "line_edit", "value": "north", "min_length": 2, "max_length": 12,
                    "digits_only": False, "password": False},
    "UID_CK_DIGITS": {"kind": "line_edit", "value": "0042", "max_length": 6, "digits_only": True},
    "UID_CK_SECRET": {"kind": "line_edit", "value": "", "max_length": 32, "password": True},
    "UID_CK_MODE": {"kind": "combo_box", "value": "safe", "choices": [
        {"id": "fast", "text": "Fast"}, {"id": "safe", "text": "Safe <b>mode</b>"}, {"id": "off", "text": "Off"}]},
    "UID_CK_SIDE": {"kind": "radio", "enabled": True, "value": "right",
                    "choices": [{"id": "left", "text": "Left"}, {"id": "right", "text": "Right"}]},
    "UID_CK_LEVEL": {"kind": "slider", "value": 15, "min": -50, "max": 50, "step": 5, "page_step": 10},
    "UID_CK_COUNT": {"kind": "spin_box", "value": 250, "min": 100, "max": 900, "step": 25},
    "UID_CK_SERVER_HOST": {"kind": "line_edit", "value": "gateway.local", "max_length": 64},
    "UID_CK_SERVER_IP": {"kind": "line_edit", "value": "10.1.2.3", "max_length": 15},
    "UID_CK_SERVER_PORT": {"kind": "spin_box", "value": 8554, "min": 0, "max": 100000, "step": 1},
}
CHANNEL_PAGE = {
    "UID_CK_ENABLED": {"kind": "check_box", "checked": False},
    "UID_CK_NAME": {"kind": "line_edit", "value": "door", "min_length": 0, "max_length": 8},
    "UID_CK_DIGITS": {"kind": "line_edit", "value": "7", "max_length": 4, "digits_only": True},
    "UID_CK_SECRET": {"kind": "line_edit", "password": True},
    "UID_CK_MODE": {"kind": "combo_box", "value": "fast"},
    "UID_CK_SIDE": {"kind": "radio", "enabled": False, "value": "left"},
    "UID_CK_LEVEL": {"kind": "slider", "value": 300, "min": 0, "max": 1000, "step": 50, "page_step": 200},
    "UID_CK_COUNT": {"kind": "spin_box", "value": -4, "min": -10, "max": 10, "step": 2},
    "UID_CK_SERVER_HOST": {"kind": "line_edit", "value": ""},
    "UID_CK_SERVER_IP": {"kind": "line_edit", "value": "127.0.0.1"},
    "UID_CK_SERVER_PORT": {"kind": "spin_box", "value": 554, "min": 0, "max": 100000},
}
# Values the page may send for each kind (numbers and true/false as JSON too), on the source
# page and on the channel page, and the texts stored.
ACCEPTED = [
    ("UID_CK_ENABLED", (False, "false"), (True, "true")),
    ("UID_CK_NAME", ("south", "south"), ("gate", "gate")),
    ("UID_CK_DIGITS", ("0099", "0099"), ("12", "12")),
    ("UID_CK_SECRET", ("s3cret", "s3cret"), ("", "")),
    ("UID_CK_MODE", ("off", "off"), ("safe", "safe")),
    ("UID_CK_SIDE", ("left", "left"), ("right", "right")),
    ("UID_CK_LEVEL", (-45, "-45"), ("1000", "1000")),
    ("UID_CK_COUNT", ("0300", "300"), (-10, "-10")),
    ("UID_CK_SERVER_HOST", ("cam.example", "cam.example"), ("gw", "gw")),
    ("UID_CK_SERVER_IP", ("192.168.0.9", "192.168.0.9"), ("localhost", "localhost")),
    ("UID_CK_SERVER_PORT", (65535, "65535"), ("1", "1")),
]
# A value of each kind that both pages refuse, and what the refusal names as accepted on each;
# the first seven fail the host's check against the page, the last two only the plug-in's own
# server IP and port rules.
REFUSED = [
    ("UID_CK_ENABLED", "yes", "true, false", "true, false"),
    ("UID_CK_NAME", "x" * 13, "at most 12 bytes", "at most 8 bytes"),
    ("UID_CK_DIGITS", "12a", "digits only", "digits only"),
    ("UID_CK_MODE", "turbo", "fast, safe, off", "fast, safe, off"),
    ("UID_CK_SIDE", "up", "left, right", "left, right"),
    ("UID_CK_LEVEL", "1001", "-50..50", "0..1000"),
    ("UID_CK_COUNT", "901", "100..900", "-10..10"),
    ("UID_CK_SERVER_IP", "256.1.1.1", "at most 15 bytes", "at most 15 bytes"),
    ("UID_CK_SERVER_PORT", "70000", "0..100000", "0..100000"),
]


class ControlKindsThroughTheApi(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="aclhost-kinds-api-")
        self.config = os.path.join(self.scratch, "host.json")
        with open(self.config, "w") as out:
            out.write("{}")
        self.host = ServedConsole(ACLHOST, PLUGIN, self.scratch, "--config", self.config, "--save")

    def tearDown(self):
        self.assertEqual(self.host.stop(), 0, self.host.stderr())
        shutil.rmtree(self.scratch, ignore_errors=True)

    def saved(self):
        with open(self.config) as saved:
            return json.load(saved)

    def add_channel(self, channel_id):
        status, answer = self.host.change("POST", "/api/channels", {"id": channel_id, "name": "kinds"})
        self.assertEqual(status, 200, answer)

    def test_both_pages_describe_every_kind_with_its_limits(self):
        plugin = self.host.get("/api/plugin")
        self.assertEqual([page["plugin_id"] for page in plugin["channel_pages"]], ["CONTROL_KINDS_CHANNEL"])
        for name, items, expected in (("source", plugin["source_page"], SOURCE_PAGE),
                                      ("channel", plugin["channel_pages"][0]["items"], CHANNEL_PAGE)):
            self.assertEqual([item["uid"] for item in items], list(expected), name)
            for item in items:
                with self.subTest(page=name, uid=item["uid"]):
                    wanted = expected[item["uid"]]
                    self.assertEqual({key: item.get(key) for key in wanted}, wanted)

    def test_a_value_of_every_kind_is_stored_and_saved_on_both_pages(self):
        self.add_channel(7)
        for path, column in (("/api/source", 1), ("/api/channels/7", 2)):
            values = {row[0]: row[column][0] for row in ACCEPTED}
            status, answer = self.host.change("POST", path, {"values": values})
            self.assertEqual((status, answer["errors"]), (200, []), path)
        source = {row[0]: row[1][1] for row in ACCEPTED}
        channel = {row[0]: row[2][1] for row in ACCEPTED}
        state = self.host.get("/api/state")
        self.assertEqual(state["source"], source)
        self.assertEqual(state["channels"][0]["settings"], channel)
        saved = self.saved()
        self.assertEqual(saved["source"], source)
        self.assertEqual(saved["channels"][0]["settings"], channel)
        # Each change is said with where it came from and both values, a masked one without them.
        said = self.host.stderr()
        change = "aclhost: console change from 127.0.0.1: "
        self.assertIn(change + 'source UID_CK_NAME (Name): "north" -> "south"', said)
        self.assertIn(change + 'channel 7 UID_CK_NAME (Name): "door" -> "gate"', said)
        self.assertIn(change + "source UID_CK_SECRET (Secret): changed (a masked value, not shown)", said)
        self.assertNotIn("s3cret", said)

    def test_a_refused_value_of_every_kind_is_named_with_what_is_accepted_and_keeps_the_stored_one(self):
        self.add_channel(7)
        before = self.host.get("/api/state")
        values = {uid: value for uid, value, _, _ in REFUSED}
        values["UID_CK_SERVER_HOST"] = "cam.example"
        for scope, path, column in (("source", "/api/source", 2), ("channel 7", "/api/channels/7", 3)):
            status, answer = self.host.change("POST", path, {"values": values})
            self.assertEqual(status, 422, answer)
            rejected = {r["uid"]: r for r in answer["rejected"]}
            self.assertEqual(sorted(rejected), sorted(row[0] for row in REFUSED), scope)
            for row in REFUSED:
                with self.subTest(scope=scope, uid=row[0]):
                    self.assertEqual((rejected[row[0]]["scope"], rejected[row[0]]["value"]), (scope, row[1]))
                    self.assertIn(row[column], rejected[row[0]]["accepted"])
            # Every entry stays, in the page's order, with its previous value unless accepted.
            stored = before["source"] if scope == "source" else before["channels"][0]["settings"]
            now = answer["state"]["source"] if scope == "source" else answer["state"]["channels"][0]["settings"]
            self.assertEqual(list(now.items()), list(dict(stored, UID_CK_SERVER_HOST="cam.example").items()), scope)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
