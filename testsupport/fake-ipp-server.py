#!/usr/bin/env python3
"""A CUPS server stand-in on a free loopback port that answers the two requests the CUPS back
end makes (CUPS-Get-Printers and Get-Printer-Attributes) the way a hostile or broken server
would: floods of media, extreme sizes, slow drips, answers without end, refusals with control
characters in their status message. For the end-to-end tests of the spooler's limits.

    fake-ipp-server.py --port-file PATH [--queue NAME|DEVICE-URI|MAKE-AND-MODEL]...
                       [--list MODE] [--one MODE] [--media NAME]... [--media-flood N]
                       [--log PATH]

MODE says how a request is answered (--list: CUPS-Get-Printers, --one: Get-Printer-Attributes):
  answer            at once (the default)
  delay:SECONDS     after SECONDS
  drip:MS           one byte every MS milliseconds
  endless           the answer, then further values of its last attribute for ever
  refuse:TEXT       status server-error-internal-error with status-message TEXT (Python
                    escapes such as \\x1b are decoded)
The port goes to --port-file once the server listens; each request's operation is appended to
--log. The server runs until it is killed.
"""

import argparse
import os
import socketserver
import struct
import threading
import time

OP_GET_PRINTER_ATTRIBUTES = 0x000B
OP_CUPS_GET_PRINTERS = 0x4002

TAG_OPERATION, TAG_END, TAG_PRINTER = 0x01, 0x03, 0x04
TAG_INTEGER, TAG_ENUM = 0x21, 0x23
TAG_TEXT, TAG_NAME, TAG_KEYWORD, TAG_URI = 0x41, 0x42, 0x44, 0x45
TAG_CHARSET, TAG_LANGUAGE = 0x47, 0x48


def attribute(tag, name, *values):
    parts = []
    for i, value in enumerate(values):
        if isinstance(value, int):
            data = struct.pack(">i", value)
        else:
            data = value.encode("utf-8", "surrogateescape")
        label = name.encode() if i == 0 else b""
        parts += [struct.pack(">BH", tag, len(label)), label, struct.pack(">H", len(data)), data]
    return b"".join(parts)


def answer(request_id, status, queues, media, message=None):
    """An IPP answer listing `queues` ((name, uri, make and model) triples), each with the
    encoded media-supported attribute `media` (b"" for none)."""
    out = [struct.pack(">BBHI", 2, 0, status, request_id), bytes([TAG_OPERATION]),
           attribute(TAG_CHARSET, "attributes-charset", "utf-8"),
           attribute(TAG_LANGUAGE, "attributes-natural-language", "en")]
    if message is not None:
        out.append(attribute(TAG_TEXT, "status-message", message))
    for name, uri, model in queues:
        out += [bytes([TAG_PRINTER]),
                attribute(TAG_NAME, "printer-name", name),
                attribute(TAG_URI, "device-uri", uri),
                attribute(TAG_TEXT, "printer-make-and-model", model),
                attribute(TAG_ENUM, "printer-state", 3),
                attribute(TAG_ENUM, "printer-type", 0),
                attribute(TAG_URI, "printer-uri-supported", "ipp://localhost/printers/" + name)]
        if media:
            out.append(media)
    out.append(bytes([TAG_END]))
    return b"".join(out)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        data = b""
        while b"\r\n\r\n" not in data:
            got = conn.recv(65536)
            if not got:
                return
            data += got
        head, body = data.split(b"\r\n\r\n", 1)
        length = 0
        chunked = False
        for line in head.split(b"\r\n")[1:]:
            key, _, value = line.partition(b":")
            if key.strip().lower() == b"content-length":
                length = int(value.strip())
            if key.strip().lower() == b"transfer-encoding" and b"chunked" in value.lower():
                chunked = True
        if chunked:
            while not body.endswith(b"0\r\n\r\n"):
                got = conn.recv(65536)
                if not got:
                    return
                body += got
            body = dechunk(body)
        else:
            while len(body) < length:
                got = conn.recv(65536)
                if not got:
                    return
                body += got
        if len(body) < 8:
            return
        operation, request_id = struct.unpack(">HI", body[2:8])
        settings = self.server.settings
        queues = settings.queues
        mode = settings.list_mode
        if operation == OP_GET_PRINTER_ATTRIBUTES:
            mode = settings.one_mode
            queues = [q for q in queues if ("/printers/" + q[0]).encode() in body][:1]
        with settings.log_lock:
            if settings.log:
                with open(settings.log, "a") as log:
                    log.write("%#06x\n" % operation)
        status, message = (0 if queues else 0x0406), None
        if mode.startswith("refuse:"):
            status = 0x0500
            message = mode[len("refuse:"):].encode().decode("unicode_escape")
        reply = answer(request_id, status, queues, settings.media, message)
        try:
            if mode == "endless":
                send_for_ever(conn, reply)
                return
            if mode.startswith("delay:"):
                time.sleep(float(mode[len("delay:"):]))
            whole = http_head(len(reply)) + reply
            if mode.startswith("drip:"):
                pause = float(mode[len("drip:"):]) / 1000
                for i in range(len(whole)):
                    conn.sendall(whole[i:i + 1])
                    time.sleep(pause)
            else:
                conn.sendall(whole)
        except OSError:
            pass  # the client went away, as it should when it gives up


def http_head(length):
    text = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nConnection: close\r\n"
    if length is None:
        text += "Transfer-Encoding: chunked\r\n\r\n"
    else:
        text += "Content-Length: %d\r\n\r\n" % length
    return text.encode()


def chunk(data):
    return b"%x\r\n" % len(data) + data + b"\r\n"


def dechunk(data):
    out = b""
    while True:
        size_line, _, rest = data.partition(b"\r\n")
        size = int(size_line.split(b";")[0], 16)
        if size == 0:
            return out
        out += rest[:size]
        data = rest[size + 2:]


def send_for_ever(conn, reply):
    """The answer without its end tag, then more values of its last attribute until the client
    closes the connection."""
    more = bytes([TAG_KEYWORD]) + b"\x00\x00" + b"\x00\x08oe_x_1in"  # one more value
    conn.sendall(http_head(None) + chunk(reply[:-1]))
    block = chunk(more * 4000)
    while True:
        conn.sendall(block)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--queue", action="append", default=[])
    parser.add_argument("--list", default="answer", dest="list_mode")
    parser.add_argument("--one", default="answer", dest="one_mode")
    parser.add_argument("--media", action="append", default=[])
    parser.add_argument("--media-flood", type=int, default=0)
    parser.add_argument("--log")
    settings = parser.parse_args()
    settings.queues = [tuple(q.split("|", 2)) for q in settings.queue]
    settings.media = list(settings.media) + [
        "custom_f%d_%dx%dmm" % (i, 10 + i % 300, 10 + i // 300) for i in range(settings.media_flood)]
    # Encoded once: a flood of media takes a while to encode.
    settings.media = attribute(TAG_KEYWORD, "media-supported", *settings.media) if settings.media \
        else b""
    settings.log_lock = threading.Lock()
    socketserver.ThreadingTCPServer.allow_reuse_address = True
    socketserver.ThreadingTCPServer.daemon_threads = True
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
    server.settings = settings
    with open(settings.port_file + ".part", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.rename(settings.port_file + ".part", settings.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
