#!/usr/bin/python3
"""An SFTP (version 3) server that lies, for the client's tests: run by the test sshd as the
connection's SFTP program, on standard input and output.

It serves a small made-up tree:

    /                 a folder holding "hostile", "endless", "bad" and "big.bin"
    /hostile          a folder whose listing holds the names of NAMES
    /hostile/inner    a folder holding "../../climbed.txt" and "ok.txt"
    /endless          a folder whose listing never ends (100 names every 10 ms)
    /bad              an empty folder
    /huge             a folder of three files whose sizes are 2^63-1, 2^63-1 and 2^64-1
    /deep             a folder holding a folder "d", which holds a folder "d", without end
    any other path    a file whose contents are "contents of <path>\n"

The first argument names a file whose first line is the mode: what the server does wrong (any
other mode, "plain" say, answers everything right).

    unknown-id         reading /bad is answered for a request never made
    unknown-id-flood   ... and so on without end
    wrong-type         reading /bad is answered with a file's contents
    length-too-large   reading /bad is answered with a message length of 0xFFFFFFFF
    length-zero        ... with a message length of 0
    count-too-large    reading /bad announces 2^32-1 entries and holds one
    hang-up            reading /bad ends the server (the SSH connection stays up)
    count-zero         reading /bad gives a list of no entries (the end is a status)
    string-too-long    reading /bad holds a name longer than its message
    handle-too-long    opening /bad or /big.bin gives a handle of 1,000,000 bytes, and opening a
                       file in /up (to write it) one of 100,000 bytes
    read-too-much      reading /big.bin gives more bytes than asked for
    size-too-large     /big.bin has the size 2^64-1, and contents without end
    short-reads        /big.bin has the 1 MB of PATTERN, never more than 10,000 bytes an answer
                       (as a server may have it: not a lie)
    trickle            /big.bin has 1 MB, and every read of it gives one byte, 2 ms later
    long-names         the names of /endless are 60,000 bytes long, 4 a message

The second argument names a file where the server notes what it opened and closed ("opendir
<path>", "open <path>", "close <path>"), so that a test sees what reached it.
"""
import struct
import sys
import time

FXP_INIT, FXP_VERSION, FXP_OPEN, FXP_CLOSE, FXP_READ, FXP_WRITE, FXP_LSTAT, FXP_FSTAT = 1, 2, 3, 4, 5, 6, 7, 8
FXP_SETSTAT, FXP_FSETSTAT, FXP_OPENDIR, FXP_READDIR, FXP_REMOVE, FXP_MKDIR, FXP_RMDIR = 9, 10, 11, 12, 13, 14, 15
FXP_REALPATH, FXP_STAT, FXP_RENAME = 16, 17, 18
FXP_STATUS, FXP_HANDLE, FXP_DATA, FXP_NAME, FXP_ATTRS = 101, 102, 103, 104, 105
FX_OK, FX_EOF, FX_NO_SUCH_FILE, FX_FAILURE, FX_OP_UNSUPPORTED = 0, 1, 2, 4, 8
ATTR_SIZE, ATTR_PERMISSIONS, ATTR_ACMODTIME = 0x1, 0x4, 0x8
FOLDER, FILE = 0o040755, 0o100644
TIME = 1600000000

# The listing of /hostile: names no entry of a folder can have, next to plain ones.
NAMES = [
    (b".", FOLDER), (b"..", FOLDER),
    (b"../escape.txt", FILE), (b"sub/inner.txt", FILE), (b"/tmp/velmora-hostile-absolute.txt", FILE),
    (b"..", FILE), (b"", FILE), (b"nul\0name.txt", FILE), (b"\0", FILE),
    (b"twice.txt", FILE), (b"twice.txt", FILE), (b"caf\xe9 \xff.txt", FILE), (b"plain.txt", FILE),
    (b"../up", FOLDER), (b"inner", FOLDER),
]
# 1 MB that shows any byte out of place.
PATTERN = bytes((i * 7 + (i >> 11)) & 0xFF for i in range(1 << 20))
INNER = [(b"../../climbed.txt", FILE), (b"ok.txt", FILE)]
ROOT = [(b"hostile", FOLDER), (b"endless", FOLDER), (b"bad", FOLDER), (b"deep", FOLDER), (b"huge", FOLDER),
        (b"big.bin", FILE)]
FOLDERS = {b"/": ROOT, b"/hostile": NAMES, b"/hostile/inner": INNER, b"/endless": None, b"/bad": [], b"/huge": []}
# The listing of /huge: sizes no file has, as (name, mode, size).
HUGE = [(b"a", FILE, (1 << 63) - 1), (b"b", FILE, (1 << 63) - 1), (b"c", FILE, (1 << 64) - 1)]

u32 = lambda value: struct.pack(">I", value & 0xFFFFFFFF)
u64 = lambda value: struct.pack(">Q", value & 0xFFFFFFFFFFFFFFFF)
string = lambda data: u32(len(data)) + data


def attrs(mode, size=0):
    return u32(ATTR_SIZE | ATTR_PERMISSIONS | ATTR_ACMODTIME) + u64(size) + u32(mode) + u32(TIME) + u32(TIME)


def longname(name, mode, size):
    """The line "ls -l" shows for the entry, as OpenSSH's server sends it (clients read the owner from it)."""
    kind = b"d" if mode == FOLDER else b"-"
    return kind + b"rw-r--r--    1 peer     peer     %8d Sep 13  2020 " % size + name


def contents(path):
    return b"contents of " + path + b"\n"


class Request:
    def __init__(self, body):
        self.body, self.pos = body, 0

    def u32(self):
        value = struct.unpack(">I", self.body[self.pos:self.pos + 4])[0]
        self.pos += 4
        return value

    def u64(self):
        value = struct.unpack(">Q", self.body[self.pos:self.pos + 8])[0]
        self.pos += 8
        return value

    def string(self):
        length = self.u32()
        value = self.body[self.pos:self.pos + length]
        self.pos += length
        return value


class Server:
    def __init__(self, mode, journal):
        self.mode, self.journal = mode, journal
        self.out = sys.stdout.buffer
        self.handles = {}  # handle -> (path, folder entries left or None for a file)
        self.next_handle = 0
        self.listed = 0  # entries handed out by an endless listing

    def send(self, kind, body):
        self.out.write(u32(len(body) + 1) + bytes([kind]) + body)
        self.out.flush()

    def status(self, rid, code, text=b""):
        self.send(FXP_STATUS, u32(rid) + u32(code) + string(text) + string(b""))

    def names(self, rid, entries):
        body = u32(rid) + u32(len(entries))
        for name, mode, size in entries:
            body += string(name) + string(longname(name, mode, size)) + attrs(mode, size)
        self.send(FXP_NAME, body)

    def handle(self, rid, path, entries):
        token = b"%d" % self.next_handle
        self.next_handle += 1
        self.handles[token] = [path, entries]
        self.send(FXP_HANDLE, u32(rid) + string(token))

    def note(self, text):
        if self.journal:
            with open(self.journal, "ab") as log:
                log.write(text + b"\n")

    # ---- the plain server -------------------------------------------------------------

    def kind(self, path):
        return FOLDER if path in FOLDERS or path.startswith(b"/deep") else FILE

    def on_stat(self, rid, req):
        path = req.string()
        mode = self.kind(path)
        size = 0 if mode == FOLDER else len(contents(path))
        self.send(FXP_ATTRS, u32(rid) + attrs(mode, size))

    def on_opendir(self, rid, req):
        path = req.string()
        if path not in FOLDERS and not path.startswith(b"/deep"):
            return self.status(rid, FX_NO_SUCH_FILE, b"No such file")
        self.note(b"opendir " + path)
        entries = FOLDERS.get(path, [(b"d", FOLDER)])
        if path == b"/huge":
            return self.handle(rid, path, list(HUGE))
        self.handle(rid, path, None if entries is None else [(n, m, len(contents(path + b"/" + n))) for n, m in entries])

    def on_readdir(self, rid, req):
        token = req.string()
        if token not in self.handles:
            return self.status(rid, FX_FAILURE, b"Bad handle")
        path, entries = self.handles[token]
        if entries is None:  # the endless listing: always more, at a pace a test can watch
            if self.mode == "long-names":
                batch = [(b"%09d-" % (self.listed + i) + b"n" * 60000, FILE, 1) for i in range(4)]
            else:
                time.sleep(0.01)
                batch = [(b"entry-%09d" % (self.listed + i), FILE, 1) for i in range(100)]
            self.listed += len(batch)
            return self.names(rid, batch)
        if not entries:
            return self.status(rid, FX_EOF, b"End of file")
        self.handles[token][1] = []
        self.names(rid, entries)

    def on_open(self, rid, req):
        path = req.string()
        if path in FOLDERS:
            return self.status(rid, FX_FAILURE, b"Is a folder")
        self.note(b"open " + path)
        self.handle(rid, path, None)

    def on_read(self, rid, req):
        token, offset, length = req.string(), req.u64(), req.u32()
        if token not in self.handles:
            return self.status(rid, FX_FAILURE, b"Bad handle")
        data = contents(self.handles[token][0])[offset:offset + length]
        if not data:
            return self.status(rid, FX_EOF, b"End of file")
        self.send(FXP_DATA, u32(rid) + string(data))

    def on_close(self, rid, req):
        path = self.handles.pop(req.string(), [b"?"])[0]
        self.note(b"close " + path)
        self.status(rid, FX_OK)

    def on_realpath(self, rid, req):
        path = req.string()
        self.names(rid, [(b"/" if path in (b".", b"") else path, FOLDER, 0)])

    def on_other(self, rid, req):
        self.status(rid, FX_OP_UNSUPPORTED, b"Not here")

    # ---- the lies ---------------------------------------------------------------------

    def target(self, kind, body):
        """The path a request is about (through its handle), or None."""
        req = Request(body)
        req.u32()
        first = req.string()
        if kind in (FXP_READDIR, FXP_READ, FXP_CLOSE):
            return self.handles.get(first, [None])[0]
        return first

    def lie(self, kind, rid, path, body):
        """Answers a request the way the mode has it; False where it answers right."""
        mode = self.mode
        if kind in (FXP_OPENDIR, FXP_OPEN) and mode == "handle-too-long" and path in (b"/bad", b"/big.bin"):
            self.handles[b"h" * 1000000] = [path, [] if kind == FXP_OPENDIR else None]  # 1 MB for one handle
            self.send(FXP_HANDLE, u32(rid) + string(b"h" * 1000000))
            return True
        if kind == FXP_OPEN and mode == "handle-too-long" and path.startswith(b"/up/"):  # an upload's file
            self.handles[b"u" * 100000] = [path, None]
            self.send(FXP_HANDLE, u32(rid) + string(b"u" * 100000))
            return True
        if path == b"/big.bin":
            if kind == FXP_READ and mode == "read-too-much":  # more bytes than asked for
                self.send(FXP_DATA, u32(rid) + string(b"x" * 40000))
                return True
            if kind in (FXP_STAT, FXP_LSTAT) and mode == "size-too-large":
                self.send(FXP_ATTRS, u32(rid) + attrs(FILE, 0xFFFFFFFFFFFFFFFF))
                return True
            if kind == FXP_READ and mode == "size-too-large":  # and no end to it
                req = Request(body)
                req.u32(), req.string(), req.u64()
                self.send(FXP_DATA, u32(rid) + string(b"x" * req.u32()))
                return True
            if kind in (FXP_STAT, FXP_LSTAT) and mode == "short-reads":
                self.send(FXP_ATTRS, u32(rid) + attrs(FILE, len(PATTERN)))
                return True
            if kind == FXP_READ and mode == "short-reads":  # never more than 10,000 bytes an answer
                req = Request(body)
                req.u32(), req.string()
                offset = req.u64()
                data = PATTERN[offset:offset + min(req.u32(), 10000)]
                if data:
                    self.send(FXP_DATA, u32(rid) + string(data))
                else:
                    self.status(rid, FX_EOF, b"End of file")
                return True
            if kind in (FXP_STAT, FXP_LSTAT) and mode == "trickle":
                self.send(FXP_ATTRS, u32(rid) + attrs(FILE, 1 << 20))
                return True
            if kind == FXP_READ and mode == "trickle":  # one byte an answer, each after a while
                time.sleep(0.002)
                self.send(FXP_DATA, u32(rid) + string(b"t"))
                return True
            return False
        if path != b"/bad":
            return False
        if kind != FXP_READDIR:
            return False
        if mode == "unknown-id":  # an answer to a request never made, then silence
            self.status(rid + 1000, FX_OK)
        elif mode == "unknown-id-flood":  # answers to requests never made, without end
            while True:
                self.status(rid + 1000, FX_OK)
        elif mode == "wrong-type":  # a file's contents where the folder's entries belong
            self.send(FXP_DATA, u32(rid) + string(b"not a listing"))
        elif mode == "length-too-large":  # a length no message has, then what follows it
            self.out.write(u32(0xFFFFFFFF) + bytes([FXP_STATUS]) + u32(rid) + u32(FX_OK))
            self.out.flush()
        elif mode == "length-zero":
            self.out.write(u32(0) + bytes([FXP_STATUS]) + u32(rid) + u32(FX_OK))
            self.out.flush()
        elif mode == "count-too-large":  # more entries announced than the message holds
            self.send(FXP_NAME, u32(rid) + u32(0xFFFFFFFF) + string(b"one") + string(longname(b"one", FILE, 1)) + attrs(FILE, 1))
        elif mode == "hang-up":  # the SFTP server ends, the SSH connection stays
            sys.exit(0)
        elif mode == "count-zero":  # a list of no entries, which is no answer
            self.names(rid, [])
        elif mode == "string-too-long":  # a name longer than the message
            self.send(FXP_NAME, u32(rid) + u32(1) + u32(0xFFFFFFF0) + b"one")
        else:
            return False
        return True

    def serve(self):
        read = sys.stdin.buffer.read
        handlers = {FXP_STAT: self.on_stat, FXP_LSTAT: self.on_stat, FXP_OPENDIR: self.on_opendir,
                    FXP_READDIR: self.on_readdir, FXP_OPEN: self.on_open, FXP_READ: self.on_read,
                    FXP_CLOSE: self.on_close, FXP_REALPATH: self.on_realpath}
        while True:
            header = read(5)
            if len(header) < 5:
                return
            length, kind = struct.unpack(">IB", header)
            body = read(length - 1)
            if kind == FXP_INIT:
                self.send(FXP_VERSION, u32(3))
                continue
            req = Request(body)
            rid = req.u32()
            if not self.lie(kind, rid, self.target(kind, body), body):
                handlers.get(kind, self.on_other)(rid, req)


def main():
    with open(sys.argv[1], "rb") as chosen:
        mode = chosen.readline().strip().decode()
    try:
        Server(mode, sys.argv[2] if len(sys.argv) > 2 else None).serve()
    except BrokenPipeError:
        pass  # the client went


if __name__ == "__main__":
    main()
