#!/usr/bin/env python3
"""Writes the seed inputs of the machine and YMODEM fuzz targets (fuzz/corpus/machines and
fuzz/corpus/ymodem): controller and receiver conversations in the targets' chunk format."""
import pathlib

root = pathlib.Path(__file__).resolve().parent / "corpus"


def reply(function, address, status, data=b""):
    body = "%04X00%02X%04XFE%02X" % (14 + 2 * len(data), function, address, status)
    body += data.hex().upper()
    return ("#" + body + "%02X" % (sum(body.encode()) & 0xFF) + "!").encode()


def chunks(scenario, parts):
    out = bytes([scenario])
    for text, wait in parts:
        while True:
            piece, text = text[:255], text[255:]
            out += bytes([len(piece), wait]) + piece
            if not text:
                break
    return out


def be16(v):
    return bytes([v >> 8, v & 0xFF])


app = [
    (b"NIMRA_ID_STR\r\n", 4),
    (reply(0, 0x207A, 0, be16(21)), 4),
    (b"Nimra controller\r\nPlatform: P21 Model 163\r\nFirmware 4.2.0\r\nBoot (Revision 2.1.0)\r\n", 4),
    (reply(0, 0x2012, 0, be16(163)), 4),
    (reply(0, 0xD000, 0, be16(3)), 4),
    (reply(0, 0x2010, 0, be16(0x1234)), 4),
    (reply(0, 0xB012, 0, b"4.2.0\0"), 4),
]
autoboot = [(b"BOOT2_ID_STR\r\nAutoboot (Revision 2.1.0)\r\nA2001\r\n", 60)]
miniboot = [(b"BOOT1_ID_STR\r\nA2000\r\n", 60)]
ack, nak, can, eot = b"\x06", b"\x15", b"\x18", b"\x04"
transfer = [(b"A2002\r\n", 2), (b"C", 2), (ack + b"C", 2), (ack, 2), (ack, 2), (nak, 2), (ack, 2),
            (ack + b"C", 2), (ack, 2)]

machines = {
    "identify_application": chunks(0, app),
    "identify_autoboot": chunks(0, autoboot),
    "identify_refused": chunks(0, [(b"NIMRA_ID_STR\r\n", 4), (reply(0, 0x207A, 4), 4),
                                   (reply(0, 0x207A, 0, be16(21)) * 2, 4), (b"#0010", 4),
                                   (b"00000D000FE0000\r\n", 80)]),
    "boot_firmware": chunks(8 | 2, autoboot + [(b"", 60)] + transfer),
    "boot_bootloader": chunks(8 | 0, miniboot + [(b"", 60)] + transfer),
    "boot_from_miniboot": chunks(8 | 3, miniboot + [(b"", 40)] + autoboot + [(b"A2004\r\n", 80)]),
}
ymodem = {
    "complete": chunks(15, [(b"C", 1), (ack + b"C", 1), (ack, 1), (ack, 1), (nak, 1), (ack, 1),
                            (ack + b"C", 1), (ack, 1)]),
    "cancel": chunks(40, [(b"C", 1), (ack + b"C", 1), (ack, 1), (can + can, 1)]),
    "noise_and_silence": chunks(3, [(b"xyC\r\n", 250), (b"CCC", 250), (nak * 12, 250)]),
    "empty_file": chunks(0, [(b"C", 1), (ack + b"C", 1), (ack, 1), (ack + b"C", 1), (ack, 1)]),
}
for folder, seeds in (("machines", machines), ("ymodem", ymodem)):
    (root / folder).mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (root / folder / name).write_bytes(data)
