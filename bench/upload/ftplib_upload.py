#!/usr/bin/python3
"""The picture upload's work in Python's ftplib, done the way a careful script would: one
connection, active mode, binary once; per folder one CWD (MKD down from the base where it
is missing); per file STOR, then SIZE checked against the local file, as the upload does.

  ftplib_fair.py HOST PORT USER PASSWORD BASEDIR LOCALTREE
LOCALTREE holds TruckPicture/M/D/S/NAME files. Prints "files SECONDS" (connect to quit).
"""
import ftplib
import os
import sys
import time


def main():
    host, port, user, password, base, tree = sys.argv[1:7]
    folders = []
    for folder, _, names in os.walk(tree):
        if names:
            rel = os.path.relpath(folder, tree).split(os.sep)
            folders.append((rel, [(os.path.join(folder, n), n, os.path.getsize(os.path.join(folder, n))) for n in sorted(names)]))
    count = 0
    start = time.perf_counter()
    ftp = ftplib.FTP()
    ftp.connect(host, int(port), timeout=10)
    ftp.login(user, password)
    ftp.set_pasv(False)
    ftp.cwd(base)
    base = ftp.pwd()
    ftp.voidcmd("TYPE I")
    for segments, files in folders:
        remote = base.rstrip("/") + "/" + "/".join(segments)
        try:
            ftp.cwd(remote)
        except ftplib.error_perm:
            ftp.cwd(base)
            for segment in segments:
                try:
                    ftp.cwd(segment)
                except ftplib.error_perm:
                    ftp.mkd(segment)
                    ftp.cwd(segment)
        for path, name, size in files:
            with open(path, "rb") as f:
                ftp.storbinary("STOR " + name, f)
            if ftp.size(name) != size:
                raise SystemExit("size of %s differs" % name)
            count += 1
    ftp.quit()
    print(count, time.perf_counter() - start)


if __name__ == "__main__":
    main()
