#!/usr/bin/env python3
"""The console's property pages in Debian's headless Chromium, over a plug-in whose source and
channel pages hold one control of every kind: each renders as its control with its limits and
value, edits of every kind are applied, and a value the plug-in refuses is marked at its field.

Usage: control_kinds_test.py ACLHOST PLUGIN
"""
import os
import shutil
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

from console_support import ServedConsole, start_browser, wait_for, wait_until_ready

ACLHOST, PLUGIN = sys.argv[1:3]
CHANNEL_ID = 5


def text_input(maxlength, value, minlength=None, kind="text", digits=False):
    return {"tag": "input", "type": kind, "maxlength": maxlength, "minlength": minlength, "value": value,
            "inputmode": "numeric" if digits else None, "pattern": "[0-9]*" if digits else None}


def number_input(kind, low, high, step, value):
    return {"tag": "input", "type": kind, "min": low, "max": high, "step": step, "value": value}


MODES = [("fast", "Fast"), ("safe", "Safe <b>mode</b>"), ("off", "Off")]
SIDES = [("left", "Left"), ("right", "Right")]

# What each field of the two pages must be in the page: its control, limits and stored value.
SOURCE_FIELDS = {
    "UID_CK_ENABLED": {"tag": "input", "type": "checkbox", "checked": True},
    "UID_CK_NAME": text_input("12", "north", minlength="2"),
    "UID_CK_DIGITS": text_input("6", "0042", digits=True),
    "UID_CK_SECRET": text_input("32", "", kind="password"),
    "UID_CK_MODE": {"tag": "select", "options": MODES, "value": "safe"},
    "UID_CK_SIDE": {"tag": "span", "radios": SIDES, "checked": "right", "enabled": True},
    "UID_CK_LEVEL": dict(number_input("range", "-50", "50", "5", "15"), output="15"),
    "UID_CK_COUNT": number_input("number", "100", "900", "25", "250"),
    "UID_CK_SERVER_HOST": text_input("64", "gateway.local"),
    "UID_CK_SERVER_IP": text_input("15", "10.1.2.3"),
    "UID_CK_SERVER_PORT": number_input("number", "0", "100000", "1", "8554"),
}
CHANNEL_FIELDS = {
    "UID_CK_ENABLED": {"tag": "input", "type": "checkbox", "checked": False},
    "UID_CK_NAME": text_input("8", "door"),
    "UID_CK_DIGITS": text_input("4", "7", digits=True),
    "UID_CK_SECRET": text_input("32", "", kind="password"),
    "UID_CK_MODE": {"tag": "select", "options": MODES, "value": "fast"},
    "UID_CK_SIDE": {"tag": "span", "radios": SIDES, "checked": "left", "enabled": False},
    "UID_CK_LEVEL": dict(number_input("range", "0", "1000", "50", "300"), output="300"),
    "UID_CK_COUNT": number_input("number", "-10", "10", "2", "-4"),
    "UID_CK_SERVER_HOST": text_input("64", ""),
    "UID_CK_SERVER_IP": text_input("15", "127.0.0.1"),
    "UID_CK_SERVER_PORT": number_input("number", "0", "100000", "1", "554"),
}


def rendered(field, wanted):
    """What the page shows of a field, in the terms of `wanted`."""
    control = field.find_element(By.CSS_SELECTOR, "[data-control]")
    seen = {"tag": control.tag_name}
    if control.tag_name == "select":
        seen["options"] = [(o.get_attribute("value"), o.text) for o in Select(control).options]
        seen["value"] = control.get_property("value")
    elif control.tag_name == "span":
        radios = control.find_elements(By.CSS_SELECTOR, "input[type=radio]")
        seen["radios"] = [(r.get_attribute("value"), r.find_element(By.XPATH, "..").text.strip()) for r in radios]
        seen["checked"] = next((r.get_attribute("value") for r in radios if r.is_selected()), None)
        seen["enabled"] = all(r.is_enabled() for r in radios)
    elif control.get_attribute("type") == "checkbox":
        seen.update(type="checkbox", checked=control.is_selected())
    else:
        for name in wanted:
            if name not in ("tag", "value", "output"):
                seen[name] = control.get_dom_attribute(name)
        seen["value"] = control.get_property("value")
        if "output" in wanted:
            seen["output"] = field.find_element(By.TAG_NAME, "output").text
    return seen


class ControlKindsInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="aclhost-kinds-browser-")
        cls.host = ServedConsole(ACLHOST, PLUGIN, cls.scratch)
        cls.browser = start_browser(os.path.join(cls.scratch, "profile"))
        cls.browser.get(cls.host.url)
        wait_until_ready(cls.browser)
        cls.find("#add-id").send_keys(str(CHANNEL_ID))
        cls.find("#add-submit").click()
        wait_for(lambda: cls.find(f".channel[data-channel-id='{CHANNEL_ID}']"), "the added channel shows")

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.host.stop()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    @classmethod
    def find(cls, selector):
        return cls.browser.find_element(By.CSS_SELECTOR, selector)

    def field(self, form, uid):
        return self.find(f"{form} .field[data-uid='{uid}']")

    def control(self, form, uid):
        return self.field(form, uid).find_element(By.CSS_SELECTOR, "[data-control]")

    def test_1_every_control_renders_as_its_kind_with_its_limits_and_value(self):
        channel = f".channel[data-channel-id='{CHANNEL_ID}'] form"
        # The add form shows a new channel's defaults; the channel's form shows its stored values.
        for form, fields in (("#source-form", SOURCE_FIELDS), ("#add-fields", CHANNEL_FIELDS), (channel, CHANNEL_FIELDS)):
            uids = [f.get_attribute("data-uid") for f in self.browser.find_elements(By.CSS_SELECTOR, f"{form} .field")]
            self.assertEqual(uids, list(fields), form)
            for uid, wanted in fields.items():
                with self.subTest(form=form, uid=uid):
                    self.assertEqual(rendered(self.field(form, uid), wanted), wanted)
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, "form b"), [])

    def test_2_edits_of_every_kind_are_applied_and_shown_after_a_reload(self):
        form = f".channel[data-channel-id='{CHANNEL_ID}'] form"
        self.control(form, "UID_CK_ENABLED").click()
        for uid, text in (("UID_CK_NAME", "gate"), ("UID_CK_DIGITS", "12"), ("UID_CK_SECRET", "pw"),
                          ("UID_CK_SERVER_HOST", "gw.local"), ("UID_CK_SERVER_IP", "10.0.0.1")):
            self.control(form, uid).clear()
            self.control(form, uid).send_keys(text)
        Select(self.control(form, "UID_CK_MODE")).select_by_value("off")
        # The keys move a slider and a spin box by their own steps.
        self.control(form, "UID_CK_LEVEL").send_keys(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
        self.control(form, "UID_CK_COUNT").send_keys(Keys.ARROW_UP)
        self.control(form, "UID_CK_SERVER_PORT").send_keys(Keys.ARROW_UP)
        self.assertEqual(self.field(form, "UID_CK_LEVEL").find_element(By.TAG_NAME, "output").text, "400")
        self.find(f".channel[data-channel-id='{CHANNEL_ID}'] .channel-apply").click()
        wanted = {"UID_CK_ENABLED": "true", "UID_CK_NAME": "gate", "UID_CK_DIGITS": "12", "UID_CK_SECRET": "pw",
                  "UID_CK_MODE": "off", "UID_CK_SIDE": "left", "UID_CK_LEVEL": "400", "UID_CK_COUNT": "-2",
                  "UID_CK_SERVER_HOST": "gw.local", "UID_CK_SERVER_IP": "10.0.0.1", "UID_CK_SERVER_PORT": "555"}
        wait_for(lambda: self.host.get("/api/state")["channels"][0]["settings"] == wanted, "the edits are stored")

        self.browser.refresh()
        wait_until_ready(self.browser)
        fields = dict(CHANNEL_FIELDS)
        fields["UID_CK_ENABLED"] = dict(fields["UID_CK_ENABLED"], checked=True)
        fields["UID_CK_MODE"] = dict(fields["UID_CK_MODE"], value="off")
        fields["UID_CK_LEVEL"] = dict(fields["UID_CK_LEVEL"], value="400", output="400")
        for uid in ("UID_CK_NAME", "UID_CK_DIGITS", "UID_CK_SECRET", "UID_CK_COUNT", "UID_CK_SERVER_HOST",
                    "UID_CK_SERVER_IP", "UID_CK_SERVER_PORT"):
            fields[uid] = dict(fields[uid], value=wanted[uid])
        wait_for(lambda: self.find(form), "the channel shows again")
        for uid, shown in fields.items():
            with self.subTest(uid=uid):
                self.assertEqual(rendered(self.field(form, uid), shown), shown)

    def test_3_a_value_only_the_plugin_refuses_is_marked_at_its_field_and_the_stored_one_stays(self):
        channel = f".channel[data-channel-id='{CHANNEL_ID}']"
        for form, button, uid, refused in (("#source-form", "#source-apply", "UID_CK_SERVER_PORT", "70000"),
                                           (f"{channel} form", f"{channel} .channel-apply", "UID_CK_SERVER_IP",
                                            "256.1.1.1")):
            with self.subTest(form=form, uid=uid):
                field = self.field(form, uid)
                control = self.control(form, uid)
                stored = control.get_property("value")
                control.clear()
                control.send_keys(refused)
                self.find(button).click()
                error = wait_for(lambda: field.find_element(By.CSS_SELECTOR, ".field-error").text, "the mark shows")
                self.assertIn(f'"{refused}" was rejected', error)
                self.assertIn("rejected", field.get_attribute("class"))
                wait_for(lambda: control.get_property("value") == stored, "the stored value is shown again")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
