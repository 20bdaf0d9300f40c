#!/usr/bin/python3
"""A FUSE folder over another folder that states no size, as network and phone mounts do.

Usage: sizeless_fs.py BACKING MOUNTPOINT none|full rw|ro
  none: statfs answers 0 blocks and 0 free (gvfs's FTP, WebDAV and MTP mounts)
  full: statfs answers a size with nothing free (ISO 9660 and squashfs media)
Runs in the foreground until it is unmounted or killed.
"""

import errno
import os
import sys

try:
    from fusepy import FUSE, FuseOSError, Operations  # Debian's name for it
except ImportError:
    from fuse import FUSE, FuseOSError, Operations


class Passthrough(Operations):
    def __init__(self, backing, figures):
        self.backing = backing
        self.figures = figures

    def _real(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def __call__(self, operation, path, *arguments):
        try:
            return super().__call__(operation, self._real(path), *arguments)
        except OSError as error:
            raise FuseOSError(error.errno or errno.EIO) from error

    def statfs(self, path):
        if self.figures == "none":
            return {}
        return {"f_bsize": 4096, "f_frsize": 4096, "f_blocks": 1024, "f_bfree": 0, "f_bavail": 0,
                "f_namemax": 255}

    def getattr(self, path, fh=None):
        attributes = os.lstat(path)
        return {key: getattr(attributes, key) for key in (
            "st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime", "st_ctime")}

    def access(self, path, mode):
        if not os.access(path, mode):
            raise FuseOSError(errno.EACCES)

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(path)

    def open(self, path, flags):
        return os.open(path, flags)

    def create(self, path, mode, fi=None):
        return os.open(path, os.O_RDWR | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        os.truncate(path, length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        return 0

    def release(self, path, fh):
        os.close(fh)

    def unlink(self, path):
        os.unlink(path)

    def rename(self, old, new):
        os.rename(old, self._real(new))

    def chmod(self, path, mode):
        os.chmod(path, mode)

    def utimens(self, path, times=None):
        os.utime(path, times)

    def mkdir(self, path, mode):
        os.mkdir(path, mode)

    def rmdir(self, path):
        os.rmdir(path)


def main():
    backing, mountpoint, figures, access = sys.argv[1:5]
    FUSE(Passthrough(os.path.realpath(backing), figures), mountpoint, foreground=True, nothreads=True,
         ro=access == "ro")


if __name__ == "__main__":
    main()
