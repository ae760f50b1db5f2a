#!/usr/bin/env python3
"""Two consoles on one host's non-loopback address, each with its token, in a network namespace
of the test's own (as root) where that address is the loopback interface's second one.

Usage: console_token_test.py ACLHOST PLUGIN
"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

from selenium.webdriver.common.by import By

from console_support import ServedConsole, free_port, start_browser, wait_for, wait_until_ready

ACLHOST, PLUGIN = sys.argv[1:3]
ADDRESS = "192.0.2.1"
SKIPPED = 77
CLONE_NEWNET = 0x40000000


def enter_own_network():
    """A network namespace with loopback and ADDRESS on it, nothing else."""
    if os.geteuid() != 0 or ctypes.CDLL(None, use_errno=True).unshare(CLONE_NEWNET) != 0:
        print("skipped: a network namespace of its own needs root")
        sys.exit(SKIPPED)
    for command in (["ip", "link", "set", "lo", "up"], ["ip", "addr", "add", f"{ADDRESS}/32", "dev", "lo"]):
        subprocess.run(command, check=True)


def answer_of(url, headers=None):
    """(status, headers) of a GET."""
    try:
        with urllib.request.urlopen(urllib.request.Request(url, headers=headers or {}), timeout=30) as answer:
            return answer.status, answer.headers
    except urllib.error.HTTPError as refused:
        return refused.code, refused.headers


class TwoConsolesOnOneHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="aclhost-token-")
        cls.first = ServedConsole(ACLHOST, PLUGIN, cls.scratch, "--port", str(free_port()), address=ADDRESS)
        cls.second = ServedConsole(ACLHOST, PLUGIN, cls.scratch, "--port", str(free_port()), address=ADDRESS)

    @classmethod
    def tearDownClass(cls):
        cls.first.stop()
        cls.second.stop()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_the_api_wants_the_token_in_a_header_and_no_answer_sets_a_cookie(self):
        console = self.first
        self.assertTrue(console.token)
        cases = (("/api/state", {}, 403), ("/api/state", {"X-Console-Token": self.second.token}, 403),
                 ("/api/state", console.headers(), 200), (f"/api/state?token={console.token}", {}, 200),
                 ("/%61pi/state", {}, 403), ("/api/../api/state", {}, 403), ("/", {}, 200), ("/app.js", {}, 200))
        for path, headers, status in cases:
            with self.subTest(path=path, headers=headers):
                got, answer_headers = answer_of(console.origin + path, headers)
                self.assertEqual(got, status)
                self.assertIsNone(answer_headers.get("Set-Cookie"))

    def test_opening_the_second_console_leaves_the_first_usable_and_the_browser_holds_no_token(self):
        browser = start_browser(os.path.join(self.scratch, "profile"))
        self.addCleanup(browser.quit)
        for console in (self.first, self.second):
            browser.get(console.url)
            wait_until_ready(browser)
            self.assertNotIn("token=", browser.current_url)
            self.assertEqual(browser.get_cookies(), [])
        # Back on the first console without its URL's token: the tab kept it for that origin only.
        browser.get(self.first.origin + "/")
        wait_until_ready(browser)
        wait_for(lambda: browser.find_element(By.ID, "status").text.startswith("listening on port"),
                 "the first console answers")
        self.assertEqual(browser.find_element(By.ID, "global-errors").text, "")
        self.assertEqual(browser.get_cookies(), [])


class AConsoleWhoseHostComesBackWithANewToken(unittest.TestCase):
    """A host on a non-loopback address makes a new token at each start: the page of the one before
    cannot reconnect, and says what to open instead."""

    def test_the_page_says_to_open_the_url_aclhost_printed(self):
        scratch = tempfile.mkdtemp(prefix="aclhost-newtoken-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        peer_port, http_port = free_port(), free_port()
        host = ServedConsole(ACLHOST, PLUGIN, scratch, "--port", str(peer_port), address=ADDRESS, http_port=http_port)
        browser = start_browser(os.path.join(scratch, "profile"))
        self.addCleanup(browser.quit)
        browser.get(host.url)
        wait_until_ready(browser)
        banner = lambda: browser.find_element(By.ID, "host-lost")
        self.assertEqual(host.stop(), 0, host.stderr())
        wait_for(lambda: banner().is_displayed(), "the page says it lost its host")

        again = ServedConsole(ACLHOST, PLUGIN, scratch, "--port", str(peer_port), address=ADDRESS,
                              http_port=http_port)
        self.addCleanup(again.stop)
        self.assertNotEqual(again.token, host.token)
        wait_for(lambda: banner().get_attribute("data-refused") == "true", "the page says why the host refuses it")
        self.assertTrue(banner().is_displayed())
        self.assertIn("The host came back with a new access token", banner().text)
        self.assertIn("Open the console again with the URL aclhost printed at its start", banner().text)
        self.assertNotIn(again.token, banner().text)

        # Opened with the new URL, the page works again.
        browser.get(again.url)
        wait_until_ready(browser)
        wait_for(lambda: browser.find_element(By.ID, "status").text == f"listening on port {peer_port}",
                 "the new console answers")
        self.assertFalse(banner().is_displayed())


if __name__ == "__main__":
    enter_own_network()
    unittest.main(argv=sys.argv[:1], verbosity=2)
