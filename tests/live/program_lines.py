"""The lines a program prints, read as they come by a thread of their own, for the live tests.

(A select() on the pipe beside a buffered readline() misses a line that came in the same read
as the one before it; a thread that reads every line does not.)
"""

import re
import threading
import time


class ProgramLines:
    def __init__(self, process):
        self.process = process
        self.lines = []
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line)
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)  # the end
            self.changed.notify_all()

    def wait_for(self, pattern, seconds=15):
        """The match of the first line like the pattern, waiting for it as long as given."""
        deadline = time.monotonic() + seconds
        seen = 0
        with self.changed:
            while True:
                for line in self.lines[seen:]:
                    if line is None:
                        raise RuntimeError("no line like %r before the program ended: %r" % (pattern, self.text()))
                    found = re.search(pattern, line)
                    if found:
                        return found
                seen = len(self.lines)
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("no line like %r in %r" % (pattern, self.text()))
                self.changed.wait(left)

    def text(self):
        """Every line so far."""
        return "".join(line for line in self.lines if line is not None)

    def finish(self, seconds):
        """Waits for the program to end and its lines to be read; all its lines."""
        self.process.wait(timeout=seconds)
        self.thread.join(timeout=10)
        return self.text()
