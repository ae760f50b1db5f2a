"""The network fault suite: the plug-in (in aclhost) on one test host, aclpeer on another, a
bridge between them, and one fault per case. Every case runs once per delivery mode, all in
parallel namespaces; each prints one row and asserts what the mode can promise for that fault.

Usage: netfault_test.py ACLHOST ACLPEER PLUGIN [--case NAME]... [--mode NAME]... [--table FILE]

Where network namespaces cannot be made (not root, tools missing) it says so in one line and
exits 0, or 1 when the environment variable CI is set, so that CI cannot skip it unseen."""
import argparse
import concurrent.futures
import os
import signal
import sys
import time
import traceback

from figures import Figures, seconds
import netlab
import trial as trials

STREAM_RATE = "200"  # event lines per second


class Case:
    """A fault script and what it may promise. promises: "lossless" (nothing written is lost),
    "uncut" (no connection ends), "served8" (a restarted sender is served within 8 s of
    connecting), "served5" (each timed sender is served within 5 s of its start, or thrice the same
    sender's time alone where that is longer), "back3" (the sender delivers again within 3 s of the
    network healing)."""

    def __init__(self, name, script, promises=(), delay=None):
        self.name = name
        self.script = script
        self.promises = set(promises)
        self.delay = delay


class Mode:
    """A delivery mode: settings for the plug-in's source page, options for aclpeer, the
    promises it adds to every case, and whether the sender keeps a spool on its host's disk."""

    def __init__(self, name, host_source=None, sender_args=lambda trial: [], promises=(), spools=False):
        self.name = name
        self.host_source = host_source or {}
        self.sender_args = sender_args
        self.promises = set(promises)
        self.spools = spools


# Acknowledged delivery: every case, a partition and resets too, loses and repeats nothing.
MODES = [Mode("plain"),
         Mode("ack", {"UID_AC_LENEL_DELIVERY": "acknowledged"},
              lambda trial: ["--ack", "--spool", trial.spool_dir()], ("lossless",), spools=True)]


# --- the cases' scripts ----------------------------------------------------------------------
def stream_start(trial, *args):
    trial.start_host()
    sender = trial.start_sender("--rate", STREAM_RATE, *args)
    trial.wait_delivered(1)
    trial.mark_before()
    return sender


def stream_end(trial, sender):
    trial.mark_after()
    trial.mark("end")
    trial.stop_sender(sender)
    trial.drain_spool()
    trial.settle()


def keepalives_only(trial):
    """A line every 20 s, "{}" after 10 s of silence: the link carries mostly keep-alives."""
    trial.start_host()
    sender = trial.start_sender("--rate", "0.05", "--count", "3", "--hold")
    trial.wait_delivered(1)
    trial.mark_before()
    trial.wait_delivered(3, seconds=60)
    time.sleep(3)
    stream_end(trial, sender)


def stream(seconds):
    def script(trial):
        sender = stream_start(trial)
        time.sleep(seconds)
        stream_end(trial, sender)
    return script


def lossy(percent, seconds):
    def script(trial):
        sender = stream_start(trial)
        trial.mark("fault")
        trial.lab.loss(percent)
        time.sleep(seconds)
        trial.lab.heal()
        trial.mark("heal")
        time.sleep(3)
        stream_end(trial, sender)
    return script


def partition(trial):
    sender = stream_start(trial)
    time.sleep(5)
    trial.mark("fault")
    trial.lab.partition()
    time.sleep(30)
    trial.lab.heal()
    trial.mark("heal")
    time.sleep(15)
    stream_end(trial, sender)


def reset(towards):
    def script(trial):
        sender = stream_start(trial)
        time.sleep(5)
        trial.mark("fault")
        getattr(trial.lab, towards)(trials.PORT)
        time.sleep(1)
        trial.lab.heal()
        trial.mark("heal")
        time.sleep(20)
        stream_end(trial, sender)
    return script


def killed_sender_restarts(trial):
    """SIGKILL with nothing queued: every line written has been delivered before the kill."""
    trial.start_host()
    first = trial.start_sender("--rate", STREAM_RATE, "--count", "1000", "--hold")
    trial.wait_delivered(1000)
    trial.mark_before()
    trial.mark("fault")
    trial.kill_sender(first, written=1000)
    second = trial.start_sender("--rate", STREAM_RATE, "--count", "1000", "--hold", first=1000001)
    trial.restarted = second
    trial.wait_delivered(1000, first=1000001, seconds=30)
    stream_end(trial, second)


def host_restarts_half_open(trial):
    """The sender's host vanishes mid-stream and boots again: the plug-in's connection to it is
    half-open, and the new sender waits in the backlog until the plug-in lets the old one go."""
    first = stream_start(trial)
    time.sleep(5)
    trial.mark("fault")
    trial.lab.restart_peer_host()
    if trial.mode.spools:
        # The spool outlives the host on its disk; the sender that wrote it does not.
        trial.kill_sender(first, written=trial.spooled())
    second = trial.start_sender("--rate", STREAM_RATE, first=1000001)
    trial.restarted = second
    if not trial.mode.spools:
        trial.stop_sender(first)
    trial.wait_delivered(1, first=1000001, seconds=30)
    time.sleep(5)
    stream_end(trial, second)


def timed_sender(trial, first):
    """Seconds from a sender's start to its one line, numbered first (above every earlier one)."""
    started = time.time()
    sender = trial.start_sender("--count", "1", first=first)
    trial.wait_delivered(1, first=first, seconds=30)
    served = trial.first_delivery(first) - started
    trial.stop_sender(sender)
    return served


def tls_lobby_under_stallers(addresses, per_address):
    """Mutual TLS 1.2 over a 200 ms round trip, while connections that never start their handshake,
    per_address from each of addresses on the host's own side, keep the plug-in's lobby busy: the
    sender starts five times, one line each, each timed from its start to its line, and once
    before the stallers come, for what this machine takes."""
    def script(trial):
        trial.enable_tls("1.2")
        trial.start_host()
        trial.served_alone = timed_sender(trial, 1)
        trial.start_stallers(addresses, per_address)
        trial.wait_for(lambda: trial.host.first_stderr("dropped for a newer connection"), "stallers dropped")
        for round_index in range(5):
            trial.served_rounds.append(timed_sender(trial, 1001 + 1000 * round_index))
        trial.mark("end")
        trial.stop_stallers()
        trial.drain_spool()
        trial.settle()
    return script


def host_restarts_empty_disk(trial):
    """The sender's host is cut off by a partition and boots again with an empty disk; its new
    sender keeps the stream's old name and reaches the host once the partition heals. With a
    spool, the new one numbers from 1 again under a new incarnation: none of its lines may be
    taken for the old spool's replays. What the old spool held unconfirmed went with its disk."""
    first = stream_start(trial)
    time.sleep(5)
    trial.mark("fault")
    trial.lab.partition()
    trial.lab.restart_peer_host()
    if trial.mode.spools:
        trial.kill_sender(first, written=trial.confirmed())
        trial.empty_disk()
    second = trial.start_sender("--rate", STREAM_RATE, first=1000001)
    trial.restarted = second
    if not trial.mode.spools:
        trial.stop_sender(first)
    time.sleep(10)
    trial.lab.heal()
    trial.mark("heal")
    trial.wait_delivered(1, first=1000001, seconds=30)
    time.sleep(5)
    stream_end(trial, second)


CASES = [
    Case("delay 100+-50 ms, keep-alives", keepalives_only, ("lossless", "uncut"), delay="100+50"),
    Case("delay 100+-50 ms, stream", stream(20), ("lossless", "uncut"), delay="100+50"),
    Case("delay 500 ms, keep-alives", keepalives_only, ("lossless", "uncut"), delay="500"),
    Case("delay 500 ms, stream", stream(20), ("lossless", "uncut"), delay="500"),
    Case("loss 5 %", lossy(5, 20), ("lossless",)),
    Case("loss 10 %", lossy(10, 20), ("lossless",)),
    Case("loss 30 %", lossy(30, 60)),
    Case("partition 30 s, heal", partition, ("back3",)),
    Case("SIGKILL sender, restart", killed_sender_restarts, ("lossless", "served8")),
    Case("reset towards the sender 1 s", reset("reset_towards_sender")),
    Case("reset towards the plug-in 1 s", reset("reset_towards_host")),
    Case("half-open, restarted sender", host_restarts_half_open, ("served8",)),
    Case("partition, empty-disk restart", host_restarts_empty_disk),
    Case("TLS lobby, 16 addresses, 200 ms", tls_lobby_under_stallers(16, 14), ("lossless", "served5"), delay="100"),
    Case("TLS lobby, 100 addresses, 200 ms", tls_lobby_under_stallers(100, 3), ("lossless", "served5"),
         delay="100"),
]


HEADER = (f"{'case':32} {'mode':6} {'written':>8} {'deliv.':>8} {'lost':>6} {'dup':>4} {'reord':>5} "
          f"{'3600/3601':>9} {'detect host/sender':>18} {'recover':>8} {'served':>7} "
          f"{'RSS KiB before->after':>22} {'fds':>7}  verdict")


def row(case, mode, figures, verdict):
    def short(value):
        return "-" if value is None else f"{value:.1f}"
    rss = f"{figures.before[0]}->{figures.after[0]}" if figures.before and figures.after else "-"
    fds = f"{figures.before[1]}->{figures.after[1]}" if figures.before and figures.after else "-"
    return (f"{case.name:32} {mode.name:6} {figures.written:>8} {figures.delivered:>8} {figures.lost:>6} "
            f"{figures.duplicated:>4} {figures.reordered:>5} "
            f"{f'{figures.lost_events}/{figures.restored_events}':>9} "
            f"{f'{short(figures.detect_host)}/{short(figures.detect_sender)}':>18} {short(figures.recover):>8} "
            f"{short(figures.served):>7} {rss:>22} {fds:>7}  {verdict}")


def run_case(tools, case, mode, tag):
    """Runs one case; returns its row and its failures."""
    try:
        trial = trials.Trial(tools, case, mode, tag)
    except Exception as error:
        return f"{case.name:32} {mode.name:6} not set up", [f"{type(error).__name__}: {error}"]
    try:
        case.script(trial)
        trial.stop_host()
        figures = Figures(trial)
        failures = figures.failures(case.promises | mode.promises)
    except Exception as error:  # a step that did not happen in time: the row shows what was reached
        figures = Figures(trial)
        failures = [f"{type(error).__name__}: {error}"]
        if not isinstance(error, AssertionError):
            failures.append(traceback.format_exc())
    finally:
        trial.close()
    return row(case, mode, figures, "FAIL" if failures else "ok"), failures


class Tools:
    def __init__(self, aclhost, aclpeer, plugin):
        self.aclhost = aclhost
        self.aclpeer = aclpeer
        self.plugin = plugin


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("aclhost")
    parser.add_argument("aclpeer")
    parser.add_argument("plugin")
    parser.add_argument("--case", action="append", help="run only cases whose name holds this text")
    parser.add_argument("--mode", action="append", help="run only this delivery mode")
    parser.add_argument("--table", help="also write the table to this file")
    options = parser.parse_args()

    reason = netlab.unavailable()
    if reason:
        print(f"netfault: skipped: {reason}" + (" (CI is set: failing)" if os.environ.get("CI") else ""))
        return 1 if os.environ.get("CI") else 0
    tools = Tools(*(os.path.abspath(path) for path in (options.aclhost, options.aclpeer, options.plugin)))
    cases = [case for case in CASES if not options.case or any(text in case.name for text in options.case)]
    modes = [mode for mode in MODES if not options.mode or mode.name in options.mode]
    runs = [(case, mode) for mode in modes for case in cases]
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(runs))) as pool:
        futures = [pool.submit(run_case, tools, case, mode, f"nf{os.getpid() % 100000}x{index}")
                   for index, (case, mode) in enumerate(runs)]
        results = [future.result() for future in futures]
    lines = [HEADER] + [line for line, _ in results]
    print("\n".join(lines))
    for (case, mode), (_, failures) in zip(runs, results):
        for failure in failures:
            print(f"FAIL {case.name} ({mode.name}): {failure}")
    if options.table:
        with open(options.table, "w") as out:
            out.write("\n".join(lines) + "\n")
    failed = sum(1 for _, failures in results if failures)
    print(f"({time.monotonic() - started:.0f} s)")
    print(f"netfault: {len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    sys.exit(main())
