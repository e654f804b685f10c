#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/.

Usage: fuzz/make_corpus.py PATH-TO-vornal-genpass

The KISS seeds are small passes from the pass generator (every beacon type,
text and binary timestamp frames), the same pass cut into one file per beacon
type, and hand-made frames for the corners of the framing. Running it again
gives the same files.
"""
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD
ROOT = pathlib.Path(__file__).resolve().parent / "corpus"


def frame(body: bytes) -> bytes:
    out = bytearray()
    for b in body:
        if b == FEND:
            out += bytes([FESC, TFEND])
        elif b == FESC:
            out += bytes([FESC, TFESC])
        else:
            out.append(b)
    return bytes(out) + bytes([FEND])


def beacon(beacon_type: int, length: int, fill: int = 0x11) -> bytes:
    body = bytearray([fill]) * length
    body[0] = 0
    body[5] = beacon_type
    return bytes(body)


def write(folder: str, name: str, data: bytes) -> None:
    path = ROOT / folder / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def kiss_seeds(genpass: str) -> None:
    with tempfile.TemporaryDirectory() as tmp:
        passes = {
            "pass_text_timestamps.kss": ["--count", "1", "--every", "3"],
            "pass_binary_timestamps.kss": ["--count", "1", "--binary-timestamps", "--seed", "5"],
            "pass_no_timestamps.kss": ["--count", "2", "--every", "0", "--seed", "9"],
        }
        generated = {}
        for name, options in passes.items():
            path = pathlib.Path(tmp) / name
            subprocess.run([genpass, *options, str(path)], check=True)
            generated[name] = path.read_bytes()

    for name, data in generated.items():
        write("import", name, data)
    write("kiss_unescape", "pass_text_timestamps.kss", generated["pass_text_timestamps.kss"])

    # One file per beacon type: the pass's first timestamp frame, then the beacon.
    pieces = [p for p in generated["pass_text_timestamps.kss"].split(bytes([FEND])) if p]
    stamp = next(p for p in pieces if p[0] == 9)
    for piece in pieces:
        if piece[0] != 9 and len(piece) > 5:
            write("import", f"type_{piece[5]:02d}.kss", bytes([FEND]) + stamp + bytes([FEND]) + piece + bytes([FEND]))

    framing = {
        # Every escape rule side by side, then FESC before an ordinary byte and last.
        "escapes.kss": frame(b"\x00") + bytes([0x00, FESC, TFEND, FESC, TFESC, FESC, TFESC, TFEND,
                                             FESC, FESC, TFEND, FESC, 0x41, FESC, FEND]),
        "empty_pieces.kss": bytes([FEND, FEND, FEND]),
        "no_final_fend.kss": frame(beacon(1, 40)) + beacon(2, 40),
        "one_byte.kss": bytes([0x00, FEND]),
        "long_frame.kss": frame(beacon(20, 700, 0xA5)) + frame(beacon(22, 30)),
        "unknown_type.kss": frame(beacon(99, 60)),
        "camera_twice_logged.kss": frame(beacon(6, 60)),
        "timestamps.kss": frame(b"\x09" + b"2026-04-17 13:52:08.123456")
                          + frame(b"\x09") + frame(b"\x09" + bytes(range(0xF0, 0x100)))
                          + frame(beacon(5, 80)),
        # One beacon, then one-byte frames that the stale type byte dispatches:
        # more than a record list holds.
        "full_list.kss": frame(beacon(1, 40)) + bytes([0x00, FEND]) * 1100,
        "short_after_long.kss": frame(beacon(23, 200, 0x7F)) + frame(b"\x00\x01\x02") + frame(b"\x09\xC0\xDB"),
    }
    for name, data in framing.items():
        write("import", name, data)
        if name != "full_list.kss":
            write("kiss_unescape", name, data)

    # The stream target takes two bytes that choose the chunk sizes first.
    streamed = {
        "pass_binary_timestamps.kss": generated["pass_binary_timestamps.kss"],
        "escapes.kss": framing["escapes.kss"],
        "timestamps.kss": framing["timestamps.kss"],
        "long_frame.kss": framing["long_frame.kss"],
        "short_after_long.kss": framing["short_after_long.kss"],
        # Bytes before the first FEND: a stream joined in the middle of a frame.
        "joined_midway.kss": beacon(1, 30)[7:] + framing["camera_twice_logged.kss"],
    }
    for index, (name, data) in enumerate(streamed.items()):
        write("kiss_stream", name, bytes([index * 37 % 256, index]) + data)


def value_seeds() -> None:
    values = {
        "zero": 0.0, "negative_zero": -0.0, "one": 1.0, "tenth_float": 0.10000000149011612,
        "fraction": -123.456, "exponent_threshold": 1e15, "below_threshold": 999999999999999.0,
        "small": 1.5e-5, "two_to_64": 18446744073709551616.0, "max": sys.float_info.max,
        "min_subnormal": 5e-324, "infinity": float("inf"), "nan": float("nan"),
    }
    for name, value in values.items():
        write("value_text", name, struct.pack("<d", value))


def conf_seeds() -> None:
    texts = {
        "typical.ini": "IMAGE_PATH=C:\\images\\\r\nSCREENSHOT=yes\r\n",
        "comments.ini": "# image folder\nimage_path = /srv/pictures/ \n#SCREENSHOT=NO\n",
        "overrides.ini": "SCREENSHOT=NO\rSCREENSHOT = yes\rIMAGE_PATH=a\rIMAGE_PATH==b=c",
        "no_equals.ini": "IMAGE_PATH\nSCREENSHOT\n\n\n   \n",
        "bom.ini": "\ufeffIMAGE_PATH=\u00e4rger/\nSCREENSHOT=\tYES\n",
        "blanks.ini": "  IMAGE_PATH  =   spaced folder   \r\n =\r\n= x\r\n",
    }
    for name, text in texts.items():
        write("conf_ini", name, text.encode("utf-8"))


def derived_seeds() -> None:
    """Seeds of the targets whose inputs begin with a few choices and go on
    with KISS bytes: the import seeds behind those choices."""
    kiss = sorted((ROOT / "import").iterdir())
    for index, path in enumerate(kiss):
        data = path.read_bytes()
        # Capture: the failing write (255: none), the bytes it lets through, the error.
        failing = 255 if index % 4 == 0 else index % 7
        write("capture", path.name, bytes([failing, index * 11 % 64, index % 4]) + data)
        # Archive ingest: two station names, then the file.
        first, second = b"DK0VOR", (b"DK0VOR" if index % 3 == 0 else b"OZ7SAT-2")
        write("archive_ingest", path.name,
              bytes([len(first)]) + first + bytes([len(second)]) + second + data)


def csv_seeds() -> None:
    # Type index, separator, record count, then per record: time text, 0xFF, values.
    values = struct.pack("<4d", 1.5, -0.0, float("nan"), 1e300)
    rows = {
        "ordinary": b"\x00\x01\x02" + b"2026-04-17 13:52:08\xff" + values + b"2026-04-17 13:52:09\xff",
        "breaking": b"\x03\x00\x02" + b"a;b\rc\nd\x00e\xff" + values + b"=1+2\xff" + values,
        "formulas": b"\x07\x01\x04" + b"+49\xff-1\xff@SUM(A1)\xff;=\xff",
    }
    for name, data in rows.items():
        write("csv_row", name, data)


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    for folder in ("import", "kiss_unescape", "kiss_stream", "value_text", "conf_ini", "capture",
                   "archive_ingest", "csv_row"):
        shutil.rmtree(ROOT / folder, ignore_errors=True)
    kiss_seeds(sys.argv[1])
    value_seeds()
    conf_seeds()
    derived_seeds()
    csv_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())
