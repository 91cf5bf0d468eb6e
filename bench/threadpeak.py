#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command and reports how many threads it had at its peak, how many
# of them were running or ready to run at once (state R in
# /proc/PID/task/TID/stat), its wall-clock time and its processor time.
#
#   python3 bench/threadpeak.py [--interval MS] [--photos N] -- COMMAND ...
#
# The threads are sampled every MS milliseconds (default 1), so a thread
# that lives shorter than that can be missed; the peaks are lower bounds.
# With --photos N the times are also given per photo. The last line
# (`threads:`) is for scripts. Processor time is the command's own and its
# children's (user + system), from the kernel's accounting at exit.
import os
import sys
import time


def sample(pid):
    """(threads, running) of pid now, or None once it is gone."""
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return None
    running = 0
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The state follows the command name, which is in parentheses and
        # may itself hold spaces or parentheses.
        if stat[stat.rindex(b")") + 2:stat.rindex(b")") + 3] == b"R":
            running += 1
    return len(tids), running


def main(argv):
    interval, photos = 1.0, 0
    while argv and argv[0] != "--":
        if argv[0] == "--interval" and len(argv) > 1:
            interval = float(argv[1])
            argv = argv[2:]
        elif argv[0] == "--photos" and len(argv) > 1:
            photos = int(argv[1])
            argv = argv[2:]
        else:
            break
    if argv and argv[0] == "--":
        argv = argv[1:]
    if not argv:
        print("usage: threadpeak.py [--interval MS] [--photos N] -- COMMAND ...", file=sys.stderr)
        return 2
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    peak_threads = peak_running = samples = 0
    status = None
    while True:
        # The sampler itself is not in pid's tasks, so it never counts.
        now = sample(pid)
        if now is not None:
            samples += 1
            peak_threads = max(peak_threads, now[0])
            peak_running = max(peak_running, now[1])
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done == pid:
            break
        time.sleep(interval / 1000)
    wall = (time.monotonic() - start) * 1000
    cpu = (usage.ru_utime + usage.ru_stime) * 1000
    code = os.waitstatus_to_exitcode(status)
    per = f" ({wall / photos:.1f} ms and {cpu / photos:.1f} ms of processor time per photo)" if photos else ""
    print(f"exit {code}; peak {peak_threads} threads, at most {peak_running} running at once "
          f"({samples} samples); {wall:.0f} ms, processor time {cpu:.0f} ms{per}")
    print(f"threads: peak={peak_threads} running={peak_running} wall_ms={wall:.1f} cpu_ms={cpu:.1f} "
          f"photos={photos} exit={code}")
    return 0 if code == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
