"""Guests for the checks' tests: each boot shows scripted lines on the
third UART, or hangs until the time limit."""
from unittest import mock


class Guests:
    """Stands for unit.guest.Guest: the i-th boot shows `boots[i]`, a list
    of lines; None for one that hangs until the time limit, showing nothing."""

    def __init__(self, boots):
        self.boots = list(boots)

    def __call__(self, *args, **kwargs):
        shown = self.boots.pop(0)
        guest = mock.MagicMock()
        guest.__enter__.return_value = guest
        guest.lines.return_value = iter(shown or [])
        guest.timed_out, guest.fatal, guest.retries = shown is None, None, []
        guest.ended_early.return_value = "the time limit" if shown is None else None
        guest.console_tail.return_value = "[  120.0] INFO: task mount blocked"
        return guest
