"""Writes the seed inputs of the fuzz targets into tests/fuzz/corpus/<target>/.

usage: make_corpus.py [CORPUS_FOLDER]

Seeds are small and made the same way every time. Inputs libFuzzer found (crashes kept for good)
live beside them under their own names and are not touched here.
"""
import datetime
import hashlib
import hmac
import io
import os
import sqlite3
import struct
import sys
import tempfile
import zipfile
import zlib

DIGIT_OFFSET = 29
CONFIG_OFFSET = 0x2E5B


def utf16(text):
    return text.encode("utf-16-le", "surrogatepass")


def field(data):
    """One string as FuzzedDataProvider.ConsumeRandomLengthString reads it."""
    return data.replace(b"\\", b"\\\\") + b"\\n"


def integral(value, size):
    """An integer consumed from the end of the input: its most significant byte comes last."""
    return value.to_bytes(size, "little")


def encode_digits(text):
    out = ""
    for unit in struct.unpack("<%dH" % (len(utf16(text)) // 2), utf16(text)):
        n = unit - DIGIT_OFFSET
        out += "-%02d" % -n if n < 0 else "%03d" % n
    return out


def digits():
    yield "plain", utf16("Shop1")
    yield "stored", encode_digits("Shop1").encode()
    yield "control", utf16("a\x01b\x1cc")
    yield "wide", utf16("متجر١")
    yield "negative", b"-05-29000999"
    yield "broken", b"074x79082"


def signature_text(date, key):
    mac = hmac.new(key, date.isoformat().encode(), hashlib.sha256).digest()
    value = "%024d" % (int.from_bytes(mac, "big") % 10 ** 24)
    return encode_digits(value).encode()


def signature():
    start = datetime.date(2020, 1, 1)
    for name, key, days in [("today", b"signature key", 2540), ("other", b"k", 17)]:
        text = signature_text(start + datetime.timedelta(days=days), key)
        yield name, field(key) + text + b"\r\n" + integral(days, 2)
    yield "wrong", field(b"signature key") + b"074" * 24 + integral(3, 2)
    yield "not a number", field(b"signature key") + b"07A" + b"050" * 23 + integral(3, 2)


def inputcheck():
    cases = [("Arabic", "Arabic,English", 0), ("3", "1~5", 1), (" 2.5 ", "0~10,20", 2),
             ("", "0", 1), ("b", "a~c", 0), ("x", "", 3), ("-1", "1,,2", 1)]
    for i, (entry, allowed, kind) in enumerate(cases):
        yield "case%d" % i, field(utf16(entry)) + utf16(allowed) + integral(kind, 1)


def textrules():
    for i, text in enumerate(["alice@zelvor.test", "Alice Smith <alice@zelvor.test>",
                              '"odd name"@[192.168.1.1]', "x@[IPv6:1::2]", " Shop1 \t", "shop٣",
                              "a@b.c\n", "\x01trim\x1f"]):
        yield "utf8-%d" % i, text.encode()
        yield "utf16-%d" % i, utf16(text)


def entrynames():
    yield "plain", b"BKOFF_E.EXE\nReports/Arabic/\xd8\xaa.rpt\nbin/lib/core.dll\nEmpty/\n"
    yield "windows", b"C:x\n\\\\server\\share\\x\nCON.txt\nnul\nlpt9.log\nfile.\ndir /x\na:b\n"
    yield "case", b"Readme.txt\nREADME.TXT\nbin/x\nBIN/y\n"
    yield "climb", b"../x\n/abs\na/../../b\n./ok\n"
    yield "forbidden", ("a<b\nc>d\nsay\"hi\"\na|b\nwhy?\n*.dll\ntab\tx\nCOM\u00b9\nlpt\u00b3.txt\n"
                        "COM\u2074\nbin\x1f/x\n").encode()


def put(z, name, data, method=zipfile.ZIP_STORED):
    """An entry with a fixed date, so that the seeds come out the same every time."""
    info = zipfile.ZipInfo("placeholder", date_time=(2026, 1, 1, 0, 0, 0))
    info.filename = name  # set after construction so nothing normalises it
    info.compress_type = method
    z.writestr(info, data)


def zip_bytes(build):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        build(z)
    return buffer.getvalue()


def package():
    def plain(z):
        put(z, "USERINFO.CFG", b"cfg")
        put(z, "bin/", b"")
        put(z, "bin/BKOFF_E.EXE", b"program " * 20, zipfile.ZIP_DEFLATED)

    def zip64(z):
        info = zipfile.ZipInfo("big.dat", date_time=(2026, 1, 1, 0, 0, 0))
        with z.open(info, "w", force_zip64=True) as f:
            f.write(b"zip64 " * 10)

    def hostile(z):
        put(z, "ok.txt", b"ok")
        put(z, "..\\evil.txt", b"x")

    def twins(z):
        put(z, "Readme.txt", b"a")
        put(z, "README.TXT", b"b")

    def link(z):
        info = zipfile.ZipInfo("link", date_time=(2026, 1, 1, 0, 0, 0))
        info.create_system = 3
        info.external_attr = 0o120777 << 16
        z.writestr(info, b"/etc/passwd")

    for name, build in [("plain", plain), ("zip64", zip64), ("hostile", hostile), ("twins", twins),
                        ("link", link)]:
        yield name, zip_bytes(build)

    # Two directory records naming one block of data.
    data = bytes(2000)
    packed = zlib.compress(data)[2:-4]
    local = struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, 0, 8, 0, 0x21, zlib.crc32(data), len(packed),
                        len(data), 5, 0) + b"a.bin" + packed
    central = b"".join(struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 20, 0, 8, 0, 0x21,
                                   zlib.crc32(data), len(packed), len(data), 5, 0, 0, 0, 0, 0, 0) + name
                       for name in (b"a.bin", b"b.bin"))
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, 2, 2, len(central), len(local), 0)
    yield "overlap", local + central + end


def manifest_text(data, entries=None):
    """The manifest of the zip in data, as the maker's tool writes it; entries may change it first."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        rows = []
        for i in z.infolist():
            name_length, extra_length = struct.unpack("<HH", data[i.header_offset + 26:i.header_offset + 30])
            rows.append([i.filename, i.file_size, i.compress_size, i.compress_type, "%08x" % i.CRC,
                         hashlib.sha256(z.read(i)).hexdigest(), i.header_offset,
                         i.header_offset + 30 + name_length + extra_length])
    if entries:
        entries(rows)
    lines = ["ZelvorCloud package manifest 1",
             "package\t%d\t%s\t%d" % (len(data), hashlib.sha256(data).hexdigest(), len(rows))]
    lines += ["\t".join(str(field) for field in row) for row in rows]
    return ("\n".join(lines) + "\n").encode()


def manifest():
    def plain(z):
        put(z, "USERINFO.CFG", b"cfg")
        put(z, "bin/", b"")
        put(z, "bin/BKOFF_E.EXE", b"program " * 20, zipfile.ZIP_DEFLATED)
        put(z, "Reports/\u062a\u0642\u0631\u064a\u0631.rpt", b"report", zipfile.ZIP_DEFLATED)

    data = zip_bytes(plain)
    yield "plain", manifest_text(data)

    def climb(rows):
        rows[0][0] = "../x"

    def twins(rows):
        rows[2][0] = "BIN/bkoff_e.exe"
        rows[0][0] = "bin\\BKOFF_E.EXE"

    def overlap(rows):
        rows[1][6] = rows[0][6]

    def stored(rows):
        rows[0][1] += 1

    for name, change in [("climb", climb), ("twins", twins), ("overlap", overlap), ("stored", stored)]:
        yield name, manifest_text(data, change)
    yield "truncated", manifest_text(data)[:-40]


def config_bytes(text):
    units = struct.unpack("<%dH" % (len(utf16(text)) // 2), utf16(text))
    return b"".join(struct.pack("<H", (u - CONFIG_OFFSET) % 65536) for u in units)


def clientconfig():
    standard = ["USER PASSWORD=", "DATABASE USED=Shop1", "DATABASE_Shop1", "DATABASE_Old_Name",
                "THOUSANDS SEPARATOR=FALSE", "FORMS FONT=Segoe UI Light,12"]
    yield "standard", config_bytes("\r\n".join(standard) + "\r\n")
    yield "quoted", config_bytes('DATABASE USED=a\r\nDATABASE_"two\r\nlines"\nDATABASE_it\'s\r\nX=\'\'\r\n')
    yield "before used", config_bytes("DATABASE_Ignored\nDATABASE USED=B\nDATABASE_B")
    yield "no used line", config_bytes("USER PASSWORD=\r\nDATABASE_A\r\n")
    yield "odd byte", config_bytes("DATABASE USED=A\r\nDATABASE_A\r\n") + b"\x00"


COLUMNS = [("DB", "VARCHAR(100)"), ("Company", "VARCHAR(450)"), ("UserCount", "INTEGER"),
           ("PosUsers", "SMALLINT"), ("ControlPwd", "VARCHAR(60)"), ("StartDate", "DATE"),
           ("ExpiryDate", "DATE"), ("PaymentDate", "DATE"), ("Paused", "BOOLEAN"),
           ("PauseReason", "VARCHAR(450)"), ("SYSOPTIONS", "INTEGER"), ("email", "VARCHAR(150)"),
           ("Country", "VARCHAR(2)"), ("Address", "VARCHAR(200)"), ("Contact", "VARCHAR(200)"),
           ("Phone", "VARCHAR(20)"), ("RegNbr", "VARCHAR(15)"), ("VATNbr", "VARCHAR(15)")]


def table_file(rows, columns=COLUMNS, extra=None):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "DBsT.CDS")
        db = sqlite3.connect(path)
        db.execute("PRAGMA page_size = 512")
        db.execute("CREATE TABLE DBsT (%s)" % ", ".join("%s %s" % c for c in columns))
        for row in rows:
            db.execute("INSERT INTO DBsT VALUES (%s)" % ", ".join("?" * len(row)), row)
        if extra:
            db.execute(extra)
        db.commit()
        db.execute("VACUUM")
        db.close()
        return open(path, "rb").read()


def table():
    alice = [encode_digits("AliceTrading"), "شركة أليس", 3, 2, encode_digits("Alice2024"), "2026-01-01",
             "2026-05-01", "2026-01-01", 0, "", 7, "alice@zelvor.test", "SA", "الرياض", "Alice",
             "0500000000", "1010101010", "300000000000003"]
    bob = [encode_digits("BobCafe"), "Bob", 1, 0, encode_digits("BobPass1"), None, None, None, 1,
           "Setup incomplete", -1, "BOB@zelvor.test", "", "", "", "", "", ""]
    odd = ["12x", None, None, None, "-0", "not a date", None, None, None, None, None, None, None, None,
           None, None, None, None]
    yield "two records", table_file([alice, bob])
    yield "empty", table_file([])
    yield "not digits", table_file([odd])
    yield "other fields", table_file([], COLUMNS[:-1])
    yield "two objects", table_file([bob], COLUMNS, "CREATE INDEX ByDB ON DBsT (DB)")


def offertext():
    yield "utf8 mark", b"\xef\xbb\xbf" + "عرض الشهر~Offer of the month\r\nline two\r\n".encode()
    yield "utf16 mark", b"\xff\xfe" + utf16("عرض~Offer\nsecond\r")
    yield "no mark", b"Plain offer\rwith old line ends\n\n"
    yield "no tilde", b"\xef\xbb\xbfonly one language"


def mail():
    fields = ["Zelvor Cloud", "setup@zelvor.test", "Alice <alice@zelvor.test>", "sales@zelvor.test",
              "رمز التحقق~Verification code", "<1234@zelvor.test>"]
    body = "Your code is 1234.\r\n.\nA line of Arabic: مرحبا\r=\t \n" + "long " * 30
    yield "arabic", b"".join(field(utf16(f)) for f in fields) + utf16(body) + integral(1765000000, 5)
    hostile = ["Evil\r\nBcc: x@y.z", "a@b.c\r\nX: 1", "c@d.e\nSubject: again", "", "Hi\r\n\r\nbody",
               "<id>\r\nX:"]
    yield "line ends in values", b"".join(field(utf16(f)) for f in hostile) + utf16("\r\r\n\n.") + \
        integral(0, 5)


def settingsfile():
    def fields(text, value):
        # The file as the first field, the value to read back as the rest.
        return field(text) + value
    yield "windows paths", fields(b"[mail]\r\ncaFile=C:\\Keys\\new\\ca.pem\r\nhost=smtp.example.com ; the host\r\n",
                                  "\\\\server\\share\\ca.pem".encode())
    yield "quoted and comments", fields(b'\xef\xbb\xbf; comment\n[server]\npassword="p;w" ; x\n#x\nport = 50001\n'
                                        b'[package]\npublicKey="unclosed', "C:\\Program Files\\تجربة".encode())


TARGETS = {"fuzz_digits": digits, "fuzz_signature": signature, "fuzz_inputcheck": inputcheck,
           "fuzz_textrules": textrules, "fuzz_entrynames": entrynames, "fuzz_package": package,
           "fuzz_clientconfig": clientconfig, "fuzz_table": table, "fuzz_offertext": offertext,
           "fuzz_mail": mail, "fuzz_settingsfile": settingsfile, "fuzz_manifest": manifest}


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
    for target, seeds in TARGETS.items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds():
            with open(os.path.join(folder, "seed-" + name.replace(" ", "-")), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
