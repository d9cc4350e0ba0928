// Runs nux386 over a large generated fixed-form source and prints the lines
// compiled per second.  Usage: bench_source_lines [lines] [nux386 path]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// Writes the source into a fresh temporary directory, runs the compiler there as a child process,
// and divides the line count by the wall time from before the fork until the child is reaped.
int main(int argc, char** argv) {
    long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::string compiler = argc > 2 ? argv[2] : NUX386_PATH;
    // A writable array, since mkdtemp replaces the X's in place.
    char dir[] = "/tmp/nuxbench.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string source = std::string(dir) + "/big.for";
    {
        // The stream's scope ends before the fork, so the file is flushed and closed when the
        // child opens it.
        std::ofstream out(source);
        out << "      PROGRAM BIG\n";
        // PROGRAM and END are the other two lines: 1000000 gives 999998 passes, the last with i %
        // 4 == 1, a whole statement.
        for (long i = 0; i < lines - 2; ++i) {
            switch (i % 4) {
                case 0:
                    out << "C     a comment line of the generated program\n";
                    break;
                case 1:
                    out << "      X = X + 1.0 * Y - Z / 2.0\n";
                    break;
                case 2:
                    // This statement continues on the line of the next pass.
                    out << "      CALL SUB(X, Y,\n";
                    break;
                default:
                    out << "     &         Z)\n";
                    break;
            }
        }
        out << "      END\n";
    }
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // A name that begins with "/" would be an option: run in the directory.
        if (chdir(dir) != 0) _exit(127);
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        // No PATH search; a relative compiler path resolves against the temporary directory.
        execl(compiler.c_str(), compiler.c_str(), "big.for", "-quiet", "-noerrorfile",
              static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit leaves the stdio buffers copied from the parent
        // unflushed.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::remove(source.c_str());
    rmdir(dir);
    std::printf("%ld lines in %.3f s: %.0f lines per second\n", lines, seconds, lines / seconds);
    return 0;
}
