#!/usr/bin/env python3
"""The web console of `aclhost serve` in Debian's headless Chromium, driven by Selenium.

Usage: console_test.py ACLHOST ACLPEER PLUGIN ARTIFACT_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By

from console_support import ServedConsole, free_port, start_browser, wait_for, wait_until_ready

ACLHOST, ACLPEER, PLUGIN, ARTIFACTS = sys.argv[1:5]


class ConsoleInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="aclhost-browser-")
        cls.peer_port = free_port()
        cls.host = ServedConsole(ACLHOST, PLUGIN, cls.scratch, "--port", str(cls.peer_port))
        cls.browser = start_browser(os.path.join(cls.scratch, "profile"))
        cls.browser.get(cls.host.url)
        wait_until_ready(cls.browser)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.host.stop()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def find(self, selector):
        return self.browser.find_element(By.CSS_SELECTOR, selector)

    def field(self, scope, uid):
        return self.find(f"{scope} .field[data-uid='{uid}']")

    def send(self, *lines):
        path = os.path.join(self.scratch, "lines.txt")
        with open(path, "wb") as out:
            out.write(b"".join(line + b"\n" for line in lines))
        subprocess.run([ACLPEER, "--port", str(self.peer_port), "--file", path], check=True, timeout=60,
                       stderr=subprocess.DEVNULL)

    def add_channel(self, channel_id, name, panel, device):
        self.find("#add-id").clear()
        self.find("#add-id").send_keys(str(channel_id))
        self.find("#add-name").clear()
        self.find("#add-name").send_keys(name)
        for uid, value in (("UID_AC_LENEL_CH_PANEL", panel), ("UID_AC_LENEL_CH_DEVICE", device)):
            control = self.field("#add-fields", uid).find_element(By.TAG_NAME, "input")
            control.clear()
            control.send_keys(str(value))
        self.find("#add-submit").click()
        return wait_for(lambda: self.find(f".channel[data-channel-id='{channel_id}']"), f"channel {channel_id} shows")

    def test_1_pages_render_their_controls_with_the_limits_of_the_page_records(self):
        port = self.field("#source-form", "UID_AC_LENEL_LISTENING_PORT").find_element(By.TAG_NAME, "input")
        self.assertEqual(
            [port.get_attribute(a) for a in ("type", "min", "max", "step", "value")],
            ["number", "1024", "65535", "1", str(self.peer_port)])
        senders = self.field("#source-form", "UID_AC_LENEL_ALLOWED_SENDERS").find_element(By.TAG_NAME, "input")
        self.assertEqual([senders.get_attribute(a) for a in ("type", "maxlength")], ["text", "256"])
        panel = self.field("#add-fields", "UID_AC_LENEL_CH_PANEL").find_element(By.TAG_NAME, "input")
        self.assertEqual([panel.get_attribute(a) for a in ("type", "min", "max")], ["number", "1", "1073741824"])

    def test_2_a_rejected_port_is_marked_at_its_field_and_the_stored_port_stays(self):
        field = self.field("#source-form", "UID_AC_LENEL_LISTENING_PORT")
        control = field.find_element(By.TAG_NAME, "input")
        control.clear()
        control.send_keys("80")
        self.find("#source-apply").click()
        error = wait_for(lambda: field.find_element(By.CSS_SELECTOR, ".field-error").text, "the rejection shows")
        self.assertIn('"80" was rejected', error)
        self.assertIn("1024..65535", error)
        self.assertEqual(control.get_attribute("value"), str(self.peer_port))
        self.assertIn("rejected", field.get_attribute("class"))

    def test_3_a_sent_line_shows_in_its_channel_and_markup_stays_text(self):
        view = self.add_channel(101, "Main <i>entrance</i>", 3, 5)
        self.assertIn("Main <i>entrance</i>", view.find_element(By.TAG_NAME, "h3").text)
        self.send(b'{"PanelID":"3","DeviceID":"5","Description":"Access Granted","CardNumber":"104522"}',
                  b'raw \x01 bytes \xff "PanelID":"3","DeviceID":"5"',
                  b'{"PanelID":"3","DeviceID":"5","CardNumber":"<script>document.title=\'owned\'</script>"}')
        wait_for(lambda: len(view.find_elements(By.CSS_SELECTOR, ".lines li")) == 3, "the three lines show")
        pairs = view.find_elements(By.CSS_SELECTOR, ".lines dl.pairs")
        self.assertIn("<script>document.title='owned'</script>", pairs[0].text)
        raw = view.find_element(By.CSS_SELECTOR, ".lines pre.raw").text
        self.assertIn("raw \\x01 bytes \\xFF", raw)
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, ".lines script"), [])
        self.assertNotEqual(self.browser.title, "owned")
        self.browser.save_screenshot(os.path.join(ARTIFACTS, "console.png"))

    def test_4_disconnect_shows_3600_in_the_timeline(self):
        self.find("#disconnect").click()
        wait_for(lambda: self.find("#timeline li[data-event-id='3600']"), "3600 in the timeline")
        wait_for(lambda: self.find("#status").text == "disconnected", "the status says disconnected")
        self.find("#connect").click()
        wait_for(lambda: self.find("#status").text == "connected", "the status says connected again")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
