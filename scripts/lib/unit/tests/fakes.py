"""Guests for the checks' tests: each boot shows scripted lines on the
third UART, or hangs until the time limit."""
from unittest import mock


class Hang(list):
    """A boot that shows these lines, then hangs until the time limit."""


class Guests:
    """Stands for unit.guest.Guest: the i-th boot shows `boots[i]`, a list
    of lines; a Hang, or None for one that hangs showing nothing. `made`:
    the guests, in order."""

    def __init__(self, boots):
        self.boots = list(boots)
        self.made = []

    def __call__(self, *args, **kwargs):
        shown = self.boots.pop(0)
        hangs = shown is None or isinstance(shown, Hang)
        guest = mock.MagicMock()
        guest.__enter__.return_value = guest
        guest.lines.return_value = iter(shown or [])
        guest.timed_out, guest.fatal, guest.retries = hangs, None, []
        guest.fpus, guest.fpu_problem.return_value = 1, None
        guest.kernel_problem.return_value = None
        guest.ended_early.return_value = "the time limit" if hangs else None
        guest.console_tail.return_value = "[  120.0] INFO: task mount blocked"
        guest.keep_console.side_effect = lambda name: name
        self.made.append(guest)
        return guest
