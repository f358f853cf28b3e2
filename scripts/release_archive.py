#!/usr/bin/env python3
"""Writes one release archive, the same bytes from the same files whenever it runs.

    release_archive.py ARCHIVE FILE...

ARCHIVE ends in .zip or .tar.gz. Each FILE is stored under its base name, and each file
beneath a FILE that is a directory under its path from that directory's parent
(`docs/report.md`), sorted by name, beside a SHA256SUMS that lists them (for `sha256sum -c`). Every member carries the time of
SOURCE_DATE_EPOCH, mode 755 or 644 (by the file's own execute bit) and no owner name; the
gzip header holds no file name and no time.
"""

import gzip
import hashlib
import io
import os
import sys
import tarfile
import time
import zipfile
from pathlib import Path

# ZIP's DOS times begin in 1980.
ZIP_EPOCH = 315532800


def named_files(paths):
    """(name in the archive, path) of each file given, and of each file beneath a directory."""
    for path in map(Path, paths):
        if path.is_dir():
            for below in path.rglob("*"):
                if below.is_symlink() or not (below.is_file() or below.is_dir()):
                    raise SystemExit(f"release_archive: {below} is not a regular file")
                if below.is_file():
                    yield below.relative_to(path.parent).as_posix(), below
        elif path.is_file() and not path.is_symlink():
            yield path.name, path
        else:
            raise SystemExit(f"release_archive: {path} is not a regular file")


def members(paths):
    """(name, bytes, mode) of each file and of SHA256SUMS, in the archive's order."""
    files = sorted(named_files(paths))
    names = [name for name, _ in files]
    if len(set(names)) != len(names) or "SHA256SUMS" in names:
        raise SystemExit(f"release_archive: two files of one name among {names}")
    entries = [(name, p.read_bytes(), 0o755 if os.access(p, os.X_OK) else 0o644) for name, p in files]
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data, _ in entries)
    return sorted(entries + [("SHA256SUMS", sums.encode(), 0o644)])


def write_zip(out, entries, epoch):
    stamp = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    with zipfile.ZipFile(out, "w") as archive:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that the mode below is read
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)


def write_tar_gz(out, entries, epoch):
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as compressed:
        with tarfile.open(fileobj=compressed, mode="w", format=tarfile.USTAR_FORMAT) as archive:
            for name, data, mode in entries:
                info = tarfile.TarInfo(name)
                info.size, info.mode, info.mtime = len(data), mode, epoch
                info.uid = info.gid = 0
                info.uname = info.gname = ""
                archive.addfile(info, io.BytesIO(data))


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    epoch_text = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch_text.isdigit():
        raise SystemExit("release_archive: SOURCE_DATE_EPOCH must be set to the commit's time (seconds)")
    out, entries = Path(argv[1]), members(argv[2:])
    writers = {".zip": write_zip, ".tar.gz": write_tar_gz}
    suffix = next((s for s in writers if out.name.endswith(s)), None)
    if suffix is None:
        raise SystemExit(f"release_archive: {out.name}: neither .zip nor .tar.gz")
    # Written beside, then renamed: a failed run leaves no half archive under the final name.
    partial = out.with_name(out.name + ".partial")
    with open(partial, "wb") as f:
        writers[suffix](f, entries, int(epoch_text))
    partial.replace(out)


if __name__ == "__main__":
    main(sys.argv)
