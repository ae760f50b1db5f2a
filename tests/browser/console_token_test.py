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


if __name__ == "__main__":
    enter_own_network()
    unittest.main(argv=sys.argv[:1], verbosity=2)
