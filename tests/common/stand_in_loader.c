/* A stand-in for the flash loader in tests: a C program with stdio's default buffering, as the real one
 * is (line by line on a terminal, in one block at exit on a pipe). It does what the script named by
 * ORVEX_STANDIN_SCRIPT says, one step a line:
 *   out TEXT     print TEXT and a line end        part TEXT   print TEXT without line end
 *   sleep MS     wait                              read        read one line of input
 *   child        start a child that sleeps 60 s    exit N      end with status N
 *   chatter      start a child that prints a line every 10 ms for 60 s
 *   ignore-term  ignore SIGTERM                    linger MS   on SIGTERM, take MS to end (a port
 *                                                              that is slow to close)
 * It records its arguments (one a line) in ORVEX_STANDIN_ARGV, its process id in ORVEX_STANDIN_PID and
 * the lines it read in ORVEX_STANDIN_INPUT, when those are set. Without a script it ends with status 0. */
#define _DEFAULT_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static FILE* open_record(const char* name, const char* mode) {
    const char* path = getenv(name);
    return path && *path ? fopen(path, mode) : NULL;
}

static void pause_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

static long linger_ms;

static void linger_then_end(int sig) {
    (void)sig;
    pause_ms(linger_ms);
    _exit(1);
}

int main(int argc, char** argv) {
    FILE* rec = open_record("ORVEX_STANDIN_ARGV", "w");
    if (rec) {
        for (int i = 1; i < argc; ++i)
            fprintf(rec, "%s\n", argv[i]);
        fclose(rec);
    }
    rec = open_record("ORVEX_STANDIN_PID", "w");
    if (rec) {
        fprintf(rec, "%ld\n", (long)getpid());
        fclose(rec);
    }
    FILE* script = open_record("ORVEX_STANDIN_SCRIPT", "r");
    if (!script) return 0;
    char step[4096];
    while (fgets(step, sizeof step, script)) {
        step[strcspn(step, "\n")] = '\0';
        const char* arg = strchr(step, ' ') ? strchr(step, ' ') + 1 : "";
        if (strncmp(step, "out", 3) == 0) {
            printf("%s\n", arg);
        } else if (strncmp(step, "part", 4) == 0) {
            printf("%s", arg);
        } else if (strncmp(step, "sleep", 5) == 0) {
            pause_ms(atol(arg));
        } else if (strncmp(step, "read", 4) == 0) {
            char line[1024] = "";
            const int got = fgets(line, sizeof line, stdin) != NULL;
            FILE* input = open_record("ORVEX_STANDIN_INPUT", "a");
            if (input) {
                fprintf(input, "%s", got ? line : "(end of input)\n");
                fclose(input);
            }
        } else if (strncmp(step, "child", 5) == 0) {
            if (fork() == 0) {
                pause_ms(60000);
                _exit(0);
            }
        } else if (strncmp(step, "chatter", 7) == 0) {
            if (fork() == 0) {
                for (int i = 0; i < 6000; ++i) {
                    printf("chatter %d\n", i);
                    fflush(stdout);
                    pause_ms(10);
                }
                _exit(0);
            }
        } else if (strncmp(step, "ignore-term", 11) == 0) {
            signal(SIGTERM, SIG_IGN);
        } else if (strncmp(step, "linger", 6) == 0) {
            linger_ms = atol(arg);
            signal(SIGTERM, linger_then_end);
        } else if (strncmp(step, "exit", 4) == 0) {
            return atoi(arg);
        }
    }
    return 0;
}
