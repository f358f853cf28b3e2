"""The report's published schema, for the tests that check a report's shape."""
import json
import sys
from pathlib import Path

try:
    import jsonschema
except ImportError:  # an interpreter of its own: Debian's python3-jsonschema is where apt put it
    sys.path.append("/usr/lib/python3/dist-packages")
    import jsonschema

SCHEMA = json.loads((Path(__file__).resolve().parents[2] / "docs" / "report.schema.json").read_text(encoding="utf-8"))


def validated(report):
    """The report, which must have the published shape."""
    jsonschema.Draft202012Validator(SCHEMA).validate(report)
    return report
