"""What the web console's tests share: free ports, waiting for a condition, `aclhost serve` as a
process with its JSON API, and Debian's headless Chromium driven by Debian's Selenium."""
import json
import os
import re
import socket
import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request

WAIT_SECONDS = 10  # generous: the console pushes four times a second


_next_port = os.getpid() * 7919


def free_port():
    """A port nobody holds now, below the ephemeral ones: any outgoing connection of the machine
    may take one of those before the plug-in listens on it (as the C++ test kit picks)."""
    global _next_port
    with open("/proc/sys/net/ipv4/ip_local_port_range") as ports:
        high = int(ports.read().split()[0])
    low = 10000
    for _ in range(high - low):
        port = low + _next_port % (high - low)
        _next_port += 1
        with socket.socket() as probe:
            try:
                probe.bind(("0.0.0.0", port))
            except OSError:
                continue
        return port
    raise AssertionError("no free port below the ephemeral ones")


def wait_for(condition, what, seconds=WAIT_SECONDS):
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = condition()
            if value:
                return value
        except Exception:  # an element still being replaced by the page, a file not yet written
            value = None
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {seconds} s: {what}")
        time.sleep(0.05)


class ServedConsole:
    """`aclhost serve PLUGIN ARGS... --http ADDRESS:PORT` (any free port unless told one), its
    console's URL and its JSON API (with the token of the URL, when the console printed one)."""

    def __init__(self, aclhost, plugin, scratch, *args, address="127.0.0.1", http_port=0):
        self.err_path = os.path.join(scratch, f"host-{id(self)}.err")
        with open(self.err_path, "w") as err:
            self.process = subprocess.Popen([aclhost, "serve", plugin, *args, "--http", f"{address}:{http_port}"],
                                            stdout=subprocess.DEVNULL, stderr=err)
        self.url = wait_for(self._printed_url, "aclhost prints the console's URL", seconds=60)
        parts = urllib.parse.urlsplit(self.url)
        self.origin = f"{parts.scheme}://{parts.netloc}"
        self.token = urllib.parse.parse_qs(parts.query).get("token", [""])[0]

    def _printed_url(self):
        if self.process.poll() is not None:
            raise SystemExit(f"aclhost serve ended early:\n{self.stderr()}")
        match = re.search(r"web console at (http://\S+)", self.stderr())
        return match.group(1) if match else None

    def stderr(self):
        with open(self.err_path) as err:
            return err.read()

    def stop(self):
        self.process.terminate()
        return self.process.wait(timeout=30)

    def headers(self):
        return {"X-Console-Token": self.token} if self.token else {}

    def get(self, path):
        request = urllib.request.Request(self.origin + path, headers=self.headers())
        with urllib.request.urlopen(request, timeout=30) as answer:
            return json.load(answer)

    def change(self, method, path, body=None):
        """(status, answer) of a change sent as the console's page sends it."""
        request = urllib.request.Request(self.origin + path, method=method, data=json.dumps(body or {}).encode(),
                                         headers={"Origin": self.origin, "Content-Type": "application/json",
                                                  **self.headers()})
        try:
            with urllib.request.urlopen(request, timeout=30) as answer:
                return answer.status, json.load(answer)
        except urllib.error.HTTPError as refused:
            return refused.code, json.load(refused)


def start_browser(profile):
    # Selenium is imported only where a browser starts, so the JSON API tests need none.
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=1400,1300", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def wait_until_ready(browser):
    from selenium.webdriver.common.by import By

    wait_for(lambda: browser.find_element(By.CSS_SELECTOR, "body[data-ready=true]"), "the page starts")
