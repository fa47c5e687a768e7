#!/usr/bin/python3
"""An FTP server on pyftpdlib for the tests, with fault switches a real server can show.

  pyftpdlib-server.py --root DIR --user NAME --password-file FILE [--port N]
                      [--truncate-user NAME] [--stop-after N] [--long-reply-port N]
                      [--silent-quit]

Prints "ready PORT" once it listens. Every user logs into DIR with full rights.
--truncate-user: files that user stores lose their last byte once received, as a server
whose disk filled up would keep them. --stop-after N: the process ends right after the
N-th stored file, as a server that goes down in the middle of a run. --long-reply-port:
a second server whose greeting line is far longer than any client takes. --silent-quit:
QUIT is never answered, as a server that hangs.
"""
import argparse
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer
from pyftpdlib.ioloop import IOLoop


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password-file", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--truncate-user")
    parser.add_argument("--stop-after", type=int, default=0)
    parser.add_argument("--long-reply-port", type=int, default=-1)
    parser.add_argument("--silent-quit", action="store_true")
    args = parser.parse_args()

    with open(args.password_file, encoding="utf-8") as f:
        password = f.read().strip()
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.root, perm="elradfmwMT")
    if args.truncate_user:
        authorizer.add_user(args.truncate_user, password, args.root, perm="elradfmwMT")

    stored = [0]

    class Handler(FTPHandler):
        def on_file_received(self, file):
            if args.truncate_user and self.username == args.truncate_user:
                size = os.path.getsize(file)
                if size > 0:
                    os.truncate(file, size - 1)
            stored[0] += 1
            if args.stop_after and stored[0] >= args.stop_after:
                os._exit(0)

    if args.silent_quit:
        Handler.ftp_QUIT = lambda self, line: None

    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    # Each connection is served on a thread with an IO loop of its own. On one loop shared by
    # all, pyftpdlib now and then loses a connection's socket while others open and close at
    # the same moment (a login never answered, a data connection never made): a whole test
    # suite's parallel clients hit that.
    ioloop = IOLoop.instance()
    server = ThreadedFTPServer(("127.0.0.1", args.port), Handler, ioloop=ioloop)
    port = server.socket.getsockname()[1]
    line = "ready %d" % port

    if args.long_reply_port >= 0:
        class LongHandler(FTPHandler):
            banner = "x" * 100000
        LongHandler.authorizer = authorizer
        long_server = ThreadedFTPServer(("127.0.0.1", args.long_reply_port), LongHandler, ioloop=ioloop)
        line += " %d" % long_server.socket.getsockname()[1]

    print(line, flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
