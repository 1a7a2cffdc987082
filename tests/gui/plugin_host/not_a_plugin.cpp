// A shared library that is no plug-in. Should its code ever run in the host, it leaves a mark.
#include <cstdio>
#include <cstdlib>

namespace {

struct TMark {
    TMark() {
        if (const char* path = std::getenv("ORVEX_NOT_A_PLUGIN_MARK"))
            if (FILE* f = std::fopen(path, "w")) std::fclose(f);
    }
} mark;

} // namespace

extern "C" int orvex_not_a_plugin() {
    return 1;
}
