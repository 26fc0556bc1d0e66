#!/usr/bin/env python3
"""The pause in a real pseudo-terminal. A minimal job-control shell leads the
terminal's session and runs the program as its foreground job, as an
interactive shell does; the test types at the terminal and steers the shell.

usage: pause.py [--list | --only NAME] [--tally RUNS] PROGRAM [LAUNCHER ...]
"""
import argparse
import ctypes
import dataclasses
import fcntl
import os
import resource
import select
import signal
import sys
import tempfile
import termios
import time
from typing import Optional, Sequence

PROMPT = b"ARRAY: 1;2;3;4;5;6;7;8;9;10; \r\nNumber to find: "
HEADER = PROMPT.replace(b"\r\n", b"\n")
PAUSE = b"Press any key to continue . . . "
ONE_KEY = termios.ICANON | termios.ECHO | termios.ISIG
S = signal.Signals
# Signal numbers by name; python names SIGSTKFLT only from 3.11 (Linux: 16).
SIGNAL = {"SIGSTKFLT": 16, **{sig.name: sig for sig in S}}
ENDED = ("ends", b"\r\n")
WRAPPED = ("ends", b"\r\nwrapped\r\n")  # the wrapper goes on after the program
FOUND, NOT_FOUND = b"number found.\n", b"number not found.\n"
# The wrapper a script, make or an IDE starts the program through: a shell
# without job control, in the program's process group.
WRAPPER = ["/bin/sh", "-c", '"$@"; status=$?; echo wrapped; exit $status', "sh"]
# A wrapper in a wrapper, the outer one quiet about the inner one killed.
NESTED = ["/bin/sh", "-c", 'exec 3>&2 2>/dev/null; "$@"; status=$?; echo wrapped; exit $status', "sh",
          "/bin/sh", "-c", 'exec 2>&3 3>&-; "$@"; :', "sh"]
TIMEOUT = ["timeout", "--foreground", "1.5", "/bin/sh", "-c", '"$@"; :', "sh"]
PROMPT_SIGN = b"$ "  # what a shell with "prompt" shows when it takes the terminal back
# The program swallows what follows a key within 0.1 s as the rest of it.
# From the start of one write to the end of the next, pieces of a key must
# reach it within that: 20 ms are left for the terminal to pass them on.
LATE = 0.08


@dataclasses.dataclass(frozen=True)
class Setup:
    """A row's settings, each with its default: a row names only those it
    changes, and a name not here stops the run."""
    # The terminal as an earlier program may have left it.
    min: int = 1  # its VMIN
    iflag: int = 0  # input flags set on it
    nonblock: bool = False  # O_NONBLOCK set on it
    # Where the program reads and writes, if not the session's terminal.
    stdin: Optional[bytes] = None  # a file holding this
    pipe: Optional[bytes] = None  # a pipe holding this, set non-blocking
    other_tty: bool = False  # a terminal not the session's
    leader: bool = False  # a terminal of its own, its session's leader
    stdout: Optional[str] = None  # "file", "pipe" or "tty" (another one)
    dev_tty: Sequence[int] = ()  # descriptors opened on /dev/tty instead, as xargs -o does
    # How the job is started.
    fg: bool = True  # in the foreground
    setsid: bool = False  # in a session of its own, without the terminal
    ignore: Sequence[int] = ()  # signals it starts with ignored
    wrapper: Sequence[str] = ()  # through this command (WRAPPER, TIMEOUT)
    depth: int = 1  # the wrapper's processes down to the program
    thief: bool = False  # with another reader in its group (see steal)
    # The shell.
    inner: bool = False  # an inner shell runs the job and can exit
    keep_mode: bool = False  # keeps the job's mode when it stops or dies, as dash and ash
    prompt: bool = False  # also takes the terminal from a job that exits, and shows a prompt
    adopt: bool = False  # with prompt: adopts the mode a job left however it ended, as zsh does
    line_editor: bool = False  # its own mode is the one-key mode of busybox ash's line editor
    job_mode: bool = False  # on fg sets the mode it found at its start
    # The run.
    native: bool = False  # natively only: an emulator cannot run it
    # A row whose run can go either way in a race that the program does not
    # decide (Retry) passes on the first run that goes its way, and fails if
    # none of so many does: a program that never wins. The row's comment
    # gives the odds of losing them all, from --tally on a loaded machine.
    tries: int = 1

    @classmethod
    def of(cls, name, settings):
        settings = settings or {}
        unknown = set(settings) - {field.name for field in dataclasses.fields(cls)}
        if unknown:
            raise SystemExit(f"pause.py: row {name}: no setting {', '.join(sorted(unknown))}")
        return cls(**settings)


# name, report, steps[, setup]: the report the program gives, the steps
# Session.do takes, the settings of Setup the row changes.
CASES = [
    # Any key ends the pause; what was typed before it is not a key. A
    # program that kept the queue as the pause begins would take the rest of
    # a line typed ahead as its key and end 0.1 s later: the pause still
    # holds 0.3 s on.
    ("key", FOUND, [b"7\n", "pauses", b"x", ENDED]),
    ("rest-of-line", FOUND, [b"7 and more\n", "pauses", b"x", ENDED]),
    ("type-ahead", FOUND, [b"7\nahead\n", "pauses", 0.3, "holds", b"x", ENDED]),
    # Keys that mean something else to a terminal are keys here.
    ("ctrl-c", FOUND, [b"4\n", "pauses", b"\x03", ENDED]),
    ("ctrl-z", FOUND, [b"4\n", "pauses", b"\x1a", ENDED]),
    ("ctrl-backslash", FOUND, [b"4\n", "pauses", b"\x1c", ENDED]),
    ("ctrl-s", FOUND, [b"4\n", "pauses", b"\x13", ENDED]),
    # A key or a paste in pieces is swallowed whole: nothing is left queued.
    # A piece typed so late that the window for the rest of a key may have
    # closed proves nothing, and the run is tried again (see do). Beside a
    # busy loop on one core (--tally 100), 0, 2, 0, 0 and 3 runs of these
    # rows were typed late: even at 1 in 10, 5 runs all late come 1 time in
    # 100,000.
    ("escape-sequence-split", FOUND, [b"4\n", "pauses", b"\x1b", 0.05, b"[A", ENDED], {"tries": 5}),
    ("utf8-split", FOUND, [b"4\n", "pauses", b"\xc3", 0.05, b"\xa9", ENDED], {"tries": 5}),
    ("paste-two-lines", FOUND, [b"4\n", "pauses", b"rm x\r", 0.02, b"ls\r", ENDED], {"tries": 5}),
    ("paste-mid-line", FOUND, [b"4\n", "pauses", b"rm x\r", 0.02, b"ls", ENDED], {"tries": 5}),
    ("paste-five-chunks", FOUND, [b"4\n", "pauses", b"x", *[part for chunk in
     (b"rm x\r", b"ls\r", b"cd /\r", b"pwd\r", b"id") for part in (0.02, chunk)], ENDED],
     {"tries": 5}),
    # A slow line (a serial console, ssh over a poor link) brings a paste a
    # byte at a time: a program that stopped swallowing at the first piece
    # of one byte would leave "d\r" to the shell. Typed late in 1 run of 100
    # beside a busy loop on one core: 5 runs all late, as above, come less
    # than 1 time in 100,000.
    ("paste-byte-by-byte", FOUND, [b"4\n", "pauses", b"p", *[part for byte in
     (b"w", b"d", b"\r") for part in (0.03, byte)], ENDED], {"tries": 5}),
    # A key held down repeats only after a delay longer than the window for
    # the rest of a key: the pause ends at the first key, and the repeats
    # reach the shell, which shows them; a program whose window outlasted
    # the delay would swallow them. A pause that had not ended by the first
    # repeat proves nothing, and the run is tried again: all 40 runs beside
    # a busy loop on one core had ended; even at 1 in 10, 5 runs all late
    # come 1 time in 100,000. A paste that never pauses (a slow line brings
    # a byte every 30 ms) is cut off after 2 s, and what follows reaches the
    # shell.
    ("key-held-down", FOUND, [b"7\n", "pauses", ("hold_key", 16), ("ends", b"", b"x" * 16)],
     {"tries": 5}),
    ("paste-cut-off", FOUND, [b"7\n", "pauses", "stream", ("ends", b"")]),
    # A key that another reader takes is not a key: the wait goes on. The
    # reader races the program for the key, and the case is run until the
    # reader has won once: it lost 20 runs of 100 beside a busy loop on one
    # core, and even at 3 in 10, 10 runs all lost come 6 times in 1,000,000.
    ("key-taken-by-another-reader", FOUND,
     [b"7\n", "pauses", "steal", S.SIGTERM, ENDED], {"thief": True, "tries": 10}),
    # Every signal whose default would end the program ends the wait as a
    # key does, real-time signals included. qemu-user keeps some of the
    # host's real-time signals for itself and numbers the program's apart:
    # those are sent natively only.
    *[(name, NOT_FOUND, [b"11\n", "pauses", SIGNAL[name], ENDED])
      for name in ("SIGTERM", "SIGHUP", "SIGINT", "SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM",
                   "SIGVTALRM", "SIGPROF", "SIGXCPU", "SIGIO", "SIGPWR", "SIGSTKFLT", "SIGPIPE",
                   "SIGXFSZ")],
    *[(f"SIGRTMIN+{sig - S.SIGRTMIN}", NOT_FOUND, [b"11\n", "pauses", sig, ENDED],
       {"native": True}) for sig in (S.SIGRTMIN, S.SIGRTMIN + 1, S.SIGRTMAX - 1, S.SIGRTMAX)],
    # A signal that reports a fault is left alone: it ends the program.
    ("SIGABRT", FOUND, [b"7\n", "pauses", S.SIGABRT, ("killed", S.SIGABRT)]),
    # Those the caller ignored stay ignored: SIGHUP too, which still tells of
    # the parent's death (below); SIGPIPE and SIGXFSZ too, which the program
    # ignores for its own writes whatever the caller did.
    *[(f"{name}-ignored", FOUND, [b"7\n", "pauses", SIGNAL[name], "holds", b"x", ENDED],
       {"ignore": [SIGNAL[name]]})
      for name in ("SIGPIPE", "SIGXFSZ", "SIGXCPU", "SIGVTALRM", "SIGPROF", "SIGHUP")],
    # SIGCONT and SIGTTOU only tell the pause something, and are caught even
    # where the caller ignored them. Continued after a stop, the pause takes
    # the terminal up again: a program that left SIGCONT ignored would never
    # learn of it, and end. Its line end held up by stopped output while the
    # shell takes the terminal and sets its mode at once (as busybox ash
    # does), the pause then changes the mode from the background: the change
    # is refused and the shell's mode stays, where a program that left
    # SIGTTOU ignored would put back its own. A pause that came to its line
    # end only after the shell took the terminal proves nothing, and the run
    # is tried again: none of 40 runs beside a busy loop on one core came
    # late; even at 1 in 10, 5 runs all late come 1 time in 100,000.
    ("SIGCONT-ignored-tstp-fg", FOUND,
     [b"7\n", "pauses", S.SIGTSTP, "given_back", "fg", "pauses_again", b"x", ENDED],
     {"ignore": [S.SIGCONT]}),
    ("SIGTTOU-ignored-output-held-shell-takes-terminal", FOUND,
     [b"7\n", "pauses", "hold_output", b"x", 0.3, "take", "release_output", ("ends", b"")],
     {"ignore": [S.SIGTTOU], "tries": 5}),
    # Job control: the line is ended and the terminal given back before a
    # stop, both taken up again in the foreground. In the background the job
    # stops for input, as a reader does, and nothing is set or written there.
    ("tstp-fg", FOUND, [b"7\n", "pauses", S.SIGTSTP, "given_back", "fg", "pauses", b"x", ENDED]),
    ("tstp-fg-tstp-fg", FOUND, [b"7\n", "pauses", S.SIGTSTP, "given_back", "fg", "pauses_again",
                                S.SIGTSTP, "given_back", "fg", "pauses_again", b"x", ENDED]),
    ("ttin-fg", FOUND, [b"7\n", "pauses", S.SIGTTIN, "given_back", "fg", "pauses", b"x", ENDED]),
    ("stop-fg", FOUND, [b"7\n", "pauses", S.SIGSTOP, "stopped", "fg", "pauses", b"x", ENDED]),
    ("stop-fg-shell-keeps-mode", FOUND,
     [b"7\n", "pauses", S.SIGSTOP, "stopped", "fg", "pauses", b"x", ENDED], {"keep_mode": True}),
    ("tstp-bg-fg", FOUND, [b"7\n", "pauses", S.SIGTSTP, "given_back", "bg", "stopped", "fg",
                           "pauses", b"x", ENDED]),
    ("stop-bg-int", FOUND, [b"7\n", "pauses", S.SIGSTOP, "stopped", "bg", "stopped", S.SIGINT,
                            "bg", ("ends", b"")]),
    ("stop-kill", FOUND, [b"7\n", "pauses", S.SIGSTOP, "stopped", S.SIGTERM, "bg", ("ends", b"")]),
    ("stop-kill-shell-keeps-mode", FOUND,
     [b"7\n", "pauses", S.SIGSTOP, "stopped", S.SIGTERM, "bg", ("ends", b"")], {"keep_mode": True}),
    # A shell whose own mode is a line editor's one-key mode keeps it when
    # the program, continued in the background, gives its mode back.
    ("stop-cont-shell-in-one-key-mode", FOUND,
     [b"7\n", "pauses", S.SIGSTOP, "stopped", S.SIGCONT, ("stopped", S.SIGTTIN), S.SIGTERM, "bg",
      ("ends", b"")], {"line_editor": True}),
    ("stop-bg-shell-exits", FOUND,
     [b"7\n", "pauses", S.SIGSTOP, "stopped", "bg", "stopped", "exit", ("ends", b"")],
     {"inner": True}),
    # The read of the number was in the foreground, the pause begins in the
    # background: the mode to give back is the one found in the foreground,
    # which a shell such as zsh or fish sets for its job on fg.
    ("pause-begins-in-background", FOUND, [0.2, "take", b"7\n", "wait", "fg", "pauses", b"x", ENDED],
     {"job_mode": True}),
    # Started in the background with SIGTTIN ignored, the read of the number
    # fails, and so does the pause, touching nothing.
    ("background-ttin-ignored", NOT_FOUND, [("ends", b"number not found.\r\n")],
     {"fg": False, "ignore": [S.SIGTTIN]}),
    # Run through a wrapper shell, as scripts, make and IDEs start programs.
    ("wrapped-key", FOUND, [b"7\n", "pauses", b"x", WRAPPED], {"wrapper": WRAPPER}),
    ("wrapped-stop-bg-fg", FOUND,
     [b"7\n", "pauses", ("group", S.SIGSTOP), "stopped", "bg", ("stopped", S.SIGTTIN), "fg",
      "pauses", b"x", WRAPPED], {"wrapper": WRAPPER}),
    ("wrapped-tstp-bg-shell-exits", FOUND,
     [b"7\n", "pauses", ("group", S.SIGTSTP), ("stopped", None, None), "bg", ("stopped", S.SIGTTIN), "exit",
      ("ends", b"")], {"wrapper": WRAPPER, "inner": True}),
    # The wrapper stops first and a shell that sets no mode of its own takes
    # the terminal; then the program stops, giving its mode back from the
    # background. Taken up again, or killed (kill %1, then fg).
    ("wrapper-stops-first-shell-keeps-mode", FOUND,
     [b"7\n", "pauses", ("first", S.SIGTSTP), "wait", S.SIGTSTP, "given_back_in_background", "fg",
      "pauses_again", b"x", WRAPPED], {"wrapper": WRAPPER, "keep_mode": True}),
    ("wrapper-stops-first-kill-fg-shell-keeps-mode", FOUND,
     [b"7\n", "pauses", ("first", S.SIGTSTP), "wait", S.SIGTSTP, "given_back_in_background",
      ("group", S.SIGTERM), "fg", ("job_ends", -S.SIGTERM), ("ends", b"")],
     {"wrapper": WRAPPER, "keep_mode": True}),
    # What is typed at the shell's prompt meanwhile is the shell's: a program
    # that discarded the queue as it gives its mode back from the background
    # would lose it. The program gives its mode back once it sees that the
    # terminal is the shell's: at once here, woken by input it may not read.
    ("wrapper-stops-first-typed-at-prompt-shell-keeps-mode", FOUND,
     [b"7\n", "pauses", ("first", S.SIGTSTP), "wait", b"ls", "given_back_in_background",
      ("group", S.SIGTERM), "fg", ("job_ends", -S.SIGTERM), ("ends", b"", b"ls")],
     {"wrapper": WRAPPER, "keep_mode": True}),
    # The program's parent killed, or timed out, while it waits: the pause
    # ends at once, its mode given back whether the shell took the terminal
    # first or not. A shell keeps the mode of a job that exited (bash, after
    # timeout or an outer wrapper): the program races that exit, told at
    # once of its parent's death. Beside a busy loop on one core (--tally
    # 40) it won 38 and 40 runs of the two racing rows; even at the worst
    # rate seen before it answered that death first (9 won in 20), 16 runs
    # all lost come 7 times in 100,000. Under an emulator it reacts too
    # slowly (2 wins in 8 under qemu-aarch64), and its line end, written
    # while the terminal was its own, can reach the screen after the shell's
    # prompt: these rows run natively only.
    ("wrapper-killed", FOUND, [b"7\n", "pauses", "kill_parent", ("job_ends", -S.SIGKILL), ("ends", b"")],
     {"wrapper": WRAPPER, "prompt": True, "native": True}),
    ("wrapper-killed-shell-keeps-mode", FOUND,
     [b"7\n", "pauses", "kill_parent", ("job_ends", -S.SIGKILL), ("ends", b"")],
     {"wrapper": WRAPPER, "prompt": True, "keep_mode": True, "native": True}),
    ("nested-wrapper-killed", FOUND,
     [b"7\n", "pauses", "kill_parent", ("job_ends", 128 + S.SIGKILL, b"wrapped\r\n"), ("ends", b"")],
     {"wrapper": NESTED, "depth": 2, "prompt": True, "tries": 16, "native": True}),
    ("timeout-foreground", FOUND, [b"7\n", "pauses", ("job_ends", 124), ("ends", b"")],
     {"wrapper": TIMEOUT, "depth": 2, "prompt": True, "tries": 16, "native": True}),
    # A shell that adopts the mode its job left however it ended (zsh, busybox
    # ash) reads it as soon as the job ends; the program, told of its
    # parent's death as soon, gives its mode back before anything else. On a
    # 2-core machine, --tally 40 of each row, it lost 0, 0, 0, 0 and 3 runs
    # idle, 2, 5, 2, 3 and 0 beside other work (load average 1.6 to 4), and
    # 0, 0, 1, 0 and 0 beside a busy loop on one core. Even at 1 loss in 2,
    # 14 runs all lost come 6 times in 100,000. A program that is not told
    # of its parent's death, or not where SIGHUP is ignored, loses every
    # run; one that ends the line before it gives the mode back still won
    # 18 to 37 runs of 40 beside the busy loop.
    *[(f"{name}-shell-adopts-mode", FOUND, [b"7\n", "pauses", *acts, ("job_ends", *end), ("ends", b"")],
       {"wrapper": WRAPPER, "prompt": True, "adopt": True, "native": True, "tries": 14, **setup})
      for name, acts, end, setup in (
          ("wrapper-killed", ["shell_waits", "kill_parent"], [-S.SIGKILL], {}),
          ("wrapper-terminated", ["shell_waits", ("kill_parent", S.SIGTERM)], [-S.SIGTERM], {}),
          ("nested-wrapper-killed", ["shell_waits", "kill_parent"], [128 + S.SIGKILL, b"wrapped\r\n"],
           {"wrapper": NESTED, "depth": 2}),
          ("timeout-foreground", [], [124], {"wrapper": TIMEOUT, "depth": 2}),
          ("sighup-ignored-wrapper-killed", ["shell_waits", "kill_parent"], [-S.SIGKILL],
           {"ignore": [S.SIGHUP]}))],
    # A stop that cannot happen (the program leads a session of its own, as
    # under script or ssh -t) does not show the text again.
    ("session-leader-tstp", FOUND, [b"7\n", "pauses", S.SIGTSTP, ENDED], {"leader": True}),
    # Whatever state an earlier program left the terminal in.
    ("stty-min-5", FOUND, [b"7\n", "pauses", b"x", ENDED], {"min": 5}),
    ("stty-igncr", FOUND, [b"7\n", "pauses", b"\r", ENDED], {"iflag": termios.IGNCR}),
    ("o-nonblock", FOUND, ["waits", b"7\n", "pauses", b"x", ENDED], {"nonblock": True}),
    ("hang-up-nohup", FOUND, [b"7\n", "pauses", "hang_up", ("ends", None)],
     {"ignore": [S.SIGHUP]}),
    # A hang-up while the rest of a key is swallowed ends the swallow: the
    # program ends long before the 2 s cut-off, which a program that
    # waited it out would reach 1.9 s or more after the hang-up. The 1 s
    # allowed is many times what a busy machine takes to run it. A hang-up
    # later than LATE after the key proves nothing, and the run is tried
    # again: 0 runs of 80 were (40 beside other work, 40 beside a busy loop).
    ("hang-up-after-key", FOUND, [b"7\n", "pauses", b"x", 0.02, ("hang_up", 1.0), ("ends", None)],
     {"ignore": [S.SIGHUP], "tries": 5}),
    # The session's terminal however opened is the same keyboard and screen.
    # Nothing on screen to keep readable, or a keyboard that is not this
    # session's: no pause, and the terminal is left alone.
    ("stdin-dev-tty", FOUND, [b"7\n", "pauses", b"x", ENDED], {"dev_tty": [0]}),
    ("stdout-dev-tty", FOUND, [b"7\n", "pauses", b"x", ENDED], {"dev_tty": [1]}),
    ("stdout-file", FOUND, [b"7\n", ("ends", b"7\r\n")], {"stdout": "file"}),
    ("stdout-pipe", FOUND, [b"7\n", ("ends", b"7\r\n")], {"stdout": "pipe"}),
    ("stdout-another-terminal", FOUND, [b"7\n", ("ends", b"7\r\n")], {"stdout": "tty"}),
    ("stdin-file", FOUND, [("ends", b"number found.\r\n")], {"stdin": b"5\n"}),
    ("stdin-non-blocking-pipe", FOUND, [("ends", b"number found.\r\n")], {"pipe": b"5\n"}),
    ("stdin-another-terminal", FOUND, [b"7\n", ("ends", b"number found.\r\n")],
     {"other_tty": True}),
    ("session-of-its-own", FOUND, [b"7\n", ("ends", b"7\r\nnumber found.\r\n")], {"setsid": True}),
]


def shell(tty, ctl, evt, fds, setup, thief):
    """Leads the terminal's session and runs the program as a job, taking
    the terminal back when it stops or is killed and setting a mode of its
    own, as bash does. Answers commands on ctl. With "inner", an inner shell
    runs the job and can exit, leaving the outer one to take the terminal
    back."""
    os.setsid()
    fcntl.ioctl(tty, termios.TIOCSCTTY, 0)
    for sig in (S.SIGTTOU, S.SIGHUP):
        signal.signal(sig, signal.SIG_IGN)
    if setup.inner and os.fork():
        os.wait()
        os.tcsetpgrp(tty, os.getpgrp())
        os.read(ctl, 1)  # keeps the session until the test is done
        return
    if setup.inner:
        os.setpgid(0, 0)
        os.tcsetpgrp(tty, os.getpid())
    mode = termios.tcgetattr(tty)
    pid = os.fork()
    if pid == 0:
        job(tty, fds, setup, thief)
    for command in os.fdopen(ctl):
        command = command.strip()
        os.write(evt, obey(command, pid, tty, mode, setup).encode() + b"\n")
        if command == "exit":
            return


def obey(command, pid, tty, mode, setup):
    """Does one command and answers it: "wait" (or "poll", which does not
    wait) with what became of the job, taking the terminal back if it
    stopped or was killed, setting its own mode unless keep_mode (with
    prompt: also if it exited, keeping the mode as bash does, and showing a
    prompt; with adopt: adopting the mode however the job ended); "take",
    "fg" and "bg" move the terminal and the job, and they and any other
    command ("pid", "exit") answer with the job's process id."""
    if command in ("wait", "poll"):
        done, status = os.waitpid(pid, os.WUNTRACED | (os.WNOHANG if command == "poll" else 0))
        if done == 0:
            return "running"
        # The mode the job left, read at once as a shell that adopts it does:
        # whether it is the first one is told with a stop, and with "prompt".
        left = termios.tcgetattr(tty) if os.WIFSTOPPED(status) or setup.prompt else None
        if os.WIFSTOPPED(status):
            reply = f"stopped {os.WSTOPSIG(status)} {int(left == mode)}"
        else:
            reply = f"exited {exit_code(status)}" + (f" {int(left == mode)}" if setup.prompt else "")
        if os.WIFSTOPPED(status) or os.WIFSIGNALED(status) or setup.prompt:
            take_back(tty, mode, setup, status, left)
        return reply
    if command == "take":  # the mode set at once, not after output the terminal holds up
        os.tcsetpgrp(tty, os.getpgrp())
        termios.tcsetattr(tty, termios.TCSANOW, shell_mode(mode, setup))
    if command == "fg":
        os.tcsetpgrp(tty, pid)
        if setup.job_mode:
            termios.tcsetattr(tty, termios.TCSADRAIN, mode)
    if command in ("fg", "bg"):
        os.killpg(pid, S.SIGCONT)
    return f"{pid}"


def take_back(tty, mode, setup, status, left):
    """The shell takes the terminal from a job that stopped or ended and
    shows its prompt; it then sets its own mode, keeps the one the job left,
    or (adopt) sets later the one the job left when it ended."""
    os.tcsetpgrp(tty, os.getpgrp())
    adopts = setup.adopt and not os.WIFSTOPPED(status)
    if not setup.keep_mode and not os.WIFEXITED(status) and not adopts:
        termios.tcsetattr(tty, termios.TCSADRAIN, shell_mode(mode, setup))
    if setup.prompt:
        os.write(tty, PROMPT_SIGN)
    if adopts:
        termios.tcsetattr(tty, termios.TCSADRAIN, left)


def job(tty, fds, setup, thief):
    """The job's first process: its own group in the foreground (or a
    session of its own), default signals, the program's descriptors; the
    other reader, if any, steered through the pipes thief gives."""
    if setup.setsid or setup.leader:
        os.setsid()
    else:
        os.setpgid(0, 0)
        if setup.fg:
            os.tcsetpgrp(tty, os.getpid())
    for sig in (S.SIGTTOU, S.SIGHUP, S.SIGPIPE, S.SIGXFSZ, S.SIGINT):
        signal.signal(sig, signal.SIG_DFL)
    for sig in setup.ignore:
        signal.signal(sig, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # a program killed by a fault leaves no core
    if thief and os.fork() == 0:
        steal(*thief)
    for target, fd in zip(fds, range(3)):
        os.dup2(target, fd)
    for fd in setup.dev_tty:
        os.dup2(os.open("/dev/tty", os.O_RDWR), fd)
    if setup.leader:
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    os.closerange(3, 256)
    command = [*setup.wrapper, *COMMAND]
    os.execvp(command[0], command)


def exit_code(status):
    """A wait status as an exit code, a signal as its negative (as python
    3.9's os.waitstatus_to_exitcode gives it)."""
    return -os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)


def shell_mode(mode, setup):
    """The mode the shell sets at its prompt: not the job's, so that a job
    that sets the terminal from the background is seen; or the one-key mode
    of a line editor, which the program's own once matched bit for bit."""
    if not setup.line_editor:
        return mode[:3] + [mode[3] ^ termios.ECHOCTL] + mode[4:]
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = mode
    cc = list(cc)
    cc[termios.VMIN], cc[termios.VTIME] = 1, 0
    return [iflag & ~(termios.IXON | termios.IGNCR), oflag, cflag, lflag & ~ONE_KEY, ispeed, ospeed, cc]


def steal(go, loot):
    """A second reader in the job's group, on a descriptor of its own: told
    to, it takes the next key typed and hands it on."""
    tty = os.open("/dev/tty", os.O_RDONLY | os.O_NONBLOCK)
    if os.read(go, 1):
        os.write(loot, b"ready")
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            try:
                os.write(loot, os.read(tty, 64))
                break
            except BlockingIOError:
                pass
    os._exit(0)


def process_state(pid):
    """A process's state letter and parent, from /proc."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            state, parent = stat.read().rpartition(")")[2].split()[:2]
            return state + parent
    except OSError:
        return ""


def child_of(parent):
    """The process whose parent is the given one (the wrapper's program)."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        for pid in filter(str.isdigit, os.listdir("/proc")):
            if process_state(pid)[1:] == str(parent):
                return int(pid)
        time.sleep(0.01)
    raise AssertionError("the wrapper started no program")


def contents(file):
    file.seek(0)
    return file.read()


class Retry(Exception):
    """The program won or lost a race that the row cannot decide, and the
    row wants the other outcome: it is run again."""


class Session:
    """One run of a row: the terminal, the shell and its job, and what the
    test expects to find."""

    def __init__(self, report, setup):
        self.report, self.setup = report, setup
        self.screen, self.done, self.paused, self.orphan = b"", False, False, False
        self.typed, self.apart, self.last, self.told = 0.0, False, None, None
        self.input = self.output = self.other = None
        self.master, self.tty = self.shell_pty = list(os.openpty())
        self.keyboard = self.master
        self.set_terminal()
        self.err = tempfile.TemporaryFile()
        stdin = self.standard_input()  # first: a leader's terminal is its output too
        fds = [stdin, self.standard_output(), self.err.fileno()]
        # Every descriptor the program is given keeps its status flags, and
        # every terminal its mode and an empty input queue.
        self.kept = {fd: (termios.tcgetattr(fd) if os.isatty(fd) else None,
                          fcntl.fcntl(fd, fcntl.F_GETFL)) for fd in fds[:2]}
        self.start_shell(fds)
        self.job = self.pid = int(self.ask("pid"))
        for _ in range(setup.depth if setup.wrapper else 0):
            self.pid = child_of(self.pid)
        if setup.stdout is None:
            self.read_until(PROMPT)

    def set_terminal(self):
        """The session's terminal as an earlier program left it; the mode
        that it is in is the one expected of it at the end."""
        mode = termios.tcgetattr(self.tty)
        mode[6][termios.VMIN] = self.setup.min
        mode[0] |= self.setup.iflag
        termios.tcsetattr(self.tty, termios.TCSANOW, mode)
        if self.setup.nonblock:
            fcntl.fcntl(self.tty, fcntl.F_SETFL, fcntl.fcntl(self.tty, fcntl.F_GETFL) | os.O_NONBLOCK)
        self.before = self.expected = termios.tcgetattr(self.tty)

    def standard_input(self):
        """The descriptor the program reads from."""
        if self.setup.stdin is not None:
            self.input = tempfile.TemporaryFile()
            self.input.write(self.setup.stdin)
            self.input.seek(0)
            return self.input.fileno()
        if self.setup.pipe is not None:
            reader, writer = os.pipe()
            os.write(writer, self.setup.pipe)
            os.close(writer)
            fcntl.fcntl(reader, fcntl.F_SETFL, os.O_NONBLOCK)
            return reader
        if self.setup.other_tty:
            self.keyboard, tty = self.other = os.openpty()
            return tty
        if self.setup.leader:  # a terminal of its own, as script and sshd give
            self.master, self.tty = self.other = os.openpty()
            self.keyboard = self.master
            self.before = self.expected = termios.tcgetattr(self.tty)
        return self.tty

    def standard_output(self):
        """The descriptor the program writes to."""
        if self.setup.stdout == "file":
            self.output = tempfile.TemporaryFile()
            return self.output.fileno()
        if self.setup.stdout == "pipe":
            self.output, writer = os.pipe()
            return writer
        if self.setup.stdout == "tty":
            self.output, tty = self.other = os.openpty()
            return tty
        assert self.setup.stdout is None, f"no stdout {self.setup.stdout!r}"
        return self.tty

    def start_shell(self, fds):
        """The shell in a process of its own, with only its terminal, the
        program's descriptors and its ends of the pipes: ctl carries the
        commands, evt the answers, go and loot the other reader's turns."""
        ctl, self.ctl = os.pipe()
        self.evt, evt = os.pipe()
        go, self.go = os.pipe()
        self.loot, loot = os.pipe()
        ours = {self.shell_pty[0], self.master, self.ctl, self.evt, self.go, self.loot, self.keyboard,
                *(self.other or ())}
        self.shell = os.fork()
        if self.shell == 0:
            try:
                for fd in ours - set(fds):
                    os.close(fd)
                shell(self.shell_pty[1], ctl, evt, fds, self.setup, self.setup.thief and (go, loot))
            finally:
                os._exit(0)
        for fd in (ctl, evt, go, loot):
            os.close(fd)

    def ask(self, command):
        """The shell's answer to a command (see obey), unless told already."""
        if self.told != command:
            os.write(self.ctl, command.encode() + b"\n")
        self.told = None
        if not select.select([self.evt], [], [], 20)[0]:
            raise AssertionError(f"no answer to {command}")
        reply = os.read(self.evt, 100).decode().strip()
        self.done = self.done or reply.startswith("exited")
        return reply

    def read_until(self, want, seconds=10):
        deadline = time.monotonic() + seconds
        while want not in self.screen:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                raise AssertionError(f"timed out waiting for {want!r}; saw {self.screen!r}")
            self.screen += os.read(self.master, 4096)
        seen, self.screen = self.screen.partition(want)[::2]
        return seen + want

    def rest(self, quiet=0.03):
        """What the screen shows once it has been quiet for a while."""
        while select.select([self.master], [], [], quiet)[0]:
            self.screen += os.read(self.master, 4096)
        return self.screen

    def running(self, one_key):
        time.sleep(0.05)  # long enough to see a program that ends at once
        state = self.ask("poll")
        assert state == "running", f"not waiting: {state}"
        mode = termios.tcgetattr(self.tty)
        assert (mode[3] & ONE_KEY == 0) == one_key, f"one-key mode is {not one_key}"
        assert one_key or mode == self.expected, "terminal changed while not ours"

    def pauses(self):
        screen = self.read_until(PAUSE)
        assert self.rest() == b"", f"shown after the pause: {self.screen!r}"
        report = self.report.replace(b"\n", b"\r\n")
        assert report in screen or self.paused, f"no report before the pause: {screen!r}"
        self.paused = True
        self.running(True)

    def waits(self):
        self.running(False)

    def holds(self):
        """Still pausing: what came (an ignored signal) did not end it."""
        self.running(True)

    def pauses_again(self):
        """Taken up again after fg: the text from the start of the line."""
        screen = self.read_until(PAUSE)
        assert screen == b"\r" + PAUSE, f"showed {screen!r} on taking the terminal up again"
        self.running(True)

    def hold_key(self, repeats, delay=0.5, every=0.03):
        """A key held down: a keyboard repeats it after a delay (0.25 s at
        the least; 0.5 s in X and most desktops), then every 30 ms. The
        pause must have given its mode back by the first repeat (else the
        run is tried again); the screen then shows its line end and every
        repeat."""
        start = time.monotonic()
        os.write(self.keyboard, b"x")
        while termios.tcgetattr(self.tty) != self.expected:
            if time.monotonic() > start + delay:
                raise Retry(f"the pause had not ended {delay} s after the key, at its first repeat")
            time.sleep(0.005)
        time.sleep(max(0.0, start + delay - time.monotonic()))
        for _ in range(repeats):
            os.write(self.keyboard, b"x")
            time.sleep(every)
        self.read_until(b"\r\n" + b"x" * repeats, 2)  # on a busy machine, the echo can lag

    def stream(self, seconds=4.0, every=0.03):
        """A steady stream: a byte every 30 ms. The pause ends within about
        2 s of the first (a paste is cut off there), and the bytes typed
        once it ended reach the next reader (one may be in flight as the
        mode goes back, which discards unread input)."""
        start, ended, after = time.monotonic(), None, 0
        while time.monotonic() < start + seconds:
            os.write(self.keyboard, b"x")
            after += ended is not None
            time.sleep(every)
            if ended is None and b"\r\n" in self.rest(0):
                ended = time.monotonic() - start
        assert ended is not None and ended < 2.6, f"the pause ended {ended} s after the first byte"
        left = self.queued(self.tty, termios.tcgetattr(self.tty))
        assert left == b"x" * len(left) and len(left) >= after - 1, \
            f"{len(left)} bytes reached the shell of {after} typed after the end"
        self.rest()
        self.screen = b""  # their echo

    def given_back_in_background(self):
        """The program, stopped after the shell took the terminal without a
        mode of its own, gave back the mode it found and wrote nothing."""
        deadline = time.monotonic() + 10
        while process_state(self.pid)[:1] not in "tT":
            assert time.monotonic() < deadline, "the program did not stop"
            time.sleep(0.01)
        assert termios.tcgetattr(self.tty) == self.before, "stopped with the terminal in one-key mode"
        assert self.rest() == b"", f"wrote {self.screen!r} from the background"

    def stopped(self, by=None, shown=b""):
        """The job stopped (by the given signal), the program in it too, and
        the shell took the terminal; the screen shows only what is given
        since (None: whatever a race between them left). Says whether the
        terminal was in its first mode at the stop."""
        state = self.ask("wait").split()
        assert state[0] == "stopped", f"not stopped: {state}"
        assert by is None or int(state[1]) == by, f"stopped by {S(int(state[1])).name}, not {by.name}"
        deadline = time.monotonic() + 10
        while self.pid != self.job and process_state(self.pid)[:1] not in "tT":
            assert time.monotonic() < deadline, "the program in the job did not stop"
            time.sleep(0.01)
        if not self.setup.keep_mode:
            self.expected = shell_mode(self.before, self.setup)
        seen = self.rest()
        assert shown is None or seen == shown, f"then showed {seen!r}, not {shown!r}"
        self.screen = b""
        return state[2] == "1"

    def given_back(self):
        """Stopped with the pause line ended and the terminal given back."""
        assert self.stopped(shown=b"\r\n"), "stopped with the terminal still in one-key mode"

    def steal(self):
        """The other reader takes the next key. If the program wins the race
        instead, the key was its to take, and the case is run again."""
        os.write(self.go, b"!")
        assert select.select([self.loot], [], [], 5)[0] and os.read(self.loot, 5) == b"ready"
        os.write(self.master, b"x")
        # The reader hands the key on, or gives up after 2 s: the program took it.
        if not select.select([self.loot], [], [], 4)[0]:
            self.ends(b"\r\n")
            raise Retry("the program took the key before the other reader")
        assert os.read(self.loot, 64) == b"x", "the other reader got something else"
        self.running(True)

    # The shell's commands, as a user types them at its prompt.
    def fg(self):
        """The job in the foreground again: the program sets the terminal
        once more, and when it ends puts back the mode it first found."""
        self.ask("fg")
        self.expected = self.before

    def bg(self):
        self.ask("bg")

    def take(self):
        """The shell takes the terminal from the job and sets its own mode."""
        self.ask("take")
        self.expected = shell_mode(self.before, self.setup)

    def hold_output(self):
        """The terminal's output stopped, as flow control does: a write to it
        waits."""
        termios.tcflow(self.tty, termios.TCOOFF)

    def release_output(self):
        """The output goes on: the program's held line end comes, or the run
        is tried again if the program had not reached it yet."""
        termios.tcflow(self.tty, termios.TCOON)
        try:
            self.read_until(b"\r\n", 2)
        except AssertionError:
            raise Retry("the program came to its line end after the shell took the terminal")

    def wait(self):
        """Until the job stops or ends, whatever it does."""
        self.ask("wait")

    def exit(self):
        self.ask("exit")
        self.orphan = True  # the program is now this process's child

    def shell_waits(self):
        """The shell waits for its job from now on, as a shell does while its
        job runs, and not only when asked: it sees the job end at once."""
        os.write(self.ctl, b"wait\n")
        self.told = "wait"
        time.sleep(0.05)  # into its waitpid

    def kill_parent(self, sig=S.SIGKILL):
        """The program's parent is killed, as an IDE's stop button kills the
        wrapper it started."""
        os.kill(int(process_state(self.pid)[1:]), sig)

    def killed(self, sig):
        """The program ends by this signal, as it would without the pause."""
        deadline = time.monotonic() + 5
        state = self.ask("poll")
        while state == "running" and time.monotonic() < deadline:
            time.sleep(0.02)
            state = self.ask("poll")
        assert state == f"exited {-sig}", f"not ended by {sig.name}: {state}"

    def job_ends(self, status, said=b""):
        """The job ends with this status while the program still waits; the
        shell takes the terminal back, setting its own mode if the job was
        killed. Before that the screen shows what the wrapper said and the
        program's line end if it ended first; ends checks that nothing comes
        after. The mode a prompt shell keeps from a job that exited (or
        adopts from one that ended) must be the first one: the program races
        the job's end there."""
        state = self.ask("wait").split()
        assert state[:2] == ["exited", str(status)], f"the job: {' '.join(state)}"
        self.orphan, self.done = True, False  # the program is still to be reaped
        if status < 0 and not self.setup.keep_mode and not self.setup.adopt:
            self.expected = shell_mode(self.before, self.setup)
        if self.setup.prompt:
            seen = self.read_until(PROMPT_SIGN)
            assert seen in (said + PROMPT_SIGN, b"\r\n" + said + PROMPT_SIGN,
                            said + b"\r\n" + PROMPT_SIGN), f"showed {seen!r} before the prompt"
            if (status >= 0 or self.setup.adopt) and state[2] != "1":
                raise Retry("the job ended with the terminal still in one-key mode")

    def hang_up(self, within=None):
        """The terminal hangs up, as a piece of what was typed (see do); the
        program then ends within so many seconds."""
        start = time.monotonic()
        os.close(self.master)
        self.master = self.keyboard = self.shell_pty[0] = None
        self.in_time(start, "the hang-up")
        while within is not None and process_state(self.pid)[:1] not in ("Z", ""):
            assert time.monotonic() < start + within, f"still running {within} s after the hang-up"
            time.sleep(0.01)

    def reap(self):
        """Waits for the orphaned program, once it has been handed to us."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                done, status = os.waitpid(self.pid, os.WNOHANG)
                if done:
                    self.done = True
                    return f"exited {exit_code(status)}"
            except ChildProcessError:
                pass  # its shell is still on its way out
            time.sleep(0.05)
        return "running"

    def ends(self, rest, left=b""):
        """The program ended with status 0, then showed rest (None: whatever),
        and left every descriptor as it found it; the terminal's queue holds
        left, typed for the shell."""
        state = self.reap() if self.orphan else self.ask("wait")
        assert state.split()[:2] == ["exited", "0"], f"not ended with status 0: {state}"
        assert contents(self.err) == b"", f"wrote to standard error: {contents(self.err)!r}"
        if self.master is None:
            return
        assert rest is None or self.rest() == rest, f"then showed {self.screen!r}, not {rest!r}"
        for fd, (mode, flags) in self.kept.items():
            assert fcntl.fcntl(fd, fcntl.F_GETFL) == flags, "file status flags changed"
            if mode is not None:
                self.terminal_kept(fd, *((self.expected, left) if fd == self.tty else (mode,)))
        if self.output is not None:
            out = self.written()
            assert out == HEADER + self.report, f"output {out!r}, not the dialogue"

    @staticmethod
    def terminal_kept(fd, mode, queue=b""):
        """The terminal is in this mode, its queue holding only what was
        typed for the shell."""
        assert termios.tcgetattr(fd) == mode, f"settings of terminal {fd} not as they were"
        left = Session.queued(fd, mode)
        assert left == queue, f"left for the next program: {left!r}, not {queue!r}"

    @staticmethod
    def queued(fd, mode):
        """What the terminal's queue holds for the next reader. Out of line
        mode, a partial line in the queue can be read too."""
        raw = termios.tcgetattr(fd)
        raw[3] &= ~termios.ICANON
        raw[6][termios.VMIN], raw[6][termios.VTIME] = 0, 0
        termios.tcsetattr(fd, termios.TCSANOW, raw)
        try:
            left = os.read(fd, 4096)
        except BlockingIOError:
            left = b""
        termios.tcsetattr(fd, termios.TCSANOW, mode)
        return left

    def written(self):
        if not isinstance(self.output, int):
            return contents(self.output)
        out = b""
        while select.select([self.output], [], [], 0.1)[0]:
            out += os.read(self.output, 4096)
        return out.replace(b"\r\n", b"\n") if os.isatty(self.output) else out

    def close(self):
        if not self.done:  # the whole job, which a stopped wrapper would hold up
            for pid in (self.pid, -self.job):
                try:
                    os.kill(pid, S.SIGKILL)
                except ProcessLookupError:
                    pass
            self.reap() if self.orphan else self.ask("wait")
        os.close(self.ctl)
        os.waitpid(self.shell, 0)
        files = {file.fileno() for file in (self.err, self.input, self.output) if hasattr(file, "fileno")}
        for fd in {self.master, self.tty, self.keyboard, self.evt, self.go, self.loot, self.output,
                   *self.shell_pty, *(self.other or ()), *self.kept} - files:
            if isinstance(fd, int):
                os.close(fd)
        while True:  # orphans handed to this process: the other reader, say
            try:
                if os.waitpid(-1, os.WNOHANG)[0] == 0:
                    break
            except ChildProcessError:
                break


    def group(self, sig):
        """The signal to the job, its process group."""
        os.killpg(self.job, sig)

    def first(self, sig):
        """The signal to the job's first process (the wrapper)."""
        os.kill(self.job, sig)

    def in_time(self, start, what):
        """What came at the terminal after a gap came within LATE of what came
        before it, or the run is tried again."""
        if self.apart and time.monotonic() - self.typed > LATE:
            raise Retry(f"{what} came {time.monotonic() - self.typed:.3f} s after the piece before it")
        self.typed, self.apart = start, False

    def do(self, step):
        """Takes one step of a row. A step is one of:
        bytes            typed at the keyboard;
        a float          a pause of so many seconds (0.5; an int is a signal);
                         after bytes, a gap in one key or paste, whose next
                         piece (or hang-up) must come within LATE of the
                         last or the run is retried;
        an int           a signal sent to the program;
        ("group", sig)   a signal sent to the job, its process group;
        ("first", sig)   a signal sent to the job's first process (the wrapper);
        "name"           a method of this class: a check of what the program
                         does (pauses, waits, stopped, given_back, killed), an
                         act of the test's (steal, kill_parent, hang_up,
                         hold_output) or a command to the shell (fg, bg, take,
                         wait, exit, shell_waits);
        ("name", arg...) a method with arguments: ("ends", rest[, left]), most
                         rows' last step, or ("stopped", by, shown)."""
        if isinstance(step, bytes):
            start = time.monotonic()
            os.write(self.keyboard, step)
            self.in_time(start, repr(step))
        elif isinstance(step, float):
            time.sleep(step)
            self.apart = isinstance(self.last, bytes)  # not a wait before anything was typed
        else:
            if isinstance(step, int):
                os.kill(self.pid, step)
            elif isinstance(step, tuple):
                getattr(self, step[0])(*step[1:])
            else:
                getattr(self, step)()
            self.apart = False
        self.last = step


def row(name, report, steps, settings=None):
    """A row of CASES, its settings made a Setup. A step that names no
    method stops the run, as an unknown setting does."""
    for step in steps:
        method = step[0] if isinstance(step, tuple) else step
        if isinstance(method, str) and not hasattr(Session, method):
            raise SystemExit(f"pause.py: row {name}: no step {method!r}")
    return name, report, steps, Setup.of(name, settings)


def run(report, steps, setup):
    """One run of a row: None if it went the row's way, else why not."""
    session = Session(report, setup)
    try:
        for step in steps:
            session.do(step)
    except Retry as why:
        return why
    finally:
        session.close()
    return None


parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
parser.add_argument("--only", metavar="NAME", help="run only the case of this name")
parser.add_argument("--tally", metavar="RUNS", type=int,
                    help="run each case so many times, however its races go, and count the outcomes")
parser.add_argument("--list", action="store_true",
                    help="list the cases: their names, with the setups an emulator cannot run")
parser.add_argument("program", nargs="?")
parser.add_argument("launcher", nargs=argparse.REMAINDER, help="an emulator to run it under")
options = parser.parse_args()
ROWS = [row(*case) for case in CASES]
names = [row[0] for row in ROWS]
if options.list:
    print("\n".join(f"{name} native" if setup.native else name for name, *_, setup in ROWS))
    sys.exit(0)
if options.program is None:
    parser.error("the program to test is missing")
if options.only and options.only not in names:
    parser.error(f"no case named {options.only!r}; the cases are:\n  " + "\n  ".join(names))
COMMAND = options.launcher + [options.program]

for fd in range(3):  # the descriptors the terminal must not take
    try:
        os.fstat(fd)
    except OSError:
        os.open(os.devnull, os.O_RDWR)
# Orphaned processes come to this one, to be waited for.
ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
failed = 0
for name, report, steps, setup in ROWS:
    if options.only and name != options.only:
        continue
    if options.launcher and setup.native:
        print(f"skip {name}: runs natively only")
        continue
    if options.tally:
        outcomes = {"won": 0, "lost": 0, "failed": 0}
        for _ in range(options.tally):
            try:
                outcomes["won" if run(report, steps, setup) is None else "lost"] += 1
            except AssertionError as fault:
                outcomes["failed"] += 1
                print(f"  failed: {fault}")
        print(f"{name}: " + ", ".join(f"{count} {what}" for what, count in outcomes.items()))
        failed += outcomes["failed"]
        continue
    try:
        for _ in range(setup.tries):
            lost = run(report, steps, setup)
            if lost is None:
                break
        else:
            raise AssertionError(f"none of {setup.tries} runs went the row's way; the last: {lost}")
        print(f"ok   {name}")
    except AssertionError as fault:
        failed += 1
        print(f"FAIL {name}: {fault}")
sys.exit(1 if failed else 0)
