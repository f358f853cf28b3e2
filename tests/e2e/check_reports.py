#!/usr/bin/env python3
"""check_reports.py SCHEMA REPORT...: each report the end-to-end tests' scanners wrote has the
published shape; prints one line for each and exits 1 if any does not."""
import json
import sys

try:
    import jsonschema
except ImportError:  # an interpreter of its own: Debian's python3-jsonschema is where apt put it
    sys.path.append("/usr/lib/python3/dist-packages")
    import jsonschema


def main(schema_path, reports):
    validator = jsonschema.Draft202012Validator(json.load(open(schema_path, encoding="utf-8")))
    failed = 0
    for path in reports:
        try:
            with open(path, encoding="utf-8") as report:
                validator.validate(json.load(report))
            print(f"ok    report {path} has the published shape")
        except (ValueError, jsonschema.ValidationError) as error:
            print(f"FAIL  report {path} has the published shape: {str(error).splitlines()[0]}")
            failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
