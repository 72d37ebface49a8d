/* The least a server on this transport can do per request: accept, read the 20-byte header
 * (and the payload it announces), write a 20-byte reply, close. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

static int readN(int fd, unsigned char* buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = read(fd, buf + done, n - done);
        if (r <= 0)
            return -1;
        done += (size_t)r;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <socket path>\n", argv[0]);
        return 1;
    }
    int ls = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
    unlink(argv[1]);
    /* Open to every local user, as the daemon's socket. */
    if (ls < 0 || bind(ls, (struct sockaddr*)&addr, sizeof addr) < 0 || chmod(argv[1], 0666) < 0 ||
        listen(ls, 128) < 0) {
        perror("listen");
        return 1;
    }
    unsigned char buf[65536 + 20];
    for (;;) {
        int fd = accept(ls, NULL, NULL);
        if (fd < 0)
            continue;
        if (readN(fd, buf, 20) == 0) {
            uint32_t len = buf[16] | (buf[17] << 8) | (buf[18] << 16) | ((uint32_t)buf[19] << 24);
            if (len <= 65536 && readN(fd, buf + 20, len) == 0) {
                unsigned char reply[20] = {0, 0, 4, 0, 11, 0, 0, 0};
                (void)!write(fd, reply, sizeof reply);
            }
        }
        close(fd);
    }
}
