#!/usr/bin/env python3
"""A small HTTP(S) server for the download tests, on 127.0.0.1 and a port the
system picks. It prints "PORT <n>" once listening and serves until killed.

Paths:
  /size/N        N bytes of the pattern, with a length
  /nolen/N       N bytes of the pattern, no length (the connection closes)
  /status/C      status C with a short body
  /short         a length of 1000, then 500 bytes and the connection closes
  /stall         a length of 100000, 10 bytes, then nothing for 60 s
  /huge          a length of 10 GB, the pattern streamed until the client leaves
  /slow/N        N bytes in 1024-byte pieces, 5 ms apart
  /redirect?to=U a 302 to U
  /loop/N        a 302 to /loop/N+1, without end
  /echo          the request line, the header lines and the body, and the
                 connection's number (one per accepted connection)
  /disposition   a body with a Content-Disposition header
  /hostile/K     a malformed response written raw (see HOSTILE), then the
                 connection closes; "silent" sends nothing for 60 s

The pattern: byte i of a body is ((i % 65536) * 7 + 3) % 256.
"""
import gzip
import http.server
import itertools
import socketserver
import ssl
import sys
import time
import urllib.parse

BLOCK = bytes(((i * 7 + 3) & 255) for i in range(65536))
CONNECTIONS = itertools.count(1)

# Responses no sound server sends.
HOSTILE = {
    "longline": b"HTTP/1.1 200 OK\r\nX-Long: " + b"a" * (1 << 20) + b"\r\nContent-Length: 2\r\n\r\nok",
    "manyheaders": b"HTTP/1.1 200 OK\r\n" + b"X-N: v\r\n" * 100000 + b"Content-Length: 2\r\n\r\nok",
    "badchunk": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
    "hugechunk": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\nabc\r\n",
    "negativelength": b"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello",
    "wordlength": b"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nhello",
    "crlocation": b"HTTP/1.1 302 Found\r\nLocation: /size/10\rSet-Cookie: a=b\r\nContent-Length: 0\r\n\r\n",
}


def gzip_bomb():
    """64 MiB of zeros compressed to about 64 KiB, with a gzip encoding."""
    body = gzip.compress(bytes(64 << 20), 9)
    return b"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: %d\r\n\r\n" % len(body) + body


def pattern(count):
    sent = 0
    while sent < count:
        n = min(len(BLOCK), count - sent)
        yield BLOCK[:n]
        sent += n


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.connection_number = next(CONNECTIONS)

    def log_message(self, *args):
        pass

    def send_body(self, body, status=200, length=True, extra=()):
        self.send_response(status)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def stream(self, declared, count, pause=0.0, piece=65536):
        self.send_response(200)
        if declared is None:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(declared))
        self.end_headers()
        try:
            for block in pattern(count):
                for i in range(0, len(block), piece):
                    self.wfile.write(block[i:i + piece])
                    if pause:
                        self.wfile.flush()
                        time.sleep(pause)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True if declared != count else self.close_connection

    def do_POST(self):
        self.do_GET()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        head = parts[0]
        arg = parts[1] if len(parts) > 1 else ""
        if head == "size":
            self.stream(int(arg), int(arg))
        elif head == "nolen":
            self.stream(None, int(arg))
        elif head == "status":
            self.send_body(b"status page " + arg.encode(), status=int(arg))
        elif head == "short":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(BLOCK[:500])
            self.wfile.flush()
            self.close_connection = True
        elif head == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(BLOCK[:10])
            self.wfile.flush()
            time.sleep(60)
            self.close_connection = True
        elif head == "huge":
            self.stream(10 * 1000 ** 3, 10 * 1000 ** 3)
        elif head == "slow":
            self.stream(int(arg), int(arg), pause=0.005, piece=1024)
        elif head == "redirect":
            to = urllib.parse.parse_qs(url.query)["to"][0]
            self.send_body(b"moved", status=302, extra=[("Location", to)])
        elif head == "loop":
            self.send_body(b"again", status=302, extra=[("Location", "/loop/%d" % (int(arg or 0) + 1))])
        elif head == "echo":
            length = int(self.headers.get("Content-Length", "0") or 0)
            body = self.rfile.read(length) if length else b""
            text = self.requestline + "\r\n" + "".join("%s: %s\r\n" % kv for kv in self.headers.items())
            text += "\r\n" + body.decode("latin-1") + "\r\nconnection=%d" % self.connection_number
            self.send_body(text.encode("latin-1"))
        elif head == "hostile":
            if arg == "silent":
                time.sleep(60)
            else:
                self.wfile.write(gzip_bomb() if arg == "gzip" else HOSTILE[arg])
                self.wfile.flush()
            self.close_connection = True
        elif head == "disposition":
            self.send_body(b"named", extra=[("Content-Disposition", 'attachment; filename="a.bin"')])
        else:
            self.send_body(b"no such path", status=404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) >= 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[1], sys.argv[2])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
