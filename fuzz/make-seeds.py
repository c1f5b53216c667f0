#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into fuzz/corpus/.

The targets also read the files of tests/data (scripts/fuzz.sh names them);
these seeds add what tests/data lacks: tags of every text encoding and
flag, service answers with their Content-Type line, pandoc trees nested
deeply or holding huge arrays, pref.ini and pronunciation files. Run it
again after changing it; the seeds are committed. (corpus/pandoc/book.json
is pandoc's own output for a small Markdown book, corpus/rtf the RTF
seeds; both are kept as they are.)
"""
import json
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ------------------------------------------------------------------ ID3v2

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame(major, fid, content, flags=b"\0\0"):
    size = syncsafe(len(content)) if major == 4 else struct.pack(">I", len(content))
    return fid + size + flags + content


def tag(major, frames, flags=0, extended=b""):
    body = extended + b"".join(frames)
    return b"ID3" + bytes([major, 0, flags]) + syncsafe(len(body)) + body


# One MPEG 1 layer III frame (128 kbit/s, 44.1 kHz, stereo): 417 bytes.
AUDIO_FRAME = b"\xff\xfb\x90\x64" + bytes(413)
FINGERPRINT = ("2;engine=openai;model=tts-1;voice=alloy;speed=1.00;parts=4096;"
               "text=0123456789abcdef0123456789abcdef")


def id3_seeds():
    v4 = tag(4, [
        frame(4, b"TIT2", b"\x03Kapitel 1"),
        frame(4, b"TALB", b"\x03Das Buch"),
        frame(4, b"TPE1", b"\x03Sprechwerk"),
        frame(4, b"TRCK", b"\x033/12"),
        frame(4, b"TXXX", b"\x03Sprechwerk-Fingerprint\0" + FINGERPRINT.encode()),
    ])
    write("id3", "v24-utf8.mp3", v4 + AUDIO_FRAME * 2)
    v3 = tag(3, [
        frame(3, b"TIT2", b"\x01\xff\xfe" + "Kapitel Ä".encode("utf-16-le")),
        frame(3, b"TALB", b"\x02" + "Buch".encode("utf-16-be")),
        frame(3, b"TPE1", b"\x00Stimme \xe4"),
        frame(3, b"TRCK", b"\x00" + b"7"),
        frame(3, b"TXXX", b"\x00other\0value"),
        frame(3, b"TXXX", b"\x00Sprechwerk-Fingerprint\0" + FINGERPRINT.replace("2;", "1;", 1).encode()),
    ])
    write("id3", "v23-utf16.mp3", v3 + AUDIO_FRAME)
    # Unsynchronised 2.3 tag with an extended header.
    unsync = tag(3, [frame(3, b"TIT2", b"\x00Ti\xff\x00tel")], flags=0xC0,
                 extended=struct.pack(">I", 6) + bytes(6))
    write("id3", "v23-unsync-extended.mp3", unsync + AUDIO_FRAME)
    # 2.4 with a footer, per-frame flags (group byte, data length) and padding.
    frames = [frame(4, b"TIT2", b"\x07" + b"\0\0\0\x05" + b"\x03Titel", flags=b"\0\x43"),
              frame(4, b"TALB", b"\x03zip", flags=b"\0\x08")]
    body = b"".join(frames) + bytes(32)
    footer = b"3DI\x04\0\x10" + syncsafe(len(body))
    write("id3", "v24-footer-flags.mp3", b"ID3\x04\0\x10" + syncsafe(len(body)) + body + footer + AUDIO_FRAME)
    write("id3", "v22.mp3", b"ID3\x02\0\0" + syncsafe(12) + b"TT2\0\0\x05\0Title" + AUDIO_FRAME)
    write("id3", "cut-short.mp3", v4[:40])
    write("id3", "two-tags.mp3", v4 + v3 + AUDIO_FRAME)


# ------------------------------------------------------------ service answers

def answer_seeds():
    write("audioanswer", "html-page.txt",
          "CT text/html; charset=utf-8\t1.0\tHallo Welt.\n"
          "<!DOCTYPE html><html><head><title>Anmeldung &amp; WLAN</title></head><body>x</body></html>")
    write("audioanswer", "json-error.txt",
          'CT application/json\t1\tText\n{"error":{"message":"quota","code":"insufficient_quota"}}')
    write("audioanswer", "mp3-too-short.txt",
          ("CT audio/mpeg\t0.25\t" + "Ein langer Text. " * 40 + "\n").encode() + AUDIO_FRAME)
    write("audioanswer", "wav.txt", b"CT audio/wav\t2\tx\nRIFF\0\0\0\0WAVEfmt ")
    write("audioanswer", "no-type.txt", b"CT \tnan\t\xf0\x9f\x98\x80\n" + tag(4, [frame(4, b"TIT2", b"\x03x")]) + AUDIO_FRAME * 3)
    write("audioanswer", "image.txt", b"CT image/png\tinf\t\n\x89PNG\r\n\x1a\n")
    write("audioanswer", "garbage-between.mp3", AUDIO_FRAME + b"junk" + AUDIO_FRAME + b"TAG" + bytes(125))


# ------------------------------------------------------------------ MP3 join

def join_seeds():
    sep = b"\n--part--\n"
    v4 = tag(4, [frame(4, b"TIT2", b"\x03Teil")])
    ape = b"APETAGEX" + struct.pack("<IIII", 2000, 32, 0, 0x80000000) + bytes(8)
    write("mp3join", "two-parts.mp3", v4 + AUDIO_FRAME * 3 + sep + v4 + AUDIO_FRAME * 2 + b"TAG" + bytes(125))
    write("mp3join", "ape-and-appended.mp3", AUDIO_FRAME * 2 + b"APETAGEX" + bytes(24) + ape
          + sep + AUDIO_FRAME + b"3DI\x04\0\0" + syncsafe(0))
    write("mp3join", "empty-parts.mp3", sep + sep + AUDIO_FRAME)


# ---------------------------------------------------------------------- pandoc

def s(text):
    return {"t": "Str", "c": text}


def doc(blocks):
    return json.dumps({"pandoc-api-version": [1, 22, 2, 1], "meta": {}, "blocks": blocks},
                      ensure_ascii=False, separators=(",", ":"))


def header(level, text, classes=()):
    return {"t": "Header", "c": [level, ["", list(classes), []], [s(text)]]}


def para(*inlines):
    return {"t": "Para", "c": list(inlines)}


def pandoc_seeds():
    write("pandoc", "voices.json", doc([
        header(1, "Buch", ["title"]),
        header(2, "Teil eins"), header(2, "Kapitel 1"),
        para({"t": "Span", "c": [["a", [], []], []]}, {"t": "Emph", "c": [s(" Alloy ")]},
             {"t": "Space"}, s("Text.")),
        header(2, "Kapitel 2"),
        para({"t": "Emph", "c": [s("niemand")]}, s("mehr"), {"t": "LineBreak"}),
        {"t": "Table", "c": [["", [], []], [None, []], [], [{"t": "Plain", "c": [s("Zelle")]}]]},
        {"t": "Figure", "c": [["", [], []], [None, []], [para(s("im Bild"))]]},
        {"t": "Unbekannt", "c": {"t": "Para", "c": [s("tief")]}},
        {"t": "Quoted", "c": [{"t": "SingleQuote"}, [s("x")]]},
        para({"t": "Quoted", "c": [{"t": "SingleQuote"}, [s("einfach")]]},
             {"t": "Cite", "c": [[], [s("Zitat")]]}, {"t": "Math", "c": [{"t": "InlineMath"}, "x"]},
             {"t": "Note", "c": []}, {"t": "Image", "c": []}, {"t": "RawInline", "c": ["html", "<b>"]}),
        header(0, "Ebene null"), header(-3, "negativ"),
    ]))
    # Deep nesting: block quotes inside block quotes, emphasis inside
    # emphasis, and arrays inside arrays past the JSON reader's limit.
    deep = para(s("innen"))
    for _ in range(400):
        deep = {"t": "BlockQuote", "c": [deep]}
    write("pandoc", "deep-blockquotes.json", doc([header(1, "A"), deep, header(1, "B"), para(s("x"))]))
    inner = s("tief")
    for _ in range(450):
        inner = {"t": "Emph", "c": [inner]}
    write("pandoc", "deep-emphasis.json", doc([para(inner)]))
    write("pandoc", "deep-arrays.json", '{"blocks":[' + "[" * 3000 + "]" * 3000 + "]}")
    nested = "{}"
    for _ in range(500):
        nested = '{"t":"Figure","c":[' + nested + "]}"
    write("pandoc", "deep-unknown.json", '{"blocks":[' + nested + "]}")
    # Huge arrays: a paragraph of many words, and many titles in a row.
    words = []
    for i in range(5000):
        words += [s("w%d" % i), {"t": "Space"}]
    write("pandoc", "huge-paragraph.json", doc([header(1, "Eins"), para(*words)]))
    titles = [header(2, "T%d" % i) for i in range(3000)]
    write("pandoc", "many-titles.json", doc(titles + [para(s("Ende"))]))
    write("pandoc", "not-a-tree.json", '{"blocks":{}}')


# ---------------------------------------------------------------- pref.ini

def profile_seeds():
    write("profile", "settings.ini",
          "[Settings]\nAPI-KEY=sk-123\nENGINE=openai\nLOUDNESS=-18.0\nCHAPTER-PAUSE=1.5\n"
          "PARALLEL=8\nREREADS=1\nCHANGED-ONLY=1\nEURO-PER-DOLLAR=0.9\n"
          "PRICE-gpt-4o-mini-tts-TEXT-TOKENS=0.6\nPRICE-tts-1-CHARACTERS=15\nMODEL=tts-1-hd\n"
          "[Window]\nGEOMETRY=10,20,800,600\nMAXIMIZED=1\nCOLUMNS=100,50,50,80,120\n")
    write("profile", "crlf-bom.ini",
          b"\xef\xbb\xbf  [ settings ]  \r\n api-key \t= \"sk quoted\" \r\n\r\n[Other]\r\nKEY='x'\r\n")
    write("profile", "duplicates.ini",
          "value with = sign\nAPI-KEY=outside\n[Settings]\nA=1\n[Window]\nGEOMETRY=a,b\n"
          "[Settings]\nAPI-KEY=second\n[settings\nENGINE=none]\n")
    write("profile", "no-final-newline.ini", "[Settings]\nLOUDNESS=abc\nCHAPTER-PAUSE=1e999")
    write("profile", "long-value.ini", "[Settings]\nAPI-KEY=" + "\u00fc" * 300 + "\U0001F600" * 3 + "\n")


# ------------------------------------------------------ pronunciation list

def pronunciation_seeds():
    write("pronunciation", "list.tsv",
          "# Schreibweise\tAussprache\t[i = Groß-/Kleinschreibung egal]\n"
          "z. B.\tzum Beispiel\nDr.\tDoktor\ti\nNASA\tNasa\n\tleer\nohne Tab\n"
          "\U0001D400bc\tfett\tI\r\nÄrger\tArger\t i \n")
    write("pronunciation", "made-entries.txt",
          "#1\x1fNummer eins\x1e z.B.\x1fzum Beispiel\x1fi\x1eA\x1fB\x1e\x1fleer")


# ------------------------------------------------------------ speed groups

def speed_seeds():
    write("speedgroups", "groups.txt",
          "\x05{\\rtf1 x}{\\speed0=1.500000;}{\\speed1=0.75;}{\\speed4=2.000000;}")
    write("speedgroups", "odd-values.txt",
          "\x1f{\\speed2=inf;}{\\speed3=1e999;}{\\speed=0.5;}{\\speed99999999999=3;}"
          "{\\speed7=-1;}{\\speed8=nan;}{\\speed9;}{\\speed10=0x1p3;}{\\speed11 = 1.25 ;}{\\speed")
    write("speedgroups", "zero-bytes.txt", b"\x03{\\sp\0eed1=1\0.5;}")


if __name__ == "__main__":
    id3_seeds()
    answer_seeds()
    join_seeds()
    pandoc_seeds()
    profile_seeds()
    pronunciation_seeds()
    speed_seeds()
