// Writes the Language.ini a tool writes at its first start, so the package ships it as the default that a
// user's copy overrides: orvex_make_language_file A|B FILE.

#include "infra/uLocalizer.h"
#include "infra/uResStrings.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3 || (args[1] != "A" && args[1] != "B")) {
        std::fprintf(stderr, "usage: orvex_make_language_file A|B FILE\n");
        return 2;
    }
    if (args[1] == "B") ApplyVariantBResTexts();
    QFile::remove(args[2]);
    TLocalizer localizer;
    if (!localizer.LoadLanguages(args[2])) {
        std::fprintf(stderr, "orvex_make_language_file: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
