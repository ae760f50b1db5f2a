"""One case on one NetLab: aclhost with the plug-in on the host, aclpeer senders on the other
side, every line either prints stamped as it comes, and the figures of one row."""
import datetime
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import netlab

PORT = 7000
WAIT_SECONDS = 20  # generous bound for what should happen at once on a slow link
SEQUENCE = re.compile(r'"Sequence":"(\d+)"')
# What a sender answers for: the lines it wrote, or with a spool the lines it took into it.
WRITTEN = re.compile(r"(?:written|spooled) (\d+) event line")


def iso_seconds(text):
    moment = datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ")
    return moment.replace(tzinfo=datetime.timezone.utc).timestamp()


class Process:
    """A child in a namespace; each line of its output is kept with the time it arrived."""

    def __init__(self, argv, on_stdout=None):
        self.popen = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True, errors="replace")
        self.stderr = []
        self.lock = threading.Lock()
        self.readers = [threading.Thread(target=self._read, args=(self.popen.stderr, self._keep_stderr)),
                        threading.Thread(target=self._read, args=(self.popen.stdout, on_stdout or (lambda line: None)))]
        for reader in self.readers:
            reader.start()

    @staticmethod
    def _read(stream, handle):
        for line in stream:
            handle(line.rstrip("\n"))

    def _keep_stderr(self, line):
        with self.lock:
            self.stderr.append((time.time(), line))

    def first_stderr(self, text, after=0.0):
        """The time of the first standard-error line holding text, or None."""
        with self.lock:
            return next((when for when, line in self.stderr if text in line and when >= after), None)

    def stderr_text(self):
        with self.lock:
            return "\n".join(line for _, line in self.stderr)

    def signal(self, number):
        if self.popen.poll() is None:
            self.popen.send_signal(number)

    def wait(self, seconds):
        try:
            code = self.popen.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.popen.kill()
            code = self.popen.wait()
        for reader in self.readers:
            reader.join()
        return code

    @property
    def pid(self):
        return self.popen.pid


class Sender:
    def __init__(self, process, first):
        self.process = process
        self.first = first
        self.written = None  # from its report; None when it was killed
        self.exit = None


class Trial:
    """What a case script drives: the host, the senders, the faults and the marks for the row."""

    def __init__(self, tools, case, mode, tag):
        self.tools = tools
        self.case = case
        self.mode = mode
        self.lab = netlab.NetLab(tag, delay=case.delay)
        self.scratch = tempfile.mkdtemp(prefix=f"{tag}-")
        self.records = []  # (time, "delivery", sequence) and (time, "event", id)
        self.lock = threading.Lock()
        self.senders = []
        self.restarted = None  # the sender of a case that restarts one, whose service is timed
        self.marks = {}  # name: (time, how many records had come by then)
        self.host = None
        self.stallers = None
        self.tls_source = {}  # the host's transport security settings, once enable_tls has made them
        self.tls_args = []  # and the senders' options
        self.served_rounds = []  # seconds from a sender's start to its first line, for cases that time it
        self.served_alone = None  # the same for that sender with nothing in its way, in the same trial
        self.figures_before = None
        self.figures_after = None

    # --- the host -------------------------------------------------------------------------------
    def start_host(self):
        config = os.path.join(self.scratch, "host-config.json")
        source = {"UID_AC_LENEL_LISTENING_PORT": str(PORT), **self.mode.host_source, **self.tls_source}
        channels = [{"id": 101, "name": "Door", "plugin_id": "ID_AC_LENEL_CH",
                     "settings": {"UID_AC_LENEL_CH_PANEL": "1", "UID_AC_LENEL_CH_DEVICE": "1"}}]
        with open(config, "w") as out:
            json.dump({"device_id": 1, "source": source, "channels": channels}, out)
        argv = [self.tools.aclhost, "run", self.tools.plugin, "--config", config, "--json"]
        self.host = Process(self.lab.exec_argv(self.lab.host, argv), on_stdout=self._host_record)
        self.wait_for(lambda: self.host.first_stderr("listening on port"), "aclhost listens")

    def enable_tls(self, version):
        """Mutual transport security for the host and the senders from now on, offering only TLS
        version ("1.2", "1.3"), with a CA, the plug-in's and a sender's certificate made here."""
        key = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
        commands = [
            f"openssl req -x509 {key} -days 2 -keyout ca.key -out ca.pem -subj /CN=Netfault-CA",
            f"openssl req {key} -keyout plugin.key -out plugin.csr -subj /CN=localhost",
            f"openssl req {key} -keyout sender.key -out sender.csr -subj /CN=sender.netfault.example",
        ]
        for name, alt_name in (("plugin", "DNS:localhost"), ("sender", "DNS:sender.netfault.example")):
            commands.append(f"printf 'subjectAltName={alt_name}\\n' >{name}.ext && openssl x509 -req -in {name}.csr "
                            f"-CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile {name}.ext -out {name}.pem")
        for command in commands:
            subprocess.run(command, shell=True, cwd=self.scratch, check=True, capture_output=True)
        path = lambda name: os.path.join(self.scratch, name)
        self.tls_source = {"UID_AC_LENEL_TLS_MODE": "mutual", "UID_AC_LENEL_TLS_CERTIFICATE": path("plugin.pem"),
                           "UID_AC_LENEL_TLS_PRIVATE_KEY": path("plugin.key"), "UID_AC_LENEL_TLS_CA": path("ca.pem"),
                           "UID_AC_LENEL_TLS_SENDER_NAMES": "sender.netfault.example"}
        self.tls_args = ["--tls", "--tls-version", version, "--ca", path("ca.pem"), "--cert", path("sender.pem"),
                         "--key", path("sender.key"), "--server-name", "localhost"]

    def start_stallers(self, addresses, per_address):
        """Connections that never start their handshake, on the host itself (no delay), from
        addresses loopback addresses, made again the moment the plug-in drops them."""
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stallers.py")
        argv = ["/usr/bin/python3", script, str(PORT), str(addresses), str(per_address)]
        self.stallers = Process(self.lab.exec_argv(self.lab.host, argv))

    def stop_stallers(self):
        self.stallers.signal(signal.SIGTERM)
        return self.stallers.wait(WAIT_SECONDS)

    def _host_record(self, line):
        record = json.loads(line)
        when = iso_seconds(record["time"])
        with self.lock:
            if record["type"] == "event":
                self.records.append((when, "event", record["event_id"]))
            else:
                match = SEQUENCE.search(record.get("line", ""))
                self.records.append((when, "delivery", int(match.group(1)) if match else 0))

    def stop_host(self):
        self.host.signal(signal.SIGTERM)
        return self.host.wait(WAIT_SECONDS)

    def measure_host(self):
        """Resident memory (KiB) and open descriptors of aclhost."""
        with open(f"/proc/{self.host.pid}/status") as status:
            rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
        return rss, len(os.listdir(f"/proc/{self.host.pid}/fd"))

    def mark_before(self):
        self.figures_before = self.measure_host()

    def mark_after(self):
        self.figures_after = self.measure_host()

    # --- senders --------------------------------------------------------------------------------
    def start_sender(self, *args, first=1):
        argv = [self.tools.aclpeer, "--host", netlab.HOST_ADDRESS, "--port", str(PORT), "--generate",
                "--panels", "1", "--devices", "1", *self.mode.sender_args(self), *self.tls_args, *args]
        if first != 1:
            argv += ["--first-sequence", str(first)]
        sender = Sender(Process(self.lab.exec_argv(self.lab.peer, argv)), first)
        self.senders.append(sender)
        return sender

    def stop_sender(self, sender, number=signal.SIGTERM):
        sender.process.signal(number)
        sender.exit = sender.process.wait(WAIT_SECONDS)
        match = WRITTEN.search(sender.process.stderr_text())
        sender.written = int(match.group(1)) if match else None

    def spool_dir(self):
        """The senders' spool in acknowledged delivery: one folder, as on the sender host's disk."""
        return os.path.join(self.scratch, "spool")

    def drain_spool(self):
        """With a spool, the stopped sender's unconfirmed lines are not lost but wait on its disk: a
        sender started again on the spool with nothing new writes them and ends once the host has
        confirmed them all, as a forwarder that runs on would."""
        if not self.mode.spools:
            return
        nothing_new = os.path.join(self.scratch, "nothing-new.txt")
        open(nothing_new, "w").close()
        argv = [self.tools.aclpeer, "--host", netlab.HOST_ADDRESS, "--port", str(PORT), "--file", nothing_new,
                "--rate", "0", *self.mode.sender_args(self), *self.tls_args]
        drainer = Process(self.lab.exec_argv(self.lab.peer, argv))
        if drainer.wait(WAIT_SECONDS) != 0:
            raise AssertionError(f"the spool was not emptied: {drainer.stderr_text()}")

    def spooled(self):
        """How many lines the senders have put into the spool: its highest sequence."""
        highest = self.confirmed()
        with open(os.path.join(self.spool_dir(), "lines"), "rb") as lines:
            for record in lines.read().split(b"\n")[:-1]:
                highest = max(highest, int(record.split(b" ", 1)[0]))
        return highest

    def confirmed(self):
        """The highest sequence the host has confirmed to the senders' spool."""
        with open(os.path.join(self.spool_dir(), "confirmed")) as confirmed:
            return int(confirmed.read() or 0)

    def empty_disk(self):
        """The sender's host lost its disk: a new spool that knows only the stream's name, as a
        sender configured with it would."""
        lost = os.path.join(self.scratch, "spool-lost")
        os.rename(self.spool_dir(), lost)
        os.mkdir(self.spool_dir())
        shutil.copy(os.path.join(lost, "stream"), self.spool_dir())

    def kill_sender(self, sender, written):
        """SIGKILL: the sender reports nothing, so the case says what it had written."""
        sender.process.signal(signal.SIGKILL)
        sender.exit = sender.process.wait(WAIT_SECONDS)
        sender.written = written

    # --- waiting --------------------------------------------------------------------------------
    def wait_for(self, condition, what, seconds=WAIT_SECONDS):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(f"not within {seconds} s: {what}")
            time.sleep(0.05)

    def first_delivery(self, first):
        """The host's time of the first line from sequence first on, or None."""
        with self.lock:
            return next((when for when, kind, value in self.records if kind == "delivery" and value >= first), None)

    def delivered(self, first=1):
        with self.lock:
            return sum(1 for _, kind, value in self.records if kind == "delivery" and value >= first)

    def wait_delivered(self, count, first=1, seconds=WAIT_SECONDS):
        self.wait_for(lambda: self.delivered(first) >= count, f"{count} lines delivered", seconds)

    def mark(self, name):
        """Notes a moment of the script; records are counted too, since the host's stamps come
        from a coarser clock and cannot be ordered against it to the millisecond."""
        with self.lock:
            self.marks[name] = (time.time(), len(self.records))

    def settle(self):
        """Waits until what the senders' TCP had taken has reached the host's output."""
        last = -1
        while last != self.delivered():
            last = self.delivered()
            time.sleep(1.0)

    def close(self):
        for sender in self.senders:
            sender.process.signal(signal.SIGKILL)
        if self.host:
            self.host.signal(signal.SIGKILL)
        if self.stallers:
            self.stallers.signal(signal.SIGKILL)
        others = [self.host] if self.host else []
        others += [self.stallers] if self.stallers else []
        for process in [sender.process for sender in self.senders] + others:
            process.wait(WAIT_SECONDS)
        self.lab.close()
        shutil.rmtree(self.scratch, ignore_errors=True)
