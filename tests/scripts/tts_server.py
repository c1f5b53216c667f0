#!/usr/bin/env python3
"""Local stand-in for the text-to-speech service, for the tests.

Listens on 127.0.0.1 on a free port and prints that port as the first line of
stdout. Every request is appended as one JSON line to the record file:
method, path, the raw request head (request line and header lines, base64),
the body (base64), "active", the number of requests being answered when
it arrived, itself included (the peak shows how many ran at once), and
"connection", the number of the connection it came on (1 for the first the
server accepted). The record is written before the answer starts, so a
client that has seen any answer (or timed out waiting) finds its request there.

The first path segment chooses the answer, so a base URL such as
https://127.0.0.1:PORT/mp3/v1 gets MP3 bytes for /mp3/v1/audio/speech:

  mp3          200, the MP3 fixture, sent in a few pieces; for a longer text
               the fixture repeated, so that it plays about as long as the
               text read at 50 characters a second (at its speed), less half
               a second: long enough for the program's check of the length
  keepalive    the same in one piece, with the connection kept open for the
               client's next request, as the service does (every other
               answer closes it)
  notype       the same without a Content-Type
  short        200, the MP3 fixture once (0.08 s), whatever the text
  html200      200 with a captive portal's HTML page ("Anmeldung erforderlich")
  htmlasmp3    200 with that page, but announced as audio/mpeg
  text200      200 with a line of plain text
  png200       200 with the start of a PNG picture (image/png)
  wav200       200 with the start of a WAV file (audio/wav)
  octet200     200 with the MP3 fixture as application/octet-stream
  junkafter    200, the MP3 fixture and bytes that are no frame after it
  junkbefore   200, bytes that are no frame, then the MP3 fixture
  cutframe     200, the MP3 fixture with its last frame cut short
  empty        200 with no bytes
  retired      404 with model_not_found: the model has been deprecated
  gone         404 "Invalid URL (POST /v1/audio/speech)" with code null: the
               endpoint itself is removed
  error401     401 with an OpenAI-style JSON error
  error429     429 with an OpenAI-style JSON error
  error403     403 with an OpenAI-style JSON error (a key the model is not open to)
  quota429     429 with insufficient_quota: the account has no credit left
  quota401     401 with insufficient_quota: a key of a project without credit
  error500     500 with an OpenAI-style JSON error
  html503      503 with an HTML page (no JSON at all)
  json200error 200 whose JSON answer holds an "error" member
  reset        200, half the MP3, then the connection is reset
  stall        reads the request and never answers
  stallbody    200, half the MP3, then nothing more
  wait429long  429 asking for a wait of 300 s ("Retry-After: 300")
  wait429frac  429 asking for a wait of 0.2 s ("Retry-After: 0.2")
  limitonce    the first request of each text holding "begrenzt" gets the 429 of
               error429 (a wait of 150 ms); a text holding "langsam" gets the MP3
               after 2 s; every other request the MP3 (rate limits in a run)
  retry400     400 with "x-should-retry: true"
  textquota    quota429 for a text holding "Konto", the MP3 for any other
  noretry500   500 with "x-should-retry: false"
  zeroerror    200 whose answer holds "error" with zero bytes in between
  bigN         200 with N MiB of silent MP3 frames (whole frames only) and
               their length (benchmarks)
  endless      200 without a length, bytes as fast as the client takes them, never ending
  hugelength   200 announcing 1 TB, then bytes without end
  drip         200, then one byte every 50 ms, never ending
  dripheaders  the status line, then one header line every 50 ms, never ending
  statusNNN    status NNN with the MP3 as its body, so that only the status
               tells it from a good answer; a 3xx names /mp3/v1/audio/speech
               in Location, a 206 carries half the MP3 and its Content-Range
Anything else gets 404.

Python 3 standard library only.
"""

import argparse
import base64
import http.server
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time

STALL_SECONDS = 120


class TeeReader:
    """Wraps the request stream while the headers are parsed, keeping the raw lines."""

    def __init__(self, stream):
        self.stream = stream
        self.data = bytearray()

    def readline(self, *args):
        line = self.stream.readline(*args)
        self.data += line
        return line

    def __getattr__(self, name):
        return getattr(self.stream, name)


def mp3_seconds(data):
    """What the MPEG audio frames of data play (MPEG 1, 2 and 2.5, layer III)."""
    rates = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}
    kbps1 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0]
    kbps2 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0]
    pos, seconds = 0, 0.0
    if data[:3] == b"ID3":
        size = data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9]
        pos = 10 + size
    while pos + 4 <= len(data):
        b1, b2 = data[pos + 1], data[pos + 2]
        version = (b1 >> 3) & 3
        if data[pos] != 0xFF or (b1 & 0xE0) != 0xE0 or version == 1 or (b2 >> 2) & 3 == 3:
            pos += 1
            continue
        rate = rates[version][(b2 >> 2) & 3]
        samples = 1152 if version == 3 else 576
        kbps = (kbps1 if version == 3 else kbps2)[b2 >> 4]
        if kbps == 0:
            pos += 1
            continue
        pos += samples // 8 * kbps * 1000 // rate + ((b2 >> 1) & 1)
        seconds += samples / rate
    return seconds


def speech_for(body, mp3, seconds):
    """The MP3 fixture repeated so that it is long enough for the text of
    the request body: one copy per `seconds`, enough to play the text at 50
    characters a second and its speed, less half a second; at least one."""
    try:
        request = json.loads(body)
        text = str(request.get("input", ""))
        speed = float(request.get("speed", 1)) or 1.0
    except (ValueError, TypeError, AttributeError):
        return mp3
    wanted = len(text) / (50.0 * speed) - 0.5
    copies = max(1, int(wanted / seconds) + 1) if wanted > 0 else 1
    return mp3 * copies


def json_error(message, kind, code):
    return json.dumps(
        {"error": {"message": message, "type": kind, "param": None, "code": code}},
        indent=2,
    ).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TtsTestServer/1.0"

    def log_message(self, format, *args):
        pass  # the record file is the log

    def setup(self):
        super().setup()
        with self.server.active_lock:
            self.server.connections += 1
            self.connection_number = self.server.connections

    def parse_request(self):
        tee = TeeReader(self.rfile)
        self.rfile = tee
        try:
            return super().parse_request()
        finally:
            self.rfile = tee.stream
            self.raw_head = bytes(self.raw_requestline) + bytes(tee.data)

    def record(self, body):
        entry = {
            "method": self.command,
            "path": self.path,
            "head": base64.b64encode(self.raw_head).decode(),
            "body": base64.b64encode(body).decode(),
            "active": self.active,
            "connection": self.connection_number,
        }
        with self.server.record_lock:
            with open(self.server.record_file, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")
                f.flush()

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def do_GET(self):
        self.handle_counted()

    def do_POST(self):
        self.handle_counted()

    def handle_counted(self):
        with self.server.active_lock:
            self.server.active += 1
            self.active = self.server.active
        self.counted = True
        try:
            self.handle_any()
        finally:
            self.uncount()

    def uncount(self):
        """Ends this request's count. Answers call it before their last bytes
        go out, so a client that has its answer never finds the request counted."""
        if self.counted:
            self.counted = False
            with self.server.active_lock:
                self.server.active -= 1

    def send_head(self, status, content_type, length, extra=(), keep_open=False):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(length))
        if not keep_open:
            self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = not keep_open

    def answer(self, status, content_type, data, extra=()):
        self.send_head(status, content_type, len(data), extra)
        self.uncount()
        self.wfile.write(data)
        self.wfile.flush()

    def handle_any(self):
        body = self.read_body()
        self.record(body)
        mode = self.path.lstrip("/").split("/", 1)[0]
        if mode.startswith("seq-"):
            # "seq-mp3.error500.mp3": the n-th request under this base URL
            # gets the n-th answer (the last one repeats).
            with self.server.seq_lock:
                n = self.server.seq_counts.get(mode, 0)
                self.server.seq_counts[mode] = n + 1
            answers = mode[4:].split(".")
            mode = answers[min(n, len(answers) - 1)]
        if mode == "limitonce":
            with self.server.seq_lock:
                first = b"begrenzt" in body and body not in self.server.limited
                if first:
                    self.server.limited.add(body)
            mode = "error429" if first else "delay2000" if b"langsam" in body else "mp3"
        if mode == "textfail":
            # Fails every request whose text holds the word "scheitern".
            mode = "error500" if b"scheitern" in body else "mp3"
        if mode == "textquota":
            # Refuses the account for every text holding the word "Konto".
            mode = "quota429" if b"Konto" in body else "mp3"
        if self.answer_retry_advice(mode) or self.answer_without_end(mode):
            return
        if mode == "retired":
            self.answer(404, "application/json", json_error(
                "The model `tts-1` has been deprecated.", "invalid_request_error",
                "model_not_found"))
            return
        if mode == "gone":
            # The endpoint itself is removed: OpenAI's answer for a path it
            # does not serve.
            self.answer(404, "application/json", json_error(
                "Invalid URL (POST /v1/audio/speech)", "invalid_request_error", None))
            return
        if mode.startswith("delay"):
            # "delay300": the MP3 after 300 ms (benchmarks of parallel runs).
            time.sleep(int(mode[5:] or "0") / 1000.0)
            self.uncount()
            mode = "mp3"
        if mode == "slowmp3":
            # The MP3 after a pause, long enough to stop a run while it waits.
            time.sleep(1.0)
            self.uncount()
            mode = "mp3"
        mp3 = self.server.mp3
        if self.answer_no_speech(mode, mp3, body):
            return
        if mode.startswith("status") and mode[6:].isdigit():
            self.answer_status(int(mode[6:]), mp3)
        elif mode == "mp3":
            mp3 = speech_for(body, mp3, self.server.mp3_seconds)
            self.send_head(200, "audio/mpeg", len(mp3))
            self.wfile.flush()
            # A few pieces with short pauses, so the client sees data arrive in parts.
            piece = max(1, len(mp3) // 3 + 1)
            for start in range(0, len(mp3), piece):
                time.sleep(0.03)
                if start + piece >= len(mp3):
                    self.uncount()
                self.wfile.write(mp3[start : start + piece])
                self.wfile.flush()
        elif mode == "keepalive":
            mp3 = speech_for(body, mp3, self.server.mp3_seconds)
            self.send_head(200, "audio/mpeg", len(mp3), keep_open=True)
            self.uncount()
            self.wfile.write(mp3)
            self.wfile.flush()
        elif mode == "empty":
            self.answer(200, "audio/mpeg", b"")
        elif mode == "error401":
            self.answer(401, "application/json", json_error(
                "Incorrect API key provided.", "invalid_request_error", "invalid_api_key"))
        elif mode == "error429":
            # Asks for a short wait, as the service does.
            self.answer(429, "application/json", json_error(
                "Rate limit reached for requests.", "requests", "rate_limit_exceeded"),
                extra=(("retry-after-ms", "150"), ("Retry-After", "1")))
        elif mode == "error403":
            self.answer(403, "application/json", json_error(
                "You are not allowed to sample from this model.", "invalid_request_error",
                "model_not_allowed"))
        elif mode == "quota429":
            # No wait helps here, whatever the headers say.
            self.answer(429, "application/json", json_error(
                "You exceeded your current quota, please check your plan and billing details.",
                "insufficient_quota", "insufficient_quota"),
                extra=(("retry-after-ms", "20"), ("x-should-retry", "true")))
        elif mode == "quota401":
            self.answer(401, "application/json", json_error(
                "You exceeded your current quota, please check your plan and billing details.",
                "insufficient_quota", "insufficient_quota"))
        elif mode == "error500":
            self.answer(500, "application/json", json_error(
                "The server had an error while processing your request.", "server_error", None))
        elif mode == "html503":
            self.answer(503, "text/html; charset=utf-8",
                        b"<html><head><title>503 Service Unavailable</title></head>\r\n"
                        b"<body><h1>Service Unavailable</h1></body></html>\r\n")
        elif mode == "json200error":
            self.answer(200, "application/json", json_error(
                "Invalid value for 'voice'.", "invalid_request_error", None))
        elif mode == "reset":
            self.send_head(200, "audio/mpeg", len(mp3))
            self.wfile.write(mp3[: len(mp3) // 2])
            self.wfile.flush()
            time.sleep(0.5)  # let the client read what was sent before the reset
            # Linger 0 makes the close a reset; the reader holds a reference that
            # would otherwise keep the socket open.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.rfile.close()
            self.connection.close()
        elif mode == "stall":
            time.sleep(STALL_SECONDS)
        elif mode == "stallbody":
            self.send_head(200, "audio/mpeg", len(mp3))
            self.wfile.write(mp3[: len(mp3) // 2])
            self.wfile.flush()
            time.sleep(STALL_SECONDS)
        else:
            self.answer(404, "text/plain", b"not found\n")

    def answer_no_speech(self, mode, mp3, body):
        """200 answers that are no speech of the text, or speech without a type."""
        portal = (b"<!DOCTYPE html>\r\n<html><head><title>Anmeldung erforderlich</title></head>\r\n"
                  b"<body><form action=\"/login\"><p>Bitte melden Sie sich an, um das WLAN "
                  b"zu nutzen.</p></form></body></html>\r\n")
        if mode == "notype":
            mp3 = speech_for(body, mp3, self.server.mp3_seconds)
            self.send_response(200)
            self.send_header("Content-Length", str(len(mp3)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            self.uncount()
            self.wfile.write(mp3)
            self.wfile.flush()
        elif mode == "short":
            self.answer(200, "audio/mpeg", mp3)
        elif mode == "html200":
            self.answer(200, "text/html; charset=utf-8", portal)
        elif mode == "htmlasmp3":
            self.answer(200, "audio/mpeg", portal)
        elif mode == "text200":
            self.answer(200, "text/plain; charset=utf-8", b"Service temporarily unavailable\n")
        elif mode == "png200":
            self.answer(200, "image/png", b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 4)
        elif mode == "wav200":
            self.answer(200, "audio/wav", b"RIFF\x24\x10\x00\x00WAVEfmt " + bytes(4096))
        elif mode == "octet200":
            self.answer(200, "application/octet-stream", mp3)
        elif mode == "junkafter":
            self.answer(200, "audio/mpeg", mp3 + b"<html>kein Audio</html>\n")
        elif mode == "junkbefore":
            self.answer(200, "audio/mpeg", b"<html>kein Audio</html>\n" + mp3)
        elif mode == "cutframe":
            self.answer(200, "audio/mpeg", mp3[:-100])
        else:
            return False
        return True

    def answer_retry_advice(self, mode):
        """Error answers whose headers tell the client whether and when to retry."""
        if mode == "wait429long":
            self.answer(429, "application/json", json_error(
                "Rate limit reached for requests.", "requests", "rate_limit_exceeded"),
                extra=(("Retry-After", "300"),))
        elif mode == "wait429frac":
            self.answer(429, "application/json", json_error(
                "Rate limit reached for requests.", "requests", "rate_limit_exceeded"),
                extra=(("Retry-After", "0.2"),))
        elif mode == "retry400":
            self.answer(400, "application/json", json_error(
                "Please try again.", "invalid_request_error", None),
                extra=(("x-should-retry", "true"),))
        elif mode == "zeroerror":
            self.answer(200, "application/json", b'{""er\x00r\x00or\x00": 1}')
        elif mode == "noretry500":
            self.answer(500, "application/json", json_error(
                "The request cannot succeed.", "server_error", None),
                extra=(("x-should-retry", "false"),))
        else:
            return False
        return True

    def answer_without_end(self, mode):
        """Answers that never end, for the client's size cap and deadline."""
        if mode.startswith("big") and mode[3:].isdigit():
            # Silent frames (MPEG 1 layer III, 128 kbit/s, 44.1 kHz, mono)
            # of 417 bytes, whole ones only.
            frame = b"\xff\xfb\x90\xc4" + bytes(413)
            count = (int(mode[3:]) << 20) // len(frame)
            self.send_head(200, "audio/mpeg", count * len(frame))
            piece = frame * 157  # about 64 KiB
            try:
                for _ in range(count // 157):
                    self.wfile.write(piece)
                self.wfile.write(frame * (count % 157))
                self.wfile.flush()
            except OSError:
                pass
            return True
        if mode not in ("endless", "hugelength", "drip", "dripheaders"):
            return False
        self.close_connection = True
        try:
            if mode == "dripheaders":
                self.send_response(200)
                self.flush_headers()  # the status line and a few headers, no end
                n = 0
                while True:
                    time.sleep(0.05)
                    self.wfile.write(b"X-Drip-%d: x\r\n" % n)
                    self.wfile.flush()
                    n += 1
            self.send_response(200)
            self.send_header("Content-Type", "audio/mpeg")
            if mode == "hugelength":
                self.send_header("Content-Length", str(10**12))
            elif mode == "drip":
                self.send_header("Content-Length", str(10**7))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.flush()
            if mode == "drip":
                while True:
                    time.sleep(0.05)
                    self.wfile.write(b"\xff")
                    self.wfile.flush()
            piece = b"\xff\xfb\x90\x00" * 16384  # 64 KiB
            while True:
                self.wfile.write(piece)
        except OSError:
            pass  # the client gave up, as it should
        return True

    def answer_status(self, status, mp3):
        extra = []
        if 300 <= status < 400:
            host = self.headers.get("Host") or "127.0.0.1"
            scheme = "http" if self.server.ssl_context is None else "https"
            extra.append(("Location", "%s://%s/mp3/v1/audio/speech" % (scheme, host)))
        if status == 206:
            half = len(mp3) // 2
            extra.append(("Content-Range", "bytes 0-%d/%d" % (half - 1, len(mp3))))
            mp3 = mp3[:half]
        self.answer(status, "audio/mpeg", mp3, extra=extra)

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass  # the connection was reset on purpose or by the client


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def finish_request(self, request, client_address):
        # The TLS handshake runs in the request's own thread, so a client that
        # never completes it cannot hold up the others.
        if self.ssl_context is not None:
            try:
                request = self.ssl_context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return  # e.g. a client that does not trust the certificate
        try:
            self.RequestHandlerClass(request, client_address, self)
        except OSError:
            pass
        finally:
            try:
                request.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    data = os.path.join(here, "..", "data")
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True, help="file the requests are appended to")
    parser.add_argument("--tls", choices=["trusted", "untrusted", "none"], default="trusted")
    parser.add_argument("--mp3", default=os.path.join(data, "speech", "answer.mp3"))
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.record_file = args.record
    server.record_lock = threading.Lock()
    with open(args.mp3, "rb") as f:
        server.mp3 = f.read()
    server.mp3_seconds = mp3_seconds(server.mp3) or 0.08
    server.seq_counts = {}
    server.seq_lock = threading.Lock()
    server.limited = set()
    server.active = 0
    server.connections = 0
    server.active_lock = threading.Lock()
    server.ssl_context = None
    if args.tls != "none":
        name = "server" if args.tls == "trusted" else "untrusted"
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(data, "tls", name + ".pem"),
                                os.path.join(data, "tls", name + ".key"))
        server.ssl_context = context

    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
