"""The tools' standard output: closed (>&-), full or failing, it is one
line on standard error and status 2, never a traceback."""
import os
import sys


def shown(text):
    """TEXT on one line: a newline or other character that is not printable,
    in a path or in what a file holds, is written escaped (devhost's
    shownText, tools/common/shown_text.h, follows the same rule)."""
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)


def cannot_write(program, why):
    try:
        sys.stdout = None  # nothing more for Python to flush at exit
        print(f"{program}: cannot write the answer ({why})", file=sys.stderr)
    except OSError:
        pass
    return 2


def answered(program, answer, early_reader_ok=False):
    """The status of ANSWER(), which prints on standard output. With
    EARLY_READER_OK a reader that wanted only the first lines (a broken
    pipe) is no failure."""
    if sys.stdout is None:
        return cannot_write(program, "standard output is closed")
    try:
        status = answer()
        sys.stdout.flush()
        return status
    except BrokenPipeError as error:
        if not early_reader_ok:
            return cannot_write(program, error.strerror)
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    except OSError as error:
        return cannot_write(program, error.strerror)
