"""Files for a file manager to show, and folders that only the test's mount namespace sees."""

import os
import subprocess


def make_file(path):
    """A short real video or sound for a media name: GNOME Files keeps a folder "Loading…"
    while it cannot make sense of a video that is not one."""
    extension = os.path.splitext(path)[1].lower()
    if extension == ".txt":
        with open(path, "w") as out:
            out.write("notes\n")
        return
    source = ["-f", "lavfi", "-i", "testsrc2=d=0.2:s=64x48"] if extension in (".mp4", ".mov") else \
        ["-f", "lavfi", "-i", "sine=d=0.2"]
    muxer = {".mp4": "mp4", ".mov": "mov", ".mp3": "mp3"}[extension]
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", *source, "-f", muxer, "-y", path], check=True)


def mount_empty_folder(path, work):
    """An empty tmpfs on path, seen only in this mount namespace. A folder that no package has
    made yet is made in an overlay of the nearest folder that exists, its changes kept in a
    tmpfs in work."""
    if not os.path.isdir(path):
        lower = os.path.dirname(path)
        while not os.path.isdir(lower):
            lower = os.path.dirname(lower)
        changes = os.path.join(work, "overlay")
        os.mkdir(changes)
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", changes], check=True)
        os.mkdir(os.path.join(changes, "upper"))
        os.mkdir(os.path.join(changes, "work"))
        subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                        f"lowerdir={lower},upperdir={changes}/upper,workdir={changes}/work", lower], check=True)
        os.makedirs(path)
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", path], check=True)
