"""What a program writes to a pseudo-terminal, for the tests that check what a terminal is shown."""
import os
import pty
import select
import subprocess


def on_terminal(argv, env=None, with_errors=False, timeout=60):
    """Standard output of argv (and standard error, with_errors) on a pseudo-terminal, as bytes."""
    leader, follower = pty.openpty()
    process = subprocess.Popen([str(a) for a in argv], stdout=follower,
                               stderr=follower if with_errors else subprocess.DEVNULL, env=env)
    os.close(follower)
    chunks = []
    while select.select([leader], [], [], timeout)[0]:
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # the terminal's far end has closed
            break
        if not chunk:
            break
        chunks.append(chunk)
    process.wait(timeout=timeout)
    os.close(leader)
    return b"".join(chunks)
