# Sourced by the tests that work in a throwaway copy of this machine, inside their private
# mount namespace.
# mount_throwaway_root WORK: mounts a tmpfs on WORK and, at WORK/root, an overlay of / whose
# changes stay in that tmpfs, with /dev, /proc and an empty /tmp; sets root=WORK/root.
mount_throwaway_root() {
  local work=$1
  mount -t tmpfs -o size=4g,mode=700 quillon-test "$work"
  mkdir "$work/upper" "$work/work" "$work/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/work" "$work/root"
  root=$work/root
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  mount -t tmpfs tmpfs "$root/tmp"
}
