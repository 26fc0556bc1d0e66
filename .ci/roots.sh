# Sourced by fresh-root and walk-readme, which run commands in minimal
# Debian roots made in a folder of their own: the file systems a command in
# a root needs, and how the roots go again, whatever was left running.

root_mounts=(proc sys dev dev/pts)

# mount_root ROOT
mount_root() {
    mount -t proc proc "$1/proc"
    mount -t sysfs sys "$1/sys"
    mount --bind /dev "$1/dev"
    mount --bind /dev/pts "$1/dev/pts"
}

# unmount_root ROOT: what still runs in the root (a wine server, Xvfb, a
# daemon of its own session) is ended first, for it would hold the mounts.
unmount_root() {
    local proc i
    for proc in /proc/[0-9]*; do
        if [ "$(readlink "$proc/root" 2>/dev/null)" = "$1" ]; then
            kill -KILL "${proc#/proc/}" 2>/dev/null || true
        fi
    done
    for ((i = ${#root_mounts[@]} - 1; i >= 0; i--)); do
        umount "$1/${root_mounts[i]}" 2>/dev/null || umount -l "$1/${root_mounts[i]}" 2>/dev/null || true
    done
}

# remove_roots FOLDER NAME: removes the folder that holds the roots, once
# they are unmounted. Removing through a mount still there would remove this
# machine's own files (its /dev): then the folder stays, and NAME says so.
remove_roots() {
    if [[ "$(findmnt -rn -o TARGET)" == *"$1/"* ]]; then
        echo "$2: $1 still has file systems mounted in it; left in place" >&2
    else
        rm -rf --one-file-system "$1"
    fi
}
