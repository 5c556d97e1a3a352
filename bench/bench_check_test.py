"""The benchmark's own check: a part that stops measuring fails the run and is named.

Each case takes the results of a complete run and takes one thing away, as a part that
stopped measuring would leave them.
"""

import copy
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import bench  # noqa: E402

ALL_PARTS = list(bench.PARTS)


def complete_long_round(reshows=(9.0, 11.0)):
    return {"pss_main": 145000, "uss_main": 72000, "procs_main": 3, "idle_cpu": 0.1,
            "first_press_ms": 90.0, "new_procs": [], "pss_quick": 148000, "uss_quick": 74000,
            "procs_quick": 3, "reshow_ms": list(reshows)}


def complete_results():
    return {
        "startup": {"shell": {"ticket": [760.0, 770.0], "boot": [880.0, 890.0]},
                    "floor": {"ticket": [710.0, 720.0], "boot": [840.0, 850.0]}},
        "long": {"shell": [complete_long_round()], "floor": [complete_long_round(())]},
        "launcher": {"direct": 180.0, "relay": 240.0, "launcher": 300.0},
    }


def check(results, parts=ALL_PARTS, failures=()):
    shown = bench.table(results, "test machine")
    return shown, bench.problems(parts, list(failures), shown)


class BenchCheck(unittest.TestCase):
    def test_a_complete_run_has_no_problem_and_every_row(self):
        shown, found = check(complete_results())
        self.assertEqual(found, [])
        text = "\n".join(shown.lines)
        for row in ("start-up: spawn to first ticket (2 runs)", "memory: PSS of the tree",
                    "quick window: re-show press to hook (2)", "idle: CPU of the tree",
                    "child started directly: 180 ms"):
            self.assertIn(row, text)
        self.assertNotIn("nan", text)

    def test_a_part_that_stopped_measuring_is_named(self):
        def drop_relay(r):
            del r["launcher"]["relay"]

        def no_launcher_output(r):
            r["launcher"] = {}

        def no_launcher(r):
            del r["launcher"]

        def no_reshow(r):
            r["long"]["shell"][0]["reshow_ms"] = []

        def no_long_round(r):
            r["long"] = {"shell": [], "floor": []}

        def no_floor_boot(r):
            r["startup"]["floor"]["boot"] = []

        def no_startup(r):
            for kind in ("shell", "floor"):
                r["startup"][kind] = {"ticket": [], "boot": []}

        cases = [
            (drop_relay, 'launcher under Wine: no figure for "child started directly: 180 ms"'),
            (no_launcher_output, 'launcher under Wine: no figure for "child started directly: -"'),
            (no_launcher, "launcher under Wine: not measured"),
            (no_reshow, 'memory, idle and second window: no figure for '
                        '"quick window: re-show press to hook (0)"'),
            (no_long_round, "memory, idle and second window: not measured"),
            (no_floor_boot, 'start-up: no figure for "start-up: spawn to core page bootstrap"'),
            (no_startup, "start-up: not measured"),
        ]
        for take_away, problem in cases:
            with self.subTest(take_away.__name__):
                results = complete_results()
                take_away(results)
                shown, found = check(results)
                self.assertEqual(found, [problem])
                self.assertNotIn("nan", "\n".join(shown.lines))

    def test_a_failed_part_is_named_once_with_its_reason(self):
        results = complete_results()
        results["launcher"] = {"direct": 180.0}
        _, found = check(results, failures=[("launcher", "bench_launcher failed: relay failed")])
        self.assertEqual(found, ["launcher under Wine: not measured: bench_launcher failed: "
                                 "relay failed"])

    def test_only_the_parts_asked_for_are_required(self):
        results = complete_results()
        del results["launcher"]
        results["long"] = {"shell": [], "floor": []}
        _, found = check(results, parts=["startup"])
        self.assertEqual(found, [])
        _, found = check(results, parts=["startup", "launcher"])
        self.assertEqual(found, ["launcher under Wine: not measured"])


if __name__ == "__main__":
    unittest.main()
