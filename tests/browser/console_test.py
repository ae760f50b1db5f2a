#!/usr/bin/env python3
"""The web console of `aclhost serve` in Debian's headless Chromium, driven by Selenium.

Usage: console_test.py ACLHOST ACLPEER PLUGIN ARTIFACT_DIR
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

ACLHOST, ACLPEER, PLUGIN, ARTIFACTS = sys.argv[1:5]
WAIT_SECONDS = 10  # generous: the console pushes four times a second


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(condition, what, seconds=WAIT_SECONDS):
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = condition()
            if value:
                return value
        except Exception:  # an element still being replaced by the page
            value = None
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {seconds} s: {what}")
        time.sleep(0.05)


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=1400,1300", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class ConsoleInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="aclhost-browser-")
        cls.peer_port = free_port()
        with open(os.path.join(cls.scratch, "host.err"), "w") as err:
            cls.host = subprocess.Popen(
                [ACLHOST, "serve", PLUGIN, "--port", str(cls.peer_port), "--http", "127.0.0.1:0"],
                stdout=subprocess.DEVNULL, stderr=err)
        cls.url = wait_for(cls.console_url, "aclhost prints the console's URL")
        cls.browser = start_browser(os.path.join(cls.scratch, "profile"))
        cls.browser.get(cls.url)
        wait_for(lambda: cls.browser.find_element(By.CSS_SELECTOR, "body[data-ready=true]"), "the page starts")

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.host.terminate()
        cls.host.wait(timeout=30)
        shutil.rmtree(cls.scratch, ignore_errors=True)

    @classmethod
    def console_url(cls):
        with open(os.path.join(cls.scratch, "host.err")) as err:
            match = re.search(r"web console at (http://\S+)", err.read())
        return match.group(1) if match else None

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
