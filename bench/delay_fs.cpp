// A read-only passthrough file system whose every open, getattr and read waits a fixed time
// before it answers, as a file share (SMB, NFS) does for each round trip to its server.
//
//   delay_fs SOURCE MOUNTPOINT --delay-us N [fuse options, e.g. -f]
//
// The wait is a sleep in the thread that serves the request, and fuse_main runs its
// multithreaded loop (no -s), so requests that arrive together wait together: a reader that
// keeps several requests in flight gains, as it would on a share. A shim that delays the
// calling thread could not show that. Debian packages no such delaying passthrough, and one
// written with python3-fusepy would add the interpreter's own cost to every request, so this
// one is written against libfuse3's high-level API.
//
// The mount gets ro, attr_timeout=0, entry_timeout=0 and negative_timeout=0, so the kernel
// asks again for every lookup and attribute, and every file is opened with direct_io, so each
// read reaches this process (and pays the delay) instead of being served from the page cache.
// direct_io is chosen over merely turning kernel_cache off because the kernel would still keep
// pages read within one open, and read ahead in large blocks that hide the per-request cost.
//
// libfuse 3.14 prints "Ignoring invalid max threads value" at every mount, though no thread
// limit is given here; it is harmless: requests that arrive together are still served together.

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string source_root;
long delay_us = 0;

void wait_delay() {
    if (delay_us > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    }
}

// The path under SOURCE of a path the kernel names ("/" is SOURCE itself).
std::string real_path(const char* path) {
    return source_root + path;
}

int do_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    wait_delay();
    int result =
        fi != nullptr ? fstat(static_cast<int>(fi->fh), st) : lstat(real_path(path).c_str(), st);
    return result == -1 ? -errno : 0;
}

int do_readlink(const char* path, char* buffer, size_t size) {
    if (size == 0) {
        return -EINVAL;
    }
    ssize_t length = readlink(real_path(path).c_str(), buffer, size - 1);
    if (length == -1) {
        return -errno;
    }
    buffer[length] = '\0';
    return 0;
}

int do_readdir(const char* path, void* buffer, fuse_fill_dir_t filler, off_t,
               struct fuse_file_info*, enum fuse_readdir_flags) {
    DIR* dir = opendir(real_path(path).c_str());
    if (dir == nullptr) {
        return -errno;
    }
    while (struct dirent* entry = readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (filler(buffer, entry->d_name, &st, 0, static_cast<enum fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    closedir(dir);
    return 0;
}

int do_open(const char* path, struct fuse_file_info* fi) {
    wait_delay();
    if ((fi->flags & O_ACCMODE) != O_RDONLY) {
        return -EROFS;
    }
    int fd = open(real_path(path).c_str(), fi->flags);
    if (fd == -1) {
        return -errno;
    }
    fi->fh = static_cast<uint64_t>(fd);
    fi->direct_io = 1;
    fi->keep_cache = 0;
    return 0;
}

int do_read(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
    wait_delay();
    ssize_t count = pread(static_cast<int>(fi->fh), buffer, size, offset);
    return count == -1 ? -errno : static_cast<int>(count);
}

int do_release(const char*, struct fuse_file_info* fi) {
    close(static_cast<int>(fi->fh));
    return 0;
}

int do_statfs(const char* path, struct statvfs* st) {
    return statvfs(real_path(path).c_str(), st) == -1 ? -errno : 0;
}

void* do_init(struct fuse_conn_info*, struct fuse_config* config) {
    // The real files' inode numbers are passed on, as the disk has them; the timeouts and
    // direct_io repeat the mount's choices in the library's own settings, so nothing caches.
    config->use_ino = 1;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->direct_io = 1;
    config->kernel_cache = 0;
    return nullptr;
}

void usage() {
    std::fprintf(stderr, "usage: delay_fs SOURCE MOUNTPOINT --delay-us N [fuse options]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char* argv[]) {
    // SOURCE and --delay-us are this program's; the rest goes to fuse_main as it came.
    std::vector<char*> fuse_args{argv[0]};
    bool have_delay = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--delay-us") == 0 && i + 1 < argc) {
            char* end = nullptr;
            delay_us = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || delay_us < 0) {
                usage();
            }
            have_delay = true;
        } else if (source_root.empty() && argv[i][0] != '-') {
            char* resolved = realpath(argv[i], nullptr);
            if (resolved == nullptr) {
                std::perror(argv[i]);
                return 1;
            }
            source_root = resolved;
            std::free(resolved);
            if (source_root == "/") {
                source_root.clear();
            }
        } else {
            fuse_args.push_back(argv[i]);
        }
    }
    if (!have_delay || fuse_args.size() < 2) {
        usage();
    }
    static char mount_options[] =
        "-oro,attr_timeout=0,entry_timeout=0,negative_timeout=0,fsname=delay_fs";
    fuse_args.push_back(mount_options);
    fuse_args.push_back(nullptr);

    struct fuse_operations operations {};
    operations.getattr = do_getattr;
    operations.readlink = do_readlink;
    operations.readdir = do_readdir;
    operations.open = do_open;
    operations.read = do_read;
    operations.release = do_release;
    operations.statfs = do_statfs;
    operations.init = do_init;
    return fuse_main(static_cast<int>(fuse_args.size()) - 1, fuse_args.data(), &operations,
                     nullptr);
}
