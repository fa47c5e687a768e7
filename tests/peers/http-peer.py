"""The web server of the "http" test fixture: Python's http.server over a folder the tests
fill, plus two paths for the failures a picture view must survive:

  /status/NNN[/...]   answers with HTTP status NNN and a short text body
  /stall[/...]        reads the request and never answers (until the server stops)

Every other path is served from the folder by http.server's own handler.
"""
import argparse
import functools
import http.server
import threading

stopping = threading.Event()


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        parts = self.path.split("?", 1)[0].strip("/").split("/")
        if parts[0] == "status" and len(parts) > 1 and parts[1].isdigit():
            body = b"status page\n"
            self.send_response(int(parts[1]))
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if parts[0] == "stall":
            stopping.wait()
            return
        super().do_GET()

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    handler = functools.partial(Handler, directory=args.root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    server.daemon_threads = True
    # Listening from here on: the peer script waits for this line (and the port, when 0).
    print("ready %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    finally:
        stopping.set()


if __name__ == "__main__":
    main()
