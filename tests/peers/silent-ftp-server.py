#!/usr/bin/python3
"""An FTP server that logs in and then hangs: CWD is read and never answered.

  silent-ftp-server.py [--port N] [--answer-cwd N]

Prints "ready PORT" once it listens on 127.0.0.1, then "got VERB" for each command it
reads (never an argument, so no password). It answers the greeting, USER, PASS, PWD, TYPE,
SYST and QUIT, and the first N CWD of a connection (none by default); after the next CWD it
answers nothing more on that connection, as a server that hangs part way, and keeps the
connection open until the client closes it.
"""
import argparse
import socketserver
import sys
import threading

lock = threading.Lock()


def report(text):
    with lock:
        print(text, flush=True)


class Handler(socketserver.StreamRequestHandler):
    def send(self, text):
        self.wfile.write((text + "\r\n").encode("ascii"))
        self.wfile.flush()

    def handle(self):
        self.send("220 silent server ready")
        silent = False
        answered = 0
        for raw in self.rfile:
            verb = raw.decode("utf-8", "replace").strip().split(" ", 1)[0].upper()
            report("got " + verb)
            if silent:
                continue
            if verb == "USER":
                self.send("331 Password required")
            elif verb == "PASS":
                self.send("230 Logged in")
            elif verb == "PWD":
                self.send('257 "/" is the current directory')
            elif verb == "TYPE":
                self.send("200 Type set")
            elif verb == "SYST":
                self.send("215 UNIX Type: L8")
            elif verb == "QUIT":
                self.send("221 Goodbye")
                return
            elif verb == "CWD" and answered < self.server.answer_cwd:
                answered += 1
                self.send("250 Directory changed")
            elif verb == "CWD":
                silent = True
            else:
                self.send("502 Command not implemented")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--answer-cwd", type=int, default=0)
    args = parser.parse_args()
    with Server(("127.0.0.1", args.port), Handler) as server:
        server.answer_cwd = args.answer_cwd
        report("ready %d" % server.server_address[1])
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
