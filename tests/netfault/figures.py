"""The figures of one case's row, read from what the host delivered and what the senders said
they had written, and the promises a case's figures break."""

# Resident memory also grows as code and stack pages are first touched and as the allocator keeps
# its high-water mark after a burst (up to about 0.9 MiB seen on 2 CPUs, where a reconnect under
# loss brings a burst). A leak of half a KiB per line shows above it over a stream case's 5,000 lines.
RSS_GROWTH_KIB = 2048


class Figures:
    def __init__(self, trial):
        with trial.lock:
            records = list(trial.records)
        # What came after the script's end (the senders' and the host's stop) is no figure of the case.
        end = trial.marks.get("end", (None, len(records)))[1]
        deliveries = [(when, sequence) for when, kind, sequence in records if kind == "delivery"]
        events = [event for _, kind, event in records[:end] if kind == "event"]
        seen = set()
        self.duplicated = self.reordered = 0
        highest = 0
        for _, sequence in deliveries:
            if sequence in seen:
                self.duplicated += 1
                continue
            if sequence < highest:
                self.reordered += 1
            seen.add(sequence)
            highest = max(highest, sequence)
        expected = set()
        self.written = 0
        for sender in trial.senders:
            self.written += sender.written or 0
            expected.update(range(sender.first, sender.first + (sender.written or 0)))
        self.delivered = len(seen)
        self.lost = len(expected - seen)
        self.lost_events = events.count(3600)
        self.restored_events = events.count(3601)
        self.detect_host = self.detect_sender = self.recover = self.served = None
        if "fault" in trial.marks:
            fault, index = trial.marks["fault"]
            self.detect_host = next((max(0.0, when - fault) for when, kind, event in records[index:end]
                                     if kind == "event" and event == 3600), None)
            detected = [sender.process.first_stderr("lost:", after=fault) for sender in trial.senders]
            detected = [when for when in detected if when is not None]
            self.detect_sender = min(detected) - fault if detected else None
        if "heal" in trial.marks:
            heal, index = trial.marks["heal"]
            self.recover = next((max(0.0, when - heal) for when, kind, _ in records[index:] if kind == "delivery"),
                                None)
        restarted = trial.restarted
        if restarted is not None:
            connected = restarted.process.first_stderr("connected to")
            served = next((when for when, sequence in deliveries if sequence >= restarted.first), None)
            if connected is not None and served is not None:
                # Standard error is stamped when read, a little after the connect itself.
                self.served = max(0.0, served - connected)
        if trial.served_rounds:
            self.served = max(trial.served_rounds)
        # Where the sender alone takes seconds (emulated), thrice that is the bound.
        self.served_limit = max(5.0, 3 * trial.served_alone) if trial.served_alone else 5.0
        self.before = trial.figures_before
        self.after = trial.figures_after

    def failures(self, promises):
        found = []
        if self.duplicated:
            found.append(f"{self.duplicated} line(s) duplicated")
        if self.reordered:
            found.append(f"{self.reordered} line(s) reordered")
        if "lossless" in promises and self.lost:
            found.append(f"{self.lost} line(s) lost")
        if "uncut" in promises and self.lost_events:
            found.append(f"the connection was cut {self.lost_events} time(s)")
        if "served8" in promises and (self.served is None or self.served > 8.0):
            found.append(f"the restarted sender was served after {seconds(self.served)} (at most 8 s)")
        if "served5" in promises and (self.served is None or self.served > self.served_limit):
            found.append(f"a timed sender was served after {seconds(self.served)} (at most "
                         f"{seconds(self.served_limit)})")
        if "back3" in promises and (self.recover is None or self.recover > 3.0):
            found.append(f"the sender was back after {seconds(self.recover)} (at most 3 s)")
        if self.before and self.after:
            if self.after[1] > self.before[1]:
                found.append(f"descriptors grew from {self.before[1]} to {self.after[1]}")
            if self.after[0] - self.before[0] > RSS_GROWTH_KIB:
                found.append(f"memory grew from {self.before[0]} to {self.after[0]} KiB")
        return found


def seconds(value):
    return "-" if value is None else f"{value:.1f} s"
