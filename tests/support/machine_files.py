"""The machine descriptions of machines/, and variants of them made for one test."""
import json
from pathlib import Path

MACHINES = Path(__file__).resolve().parents[2] / "machines"


def machine_variant(base, directory, processes=None, threads=None, fail=()):
    """A copy of machines/BASE with flags set on some processes and threads, and failures."""
    machine = json.loads((MACHINES / base).read_text())
    for process in machine["processes"]:
        process.update((processes or {}).get(process["pid"], {}))
        for thread in process.get("threads", []):
            thread.update((threads or {}).get(thread["tid"], {}))
    machine["fail"] = list(fail)
    path = Path(directory) / ("variant-" + base)
    path.write_text(json.dumps(machine))
    return path
