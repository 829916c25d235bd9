#!/usr/bin/env python3
"""Writes the release archive and its SHA256SUMS from built products.

The archive is reproducible: its entries come in a fixed order, each with
the same time (the source's time, SOURCE_DATE_EPOCH), the same attributes
and the same compression, so the same products and texts give the same
bytes wherever and whenever it is made.

  make-release.py --source DIR --products DIR --version V --epoch SECONDS --out DIR
"""
import argparse
import hashlib
import os
import re
import sys
import time
import zipfile

PRODUCTS = ["tumblet.exe", "vellorun.dll", "tumblet-pack.exe", "tumblet-studio.exe"]
# Texts for Windows users get Windows line ends.
TEXTS = [
    ("docs/release/README.txt", "README.txt"),
    ("docs/release/movie.ini", "movie.ini"),
    ("LICENSE", "LICENSE.txt"),
    ("THIRD-PARTY-NOTICES", "THIRD-PARTY-NOTICES.txt"),
]
GUIDE = "docs/packaging.md"
ZIP_EPOCH = 315532800  # 1980-01-01, the earliest time a zip entry can hold


def read(path):
    with open(path, "rb") as f:
        return f.read()


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def entries(source, products, version):
    """(name in the archive, bytes), in the archive's order."""
    top = f"tumblet-{version}-win32/"
    items = []
    for name in PRODUCTS:
        items.append((top + name, read(os.path.join(products, name))))
    for src, name in TEXTS:
        data = read(os.path.join(source, src)).replace(b"@VERSION@", version.encode())
        items.append((top + name, crlf(data)))
    guide = read(os.path.join(source, GUIDE))
    items.append((top + "guide/packaging.md", guide))
    # The pictures the guide shows, and no others.
    pictures = sorted(set(re.findall(rb"\]\((img/[A-Za-z0-9_.-]+\.png)\)", guide)))
    for picture in pictures:
        rel = picture.decode()
        items.append((top + "guide/" + rel, read(os.path.join(source, "docs", rel))))
    # The texts beside it that the guide cites.
    for text in sorted(set(re.findall(rb"\]\(([A-Za-z0-9_.-]+\.md)\)", guide))):
        rel = text.decode()
        items.append((top + "guide/" + rel, read(os.path.join(source, "docs", rel))))
    return sorted(items)


def write_zip(path, items, epoch):
    stamp = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    tmp = path + ".partial"
    with zipfile.ZipFile(tmp, "w") as z:
        for name, data in items:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # MS-DOS attributes, as Windows tools write them
            info.external_attr = 0x20  # FILE_ATTRIBUTE_ARCHIVE
            z.writestr(info, data, compresslevel=9)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--products", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--epoch", type=int, required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    try:
        items = entries(args.source, args.products, args.version)
    except OSError as e:
        print(f"release: {e.filename}: {e.strerror} (make build first)", file=sys.stderr)
        return 1
    name = f"tumblet-{args.version}-win32.zip"
    archive = os.path.join(args.out, name)
    write_zip(archive, items, args.epoch)
    digest = hashlib.sha256(read(archive)).hexdigest()
    with open(os.path.join(args.out, "SHA256SUMS"), "w", encoding="ascii", newline="\n") as f:
        f.write(f"{digest}  {name}\n")
    print(f"release: {archive} ({os.path.getsize(archive)} bytes, {len(items)} files)")
    print(f"release: sha256 {digest}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
