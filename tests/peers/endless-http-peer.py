"""The web server of the "endless-http" test fixture: picture addresses whose bodies a
picture view must not keep for ever.

  /endless/...    200 image/jpeg without a length: a JPEG's first bytes, then filler at
                  about 50 MB/s until the client goes away
  /trickle/...    200 image/jpeg without a length: 1 KB every 0.1 s, never ending
  /declared/N/... 200 image/jpeg announcing Content-Length N, then filler as /endless

Each answer ends when the client closes its connection; nothing is kept.
"""
import argparse
import http.server
import threading
import time

stopping = threading.Event()
JPEG_START = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        parts = self.path.split("?", 1)[0].strip("/").split("/")
        if parts[0] == "endless":
            self.stream(None, 256 * 1024, 0.005)
        elif parts[0] == "trickle":
            self.stream(None, 1024, 0.1)
        elif parts[0] == "declared" and len(parts) > 1 and parts[1].isdigit():
            self.stream(int(parts[1]), 256 * 1024, 0.005)
        else:
            self.send_error(404)

    def stream(self, length, chunk, pause):
        self.send_response(200)
        self.send_header("Content-Type", "image/jpeg")
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        filler = b"\x00" * chunk
        try:
            self.wfile.write(JPEG_START)
            while not stopping.is_set():
                self.wfile.write(filler)
                self.wfile.flush()
                time.sleep(pause)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    # Listening from here on: the peer script waits for this line (and the port, when 0).
    print("ready %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    finally:
        stopping.set()


if __name__ == "__main__":
    main()
