#!/usr/bin/env python3
"""The web console of `aclhost serve` in Debian's headless Chromium, driven by Selenium.

Usage: console_test.py ACLHOST ACLPEER PLUGIN ARTIFACT_DIR
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from console_support import ServedConsole, free_port, start_browser, wait_for, wait_until_ready

ACLHOST, ACLPEER, PLUGIN, ARTIFACTS = sys.argv[1:5]
# The one time format of the console, as on aclhost's standard output.
UTC_TIME = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")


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

    def fill_channel(self, channel_id, name, panel, device):
        self.find("#add-id").clear()
        self.find("#add-id").send_keys(str(channel_id))
        self.find("#add-name").clear()
        self.find("#add-name").send_keys(name)
        for uid, value in (("UID_AC_LENEL_CH_PANEL", panel), ("UID_AC_LENEL_CH_DEVICE", device)):
            control = self.field("#add-fields", uid).find_element(By.TAG_NAME, "input")
            control.clear()
            control.send_keys(str(value))

    def add_channel(self, channel_id, name, panel, device):
        self.fill_channel(channel_id, name, panel, device)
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
        self.assertIn('"80" rejected', self.find("#source-errors").text)
        # Editing the field takes its mark and its line of the errors away.
        control.send_keys("1")
        wait_for(lambda: field.find_element(By.CSS_SELECTOR, ".field-error").text == "", "the mark goes")
        self.assertNotIn("rejected", field.get_attribute("class"))
        self.assertEqual(self.find("#source-errors").text, "")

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
        self.assertRegex(view.find_element(By.CSS_SELECTOR, ".lines .when").text, UTC_TIME)

    def test_4_disconnect_shows_3600_in_the_timeline(self):
        self.find("#disconnect").click()
        lost = wait_for(lambda: self.find("#timeline li[data-event-id='3600']"), "3600 in the timeline")
        self.assertRegex(lost.text, "^" + UTC_TIME.pattern + " 3600 ")
        wait_for(lambda: self.find("#status").text == "not connected", "the model is not connected")
        self.find("#connect").click()
        wait_for(lambda: self.find("#status").text == f"listening on port {self.peer_port}", "the model listens again")


    def confirm(self, accept):
        dialog = wait_for(lambda: self.browser.switch_to.alert, "Delete asks")
        text = dialog.text
        dialog.accept() if accept else dialog.dismiss()
        return text

    def channel_ids(self):
        return [c["id"] for c in self.host.get("/api/state")["channels"]]

    def test_5_ids_above_2_to_the_53_stay_apart_and_delete_asks_and_removes_the_right_one(self):
        high, higher = "9007199254740992", "9007199254740993"
        self.add_channel(high, "even", 4, 2)
        view = self.add_channel(higher, "odd", 4, 1)
        self.assertIn(high, self.channel_ids())
        self.assertIn(higher, self.channel_ids())
        self.send(b'{"PanelID":"4","DeviceID":"1","CardNumber":"odd"}')
        wait_for(lambda: "odd" in view.find_element(By.CSS_SELECTOR, ".lines").text, "the line shows at ...993")
        even = self.find(f".channel[data-channel-id='{high}']")
        self.assertEqual(even.find_elements(By.CSS_SELECTOR, ".lines li"), [])

        even.find_element(By.CSS_SELECTOR, ".channel-delete").click()
        self.assertIn(high, self.confirm(accept=False))
        self.assertIn(high, self.channel_ids())
        even.find_element(By.CSS_SELECTOR, ".channel-delete").click()
        self.confirm(accept=True)
        wait_for(lambda: high not in self.channel_ids(), f"channel {high} is deleted")
        self.assertIn(higher, self.channel_ids())
        wait_for(lambda: not self.browser.find_elements(By.CSS_SELECTOR, f".channel[data-channel-id='{high}']"),
                 "its section goes")
        self.assertTrue(self.find(f".channel[data-channel-id='{higher}']").is_displayed())

    def test_6_add_channel_with_an_empty_id_is_refused_with_a_message(self):
        before = self.channel_ids()
        self.fill_channel("", "nameless", 5, 5)
        self.find("#add-submit").click()
        errors = wait_for(lambda: self.find("#add-errors").text, "the refusal shows")
        self.assertIn("Enter the channel ID", errors)
        self.assertEqual(self.channel_ids(), before)
        status, answer = self.host.change("POST", "/api/channels", {"id": "", "name": "nameless"})
        self.assertEqual(status, 422)
        self.assertIn("the channel ID is empty", answer["errors"][0])
        self.assertEqual(self.channel_ids(), before)

    def test_7_a_long_line_shows_its_first_4_KiB_and_its_length_and_the_chart_its_scale(self):
        view = self.find(".channel[data-channel-id='101']")
        line = b'{"PanelID":"3","DeviceID":"5","Card":"' + b"7" * 10000 + b'"}'
        self.send(line)
        note = f"({len(line)} bytes, first 4096 shown)"
        wait_for(lambda: note in view.find_element(By.CSS_SELECTOR, ".lines .when").text, "the long line shows")
        self.assertLess(len(view.find_element(By.CSS_SELECTOR, ".lines pre").text), 4200)
        top = int(wait_for(lambda: view.find_element(By.CSS_SELECTOR, "canvas.rate").get_attribute("data-scale-top"),
                           "the chart has a scale"))
        self.assertIn(top, [1, 2, 5, 10, 20, 50, 100])


    def test_7b_a_port_applied_while_connected_says_when_it_takes_effect(self):
        new_port = free_port()
        control = self.field("#source-form", "UID_AC_LENEL_LISTENING_PORT").find_element(By.TAG_NAME, "input")
        control.clear()
        control.send_keys(str(new_port))
        self.find("#source-apply").click()
        wait_for(lambda: f"port {new_port} after Disconnect and Connect" in self.find("#port-note").text,
                 "the page says when the port takes effect")
        self.assertEqual(self.find("#listening-port").text, str(self.peer_port))
        self.find("#connect").click()
        wait_for(lambda: "Disconnect and Connect" in self.find("#port-note").text, "a connected model keeps its port")
        self.assertEqual(self.find("#listening-port").text, str(self.peer_port))
        self.find("#disconnect").click()
        wait_for(lambda: f"port {new_port} at the next Connect" in self.find("#port-note").text,
                 "disconnected, the next Connect binds it")
        self.find("#connect").click()
        wait_for(lambda: self.find("#listening-port").text == str(new_port), "the new port is listened on")
        self.assertEqual(self.find("#port-note").text, "")
        type(self).peer_port = new_port

    def test_8_a_refused_connect_shows_the_file_and_what_is_wrong_with_it(self):
        self.find("#disconnect").click()
        wait_for(lambda: self.find("#status").text == "not connected", "the model is not connected")
        form = "#source-form"
        Select(self.field(form, "UID_AC_LENEL_TLS_MODE").find_element(By.TAG_NAME, "select")).select_by_value("tls")
        missing = os.path.join(self.scratch, "no-such-cert.pem")
        for uid, value in (("UID_AC_LENEL_TLS_CERTIFICATE", missing), ("UID_AC_LENEL_TLS_PRIVATE_KEY", missing)):
            control = self.field(form, uid).find_element(By.TAG_NAME, "input")
            control.clear()
            control.send_keys(value)
        self.find("#source-apply").click()
        wait_for(lambda: self.host.get("/api/state")["source"]["UID_AC_LENEL_TLS_MODE"] == "tls", "TLS is stored")
        self.find("#connect").click()
        reason = wait_for(lambda: self.find("#global-errors").text, "the refusal shows")
        self.assertIn("Certificate File", reason)
        self.assertIn(missing, reason)
        self.assertIn(missing + " does not exist", reason)

    def test_9_an_add_with_a_refused_value_adds_nothing_and_says_so(self):
        before = self.channel_ids()
        self.fill_channel(106, "refused", 0, 2)
        self.find("#add-submit").click()
        errors = wait_for(lambda: self.find("#add-errors").text, "the refusal shows")
        self.assertIn("channel 106 was not added", errors)
        panel = self.field("#add-fields", "UID_AC_LENEL_CH_PANEL")
        self.assertIn('"0" was rejected', panel.find_element(By.CSS_SELECTOR, ".field-error").text)
        self.assertEqual(self.channel_ids(), before)
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, ".channel[data-channel-id='106']"), [])
        # Fixed, the field loses its mark; added again, the channel comes on its own door.
        control = panel.find_element(By.TAG_NAME, "input")
        control.clear()
        control.send_keys("6")
        self.assertEqual(panel.find_element(By.CSS_SELECTOR, ".field-error").text, "")
        self.assertNotIn("Panel", self.find("#add-errors").text)
        self.find("#add-submit").click()
        wait_for(lambda: self.find(".channel[data-channel-id='106']"), "channel 106 shows")
        settings = next(c for c in self.host.get("/api/state")["channels"] if c["id"] == "106")["settings"]
        self.assertEqual((settings["UID_AC_LENEL_CH_PANEL"], settings["UID_AC_LENEL_CH_DEVICE"]), ("6", "2"))


class ConsoleOfAHostThatGoesAndComesBack(unittest.TestCase):
    """The page of a host that is stopped says so in words within 2 s of its end, and comes back by
    itself when the host is started again on the same address."""

    def test_the_page_says_it_lost_its_host_and_recovers_by_itself(self):
        scratch = tempfile.mkdtemp(prefix="aclhost-lost-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        peer_port, http_port = free_port(), free_port()
        host = ServedConsole(ACLHOST, PLUGIN, scratch, "--port", str(peer_port), http_port=http_port)
        self.addCleanup(host.stop)
        browser = start_browser(os.path.join(scratch, "profile"))
        self.addCleanup(browser.quit)
        browser.get(host.url)
        wait_until_ready(browser)
        status = lambda: browser.find_element(By.ID, "status").text
        sender = lambda: browser.find_element(By.ID, "sender").text
        banner = lambda: browser.find_element(By.ID, "host-lost")
        wait_for(lambda: status() == f"listening on port {peer_port}", "the model listens")
        self.assertRegex(sender(), "^no sender since " + UTC_TIME.pattern + "$")
        peer = subprocess.Popen([ACLPEER, "--port", str(peer_port), "--generate", "--count", "1", "--hold"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(peer.wait, timeout=30)
        self.addCleanup(peer.terminate)
        wait_for(lambda: re.match("^a sender connected since " + UTC_TIME.pattern + " from 127.0.0.1$", sender()),
                 f"the sender shows (the page says {sender()!r}; the host:\n{host.stderr()})")
        peer.terminate()
        peer.wait(timeout=30)
        wait_for(lambda: sender().startswith("no sender since"), "the sender's end shows")
        self.assertFalse(banner().is_displayed())

        host.process.send_signal(signal.SIGINT)
        self.assertEqual(host.process.wait(timeout=30), 0, host.stderr())
        wait_for(lambda: banner().is_displayed(), "the page says within 2 s that it lost its host", seconds=2)
        self.assertIn("Lost the host: the live stream from aclhost ended", banner().text)
        self.assertEqual(status(), "unknown (host lost)")

        again = ServedConsole(ACLHOST, PLUGIN, scratch, "--port", str(peer_port), http_port=http_port)
        self.addCleanup(again.stop)
        wait_for(lambda: not banner().is_displayed(), "the page comes back by itself")
        wait_for(lambda: status() == f"listening on port {peer_port}", "the model listens again")


class ScreenshotOfASession(unittest.TestCase):
    """The README's picture: a site's settings (mutual TLS, a named device), three named doors and a
    sender with its own certificate and a few dozen events, as an integrator would see it."""

    def test_a_session_with_a_few_channels_and_live_events(self):
        scratch = tempfile.mkdtemp(prefix="aclhost-screenshot-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        cert, key = os.path.join(scratch, "host-cert.pem"), os.path.join(scratch, "host-key.pem")
        sender_cert, sender_key = os.path.join(scratch, "sender-cert.pem"), os.path.join(scratch, "sender-key.pem")
        # Each certificate is its own CA: the sender trusts the host's, the host the sender's.
        for path_cert, path_key, subject, name in ((cert, key, "/CN=acl-gateway", "IP:127.0.0.1"),
                                                   (sender_cert, sender_key, "/CN=onguard", "DNS:onguard.site.example")):
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                            "-nodes", "-keyout", path_key, "-out", path_cert, "-days", "2", "-subj", subject,
                            "-addext", "subjectAltName=" + name], check=True, capture_output=True)
        port = free_port()
        doors = ((101, "Main entrance", 3, 5), (102, "Lobby turnstile", 7, 1), (103, "Loading dock", 7, 2))
        config = {"device_id": 4100,
                  "source": {"UID_AC_LENEL_LISTENING_PORT": str(port), "UID_AC_LENEL_ALLOWED_SENDERS": "127.0.0.1",
                             "UID_AC_LENEL_TLS_MODE": "mutual", "UID_AC_LENEL_TLS_CERTIFICATE": cert,
                             "UID_AC_LENEL_TLS_PRIVATE_KEY": key, "UID_AC_LENEL_TLS_CA": sender_cert},
                  "channels": [{"id": i, "name": name,
                                "settings": {"UID_AC_LENEL_CH_PANEL": str(p), "UID_AC_LENEL_CH_DEVICE": str(d)}}
                               for i, name, p, d in doors]}
        config_path = os.path.join(scratch, "site.json")
        with open(config_path, "w") as out:
            json.dump(config, out)
        host = ServedConsole(ACLHOST, PLUGIN, scratch, "--config", config_path)
        self.addCleanup(host.stop)
        browser = start_browser(os.path.join(scratch, "profile"))
        self.addCleanup(browser.quit)
        # Wide enough for the three doors side by side.
        browser.set_window_size(1600, 1300)
        browser.get(host.url)
        wait_until_ready(browser)

        events = ("Access Granted", "Access Granted", "Invalid Badge", "Access Granted", "Door Forced Open",
                  "Door Closed", "Access Granted", "Access Denied - Expired Badge")
        lines = [f'{{"PanelID":"{p}","DeviceID":"{d}","Description":"{events[n % len(events)]}",'
                 f'"CardNumber":"{104500 + 7 * n}","Time":"2026-12-18T08:{n:02d}:14Z"}}'
                 for n, (_, _, p, d) in enumerate(doors[n % 3] for n in range(36))]
        events_path = os.path.join(scratch, "events.txt")
        with open(events_path, "w") as out:
            out.write("\n".join(lines) + "\n")
        # The sender stays connected, as OnGuard's does.
        sender = subprocess.Popen([ACLPEER, "--port", str(port), "--file", events_path, "--rate", "6", "--hold",
                                   "--tls", "--ca", cert, "--cert", sender_cert, "--key", sender_key],
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(sender.wait, timeout=30)
        self.addCleanup(sender.terminate)
        wait_for(lambda: "deliveries 12" in browser.find_element(
            By.CSS_SELECTOR, ".channel[data-channel-id='103'] .channel-counters").text, "the events show",
            60)  # 36 lines at 6 a second, after the sender's start and handshake (slow when emulated)
        self.assertRegex(browser.find_element(By.ID, "sender").text,
                         "^a sender connected since " + UTC_TIME.pattern +
                         " from 127.0.0.1, over TLS as onguard.site.example$")
        browser.save_screenshot(os.path.join(ARTIFACTS, "console.png"))

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
