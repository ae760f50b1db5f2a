"""The fault suite's own checker on small fixtures: a fault it misses would pass every case."""
import threading
import unittest

from figures import Figures


class FakeProcess:
    def __init__(self, stderr):
        self.stderr = stderr  # (time, line)

    def first_stderr(self, text, after=0.0):
        return next((when for when, line in self.stderr if text in line and when >= after), None)


class FakeSender:
    def __init__(self, first, written, stderr=()):
        self.first = first
        self.written = written
        self.process = FakeProcess(list(stderr))


class FakeTrial:
    def __init__(self, sequences, senders, marks=None, events=(), before=(8000, 9), after=(8000, 9)):
        self.lock = threading.Lock()
        self.records = [(100.0 + index, "delivery", sequence) for index, sequence in enumerate(sequences)]
        for when, index, event in events:
            self.records.insert(index, (when, "event", event))
        self.senders = senders
        self.marks = marks or {}
        self.restarted = None
        self.served_rounds = []
        self.served_alone = None
        self.figures_before = before
        self.figures_after = after


class SequenceFigures(unittest.TestCase):
    def test_counts_lost_duplicated_and_reordered_lines(self):
        # sequences delivered, lines written from 1, (lost, duplicated, reordered)
        cases = [
            ([1, 2, 3, 4, 5], 5, (0, 0, 0)),
            ([1, 2, 2, 3], 3, (0, 1, 0)),
            ([1, 3, 2], 3, (0, 0, 1)),
            ([3, 1, 2], 3, (0, 0, 2)),
            ([1, 2, 4], 5, (2, 0, 0)),
            ([1, 2, 1, 3], 4, (1, 1, 0)),
        ]
        for sequences, written, expected in cases:
            with self.subTest(sequences=sequences, written=written):
                figures = Figures(FakeTrial(sequences, [FakeSender(1, written)]))
                self.assertEqual((figures.lost, figures.duplicated, figures.reordered), expected)
                self.assertEqual(figures.written, written)

    def test_a_second_sender_numbering_on_counts_as_its_own_range(self):
        figures = Figures(FakeTrial([1, 2, 3, 1000001, 1000002], [FakeSender(1, 3), FakeSender(1000001, 3)]))
        self.assertEqual((figures.written, figures.delivered, figures.lost, figures.reordered), (6, 5, 1, 0))

    def test_events_after_the_end_are_not_the_case_s(self):
        trial = FakeTrial([1, 2], [FakeSender(1, 2)],
                          events=[(99.0, 0, 3601), (99.5, 1, 3601), (103.0, 4, 3600)])
        trial.marks["end"] = (102.5, 4)
        figures = Figures(trial)
        self.assertEqual((figures.lost_events, figures.restored_events), (0, 2))


class Promises(unittest.TestCase):
    def test_each_broken_promise_is_named(self):
        clean = FakeTrial([1, 2, 3], [FakeSender(1, 3)])
        self.assertEqual(Figures(clean).failures({"lossless", "uncut"}), [])
        cases = [
            ("lost", FakeTrial([1, 3], [FakeSender(1, 3)]), {"lossless"}),
            ("cut", FakeTrial([1, 2], [FakeSender(1, 2)], events=[(101.5, 2, 3600)]), {"uncut"}),
            ("descriptors", FakeTrial([1], [FakeSender(1, 1)], before=(8000, 9), after=(8000, 10)), set()),
            ("memory", FakeTrial([1], [FakeSender(1, 1)], before=(8000, 9), after=(10100, 9)), set()),
            ("duplicated", FakeTrial([1, 1], [FakeSender(1, 1)]), set()),
        ]
        for name, trial, promises in cases:
            with self.subTest(name):
                self.assertEqual(len(Figures(trial).failures(promises)), 1)

    def test_a_restarted_sender_is_timed_from_its_connect_to_its_first_line(self):
        second = FakeSender(1000001, 2, stderr=[(101.5, "aclpeer: connected to 10.77.0.1:7000")])
        for first_delivery_at, promise_kept in ((107.0, True), (110.0, False)):
            with self.subTest(first_delivery_at=first_delivery_at):
                trial = FakeTrial([1, 2], [FakeSender(1, 2), second])
                trial.records += [(first_delivery_at, "delivery", 1000001),
                                  (first_delivery_at + 0.1, "delivery", 1000002)]
                trial.restarted = second
                figures = Figures(trial)
                self.assertAlmostEqual(figures.served, first_delivery_at - 101.5)
                self.assertEqual(figures.failures({"served8"}) == [], promise_kept)

    def test_the_slowest_of_the_timed_senders_keeps_or_breaks_the_promise(self):
        # the rounds, the same sender alone, whether the promise is kept
        cases = (([0.9, 4.8, 1.2], None, True), ([0.9, 5.3, 1.2], None, False), ([], None, False),
                 ([0.9, 5.3, 1.2], 1.0, False), ([2.1, 5.3, 2.4], 2.0, True), ([2.1, 6.3, 2.4], 2.0, False))
        for rounds, alone, promise_kept in cases:
            with self.subTest(rounds=rounds, alone=alone):
                trial = FakeTrial([1, 2], [FakeSender(1, 2)])
                trial.served_rounds = rounds
                trial.served_alone = alone
                self.assertEqual(Figures(trial).failures({"served5"}) == [], promise_kept)

    def test_the_sender_back_after_a_heal_is_timed_from_the_heal(self):
        trial = FakeTrial([1, 2, 3], [FakeSender(1, 3)])
        trial.marks["heal"] = (101.2, 2)
        figures = Figures(trial)
        self.assertAlmostEqual(figures.recover, 0.8)
        self.assertEqual(figures.failures({"back3"}), [])


if __name__ == "__main__":
    unittest.main()
