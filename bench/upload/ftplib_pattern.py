#!/usr/bin/python3
"""The upload's FTP pattern in Python's ftplib, for comparison: one connection, active
mode, binary; per file CWD each level (MKD where missing), STOR, CDUP each level.

  ftplib_pattern.py HOST PORT USER PASSWORD BASEDIR LOCALTREE
LOCALTREE holds TruckPicture/M/D/S/NAME files. Prints "files SECONDS".
"""
import ftplib
import os
import sys
import time


def main():
    host, port, user, password, base, tree = sys.argv[1:7]
    files = []
    for folder, _, names in os.walk(tree):
        for name in names:
            rel = os.path.relpath(os.path.join(folder, name), tree)
            files.append((rel.split(os.sep)[:-1], os.path.join(folder, name), name))
    start = time.perf_counter()
    ftp = ftplib.FTP()
    ftp.connect(host, int(port), timeout=10)
    ftp.login(user, password)
    ftp.set_pasv(False)
    ftp.cwd(base)
    ftp.voidcmd("TYPE I")
    for segments, path, name in files:
        for segment in segments:
            try:
                ftp.cwd(segment)
            except ftplib.error_perm:
                ftp.mkd(segment)
                ftp.cwd(segment)
        with open(path, "rb") as f:
            ftp.storbinary("STOR " + name, f)
        for _ in segments:
            ftp.voidcmd("CDUP")
    ftp.quit()
    print(len(files), time.perf_counter() - start)


if __name__ == "__main__":
    main()
