#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Replays a bench_batch run's photos on two free cores, from its log.

    python3 bench/batchreplay.py FOLDER LOG [LOG ...]

Takes each photo's processor time per job (the "cpu" column of the
per-photo table, the window's handlers on one core) and runs the photos,
on paper, through two workers that take them as the batch engine would:
in list order at most 2 x jobs ahead of the save (the engine before the
cost order, and still with a Ragged border), and the costliest in reach
first as app/batchorder.h takes them, the costs guessed from FOLDER's files
as EstimatedPhotoCost guesses them (file size, x5 for a progressive JPEG
as the table says). Saves cost nothing here and the cores are free, so the
figures are what the order alone makes of the run whatever the machine's
load when the log was taken: ms per photo and their ratio to the floor's
processor time per photo (the "f.cpu" column). "half" is the bound no
order beats: half the sum of the photos' times.
"""
import heapq
import os
import re
import sys

PROGRESSIVE_FACTOR = 5


def replay(times, costs, by_cost, jobs=2):
    n = len(times)
    taken, done = [False] * n, [False] * n
    running, next_save, now, idle = [], 0, 0.0, jobs
    while True:
        while idle:
            left = n - sum(taken)
            if by_cost:
                end = n if left <= 6 * jobs else min(n, next_save + 3 * jobs)
                free = [i for i in range(next_save, end) if not taken[i]]
                free.sort(key=lambda i: (-costs[i], i))
            else:
                end = min(n, next_save + 2 * jobs)
                free = [i for i in range(next_save, end) if not taken[i]]
            if not free:
                break
            i = free[0]
            taken[i] = True
            idle -= 1
            heapq.heappush(running, (now + times[i], i))
        if not running:
            return now
        now, i = heapq.heappop(running)
        done[i] = True
        idle += 1
        while next_save < n and done[next_save]:
            next_save += 1


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    folder = sys.argv[1]
    for log in sys.argv[2:]:
        rows = [line.split() for line in open(log).read().splitlines() if re.match(r"^\S+\.jpe?g\s+\d+x", line, re.I)]
        if not rows:
            print(f"{log}: no per-photo table")
            continue
        names = [r[0] for r in rows]
        times = [float(r[-3]) for r in rows]
        floor = sum(float(r[-2]) for r in rows) / len(rows)
        costs = [os.path.getsize(os.path.join(folder, name)) * (PROGRESSIVE_FACTOR if r[3] == "yes" else 1)
                 for name, r in zip(names, rows)]
        n = len(rows)
        listed, by_cost, half = replay(times, costs, False) / n, replay(times, costs, True) / n, sum(times) / 2 / n
        print(f"{os.path.basename(log)}: floor cpu {floor:.1f} ms; list order {listed:.1f} ({listed / floor:.3f}), "
              f"by cost {by_cost:.1f} ({by_cost / floor:.3f}), half {half:.1f} ({half / floor:.3f})")


if __name__ == "__main__":
    main()
