// Writes argc - 1 and then every argument after the program's name, each ended by a NUL
// byte, to the file or FIFO named by KOR_ARGV_ECHO_OUT, and exits 0 (3 without it).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("KOR_ARGV_ECHO_OUT");
    if (!out) return 3;
    std::string data = std::to_string(argc - 1);
    data.push_back('\0');
    for (int i = 1; i < argc; ++i) data.append(argv[i], std::strlen(argv[i]) + 1);
    const int fd = open(out, O_WRONLY | O_CREAT, 0600);
    if (fd < 0) return 4;
    const bool ok = write(fd, data.data(), data.size()) == ssize_t(data.size());
    close(fd);
    return ok ? 0 : 5;
}
