/*
 * Checks the localisation layer from the bottom up: code page conversion, locale ids, the text
 * form of a language file, and TLocalizer on top of them. Tests of the localiser follow one path:
 * put a Language.ini in place or leave it absent, call LoadLanguages, select a language, then read
 * texts through GetResText, often saving and loading again. The active texts, the registered
 * string table and one environment variable are shared by the whole process, so a test that
 * changes them relies on cleanup to put them back. Functions ending in _data supply the rows for
 * the test of the same name.
 */
#include "../../common/uTestFiles.h"
#include "infra/uCodePage.h"
#include "infra/uLanguageFile.h"
#include "infra/uLocaleIds.h"
#include "infra/uLocalizer.h"
#include "infra/uResStrings.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The byte-order mark matters: it marks the file as UTF-16, whereas a file without one is read as
// UTF-8 or in the code page of each section.
QByteArray Utf16(const QString& AsText) {
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder.encode(AsText);
}

// Looks in the registered table rather than ResStringTable(), so the result follows
// ApplyVariantBResTexts. A key that is not registered gives a null string.
QString Chinese(const char* AsKey) {
    for (const TResString& r : RegisteredResStrings())
        if (qstrcmp(r.sKey, AsKey) == 0) return QString::fromUtf8(r.sChinese);
    return QString();
}

} // namespace

// Qt Test finds the tests through the private slots and runs init and cleanup around each one, and
// around each data row too, so rows cannot see each other's files.
class TstLocalize : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Only a path: nothing exists there until a test or a localiser writes it, so
    // LoadLanguages(ini) without a prior write is a first start.
    QString ini;

private slots:
    void init() {
        // Replacing the pointer destroys the previous QTemporaryDir, which deletes its folder and
        // the Language.ini left in it.
        dir = std::make_unique<QTemporaryDir>();
        ini = dir->filePath("Language.ini");
    }
    // Runs after a failed test as well, so a failure half way does not leave its language or
    // string table to the next test.
    void cleanup() {
        SetActiveResTexts({});
        // Undoes ApplyVariantBResTexts. Without it, later tests that compare against
        // ResStringTable() would meet the variant's keys.
        RegisterResStrings(ResStringTable());
        qunsetenv("ORVEX_SYSTEM_LCID");
    }

    void codePages_data() {
        QTest::addColumn<int>("cp");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // Seven characters give fourteen bytes: the full-width colon and the curly quotes take two
        // bytes each, like the ideographs.
        QTest::newRow("936 GBK") << 936 << QString("中文：“读取”")
                                 << QByteArray("\xD6\xD0\xCE\xC4\xA3\xBA\xA1\xB0\xB6\xC1\xC8\xA1\xA1\xB1");
        QTest::newRow("950 Big5") << 950 << QString("讀取") << QByteArray("\xC5\xAA\xA8\xFA");
        QTest::newRow("932 Shift-JIS") << 932 << QString("日本") << QByteArray("\x93\xFA\x96\x7B");
        QTest::newRow("1251") << 1251 << QString("Язык") << QByteArray("\xDF\xE7\xFB\xEA");
        // The euro sign tells 1252 from Latin-1: byte 0x80 is the euro in 1252 but a control
        // character in Latin-1.
        QTest::newRow("1252") << 1252 << QString("Café €") << QByteArray("Caf\xE9 \x80");
        QTest::newRow("unknown is UTF-8") << 4711 << QString("Café") << QByteArray("Caf\xC3\xA9");
        QTest::newRow("unencodable becomes ?") << 1252 << QString("a中b") << QByteArray("a?b");
    }
    void codePages() {
        QFETCH(int, cp);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ToCodePage(text, cp), bytes);
        // A character replaced by '?' is lost: "a中b" becomes "a?b" and cannot come back, so such a
        // row is checked in the encoding direction only.
        if (!bytes.contains('?')) QCOMPARE(FromCodePage(bytes, cp), text);
    }

    void invalidBytesDecodeToReplacementAndGoOn() {
        // 0xFF cannot start a GBK character, and 0xD6 is a lead byte whose second byte is cut off
        // by the end. Each gives one U+FFFD, and the 'b' between them survives. The literal is
        // split because a hex escape takes in all hex digits that follow, so "\xFFb" would be read
        // as a single number.
        QCOMPARE(FromCodePage(QByteArray("a\xFF"
                                         "b\xD6"),
                              936),
                 QString("a\uFFFDb\uFFFD"));
    }

    void builtInResourceIsGbkWithCrlf() {
        const QByteArray res = BuiltInLocalizationResource();
        QVERIFY(res.startsWith(ToCodePage("[2052]\r\n_Translator=\"简体中文", 936)));
        QVERIFY(res.contains(
            ToCodePage("\r\n_Translator=\"简体中文 - Orvex 技术文档组\"\r\nresCANnormal=\"正常\"\r\n"
                       "resCANoverflow=\"溢出\"\r\n",
                       936)));
        QVERIFY(res.contains("\r\n\r\n[Custom Resource Strings]\r\n_Translator=\"Official English"));
        // This text is in the English section, so even that section holds non-ASCII characters and
        // needs the GBK encoding.
        QVERIFY(res.contains("\r\nresCptcxlblVer=\"Version\xA3\xBA\"\r\n")); // full-width colon in GBK
        // Together the two counts rule out a lone LF and a lone CR. Counting bytes is sound here
        // because the second byte of a GBK character is 0x40 or higher and so can never be CR or
        // LF.
        QCOMPARE(res.count('\n'), res.count("\r\n"));
        QCOMPARE(res.count('\r'), res.count("\r\n"));
        // Valid GBK: it decodes without a replacement and encodes back to the same bytes.
        const QString text = FromCodePage(res, 936);
        QVERIFY(!text.contains(QChar(0xFFFD)));
        QCOMPARE(ToCodePage(text, 936), res);
        // Every key once per section, in table order, after _Translator.
        const TLanguageFile file = TLanguageFile::Parse(res, 936);
        QCOMPARE(file.Sections().size(), 2);
        for (const TLanguageSection& s : file.Sections()) {
            // The extra one is _Translator at index 0, which is why table entry i is expected at
            // key i + 1 below.
            QCOMPARE(s.Count(), int(ResStringTable().size()) + 1);
            QCOMPARE(s.Key(0), QString("_Translator"));
            for (int i = 0; i < int(ResStringTable().size()); ++i)
                QCOMPARE(s.Key(i + 1), QString(ResStringTable()[i].sKey));
        }
    }

    void firstStartWritesUtf16FileFromResource() {
        TLocalizer loc;
        QVERIFY(loc.LoadLanguages(ini));
        const QByteArray bytes = ReadAll(ini);
        QVERIFY(bytes.startsWith("\xFF\xFE[\0"
                                 "2\0"
                                 "0\0"
                                 "5\0"
                                 "2\0]\0\r\0\n\0"));
        // The code page passed here does not decide the decoding, since the file starts with a
        // byte-order mark.
        const TLanguageFile file = TLanguageFile::Parse(bytes, cpSystemAnsi);
        QCOMPARE(file.Sections().size(), 2);
        QCOMPARE(file.Sections()[0].Name(), QString("2052"));
        QCOMPARE(file.Sections()[1].Name(), QString("Custom Resource Strings"));
        for (const TResString& r : ResStringTable()) {
            QCOMPARE(file.Sections()[0].Value(r.sKey), QString::fromUtf8(r.sChinese));
            QCOMPARE(file.Sections()[1].Value(r.sKey), QString::fromUtf8(r.sEnglish));
        }
        // Looks at the raw text rather than the parsed file, to pin the quoting and the CR LF line
        // ends. The first two bytes are the mark, and the rest is halved to count UTF-16 units.
        QVERIFY(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                   (bytes.size() - 2) / 2)
                    .contains("\r\nresCptActionUartQuery=\"读取参数\"\r\n"));
        // The file has two sections but offers one language: [Custom Resource Strings] holds the
        // English texts and is not listed.
        QCOMPARE(loc.Languages().size(), 1);
        QCOMPARE(loc.Languages()[0].iLocale, 2052);
        QCOMPARE(loc.Languages()[0].sName, QString("简体中文（中国）"));
        // A second start reads the file as it is.
        WriteAll(ini, Utf16("[2052]\r\nresCANnormal=\"改过\"\r\n"));
        TLocalizer again;
        QVERIFY(again.LoadLanguages(ini));
        again.SelectLanguage(0);
        QCOMPARE(GetResText("resCANnormal"), QString("改过"));
    }

    void unwritableFolderStillOffersTheResourceLanguages() {
        TLocalizer loc;
        // The folder "missing" does not exist, so the file cannot be written. The false result
        // reports that, while the languages are still loaded from the built-in resource.
        QVERIFY(!loc.LoadLanguages(dir->filePath("missing/Language.ini")));
        QCOMPARE(loc.Languages().size(), 1);
        loc.SelectLanguageByLocale(2052);
        QCOMPARE(GetResText("resCptActionUartQuery"), QString("读取参数"));
    }

    // Installed, the program's own file is the default: the user's copy overrides it text by text, and
    // what the copy lacks (a language, a key added by a later version) comes from it, not from English.
    void userCopyOverridesTheProgramsFileAndGetsWhatItLacks() {
        const QString shipped = dir->filePath("shipped.ini");
        // The texts differ from the built-in ones (正常了 against 正常), so a match below shows which
        // source a text came from.
        WriteAll(shipped, Utf16("[2052]\r\nresCANnormal=\"正常了\"\r\nresCANoverflow=\"溢出了\"\r\n"
                                "[1028]\r\nresCANnormal=\"正常\"\r\n"));
        // First start: the user's copy is written from the program's file, its edits included.
        {
            TLocalizer loc;
            QVERIFY(loc.LoadLanguages(ini, shipped));
            loc.SelectLanguageByLocale(2052);
            QCOMPARE(GetResText("resCANoverflow"), QString("溢出了"));
            const TLanguageFile copy = TLanguageFile::Parse(ReadAll(ini), cpSystemAnsi);
            QCOMPARE(copy.Find("2052")->Value("resCANnormal"), QString("正常了"));
            QVERIFY(copy.Find("1028"));
        }
        // The user's copy now lacks both resCANoverflow and the whole of [1028], the two kinds of
        // gap that the program's file has to fill.
        WriteAll(ini, Utf16("[2052]\r\nresCANnormal=\"我的\"\r\n"));
        TLocalizer loc;
        QVERIFY(loc.LoadLanguages(ini, shipped));
        // 2052 is in both files and counts once; 1028 comes from the program's file alone.
        QCOMPARE(loc.Languages().size(), 2);
        loc.SelectLanguageByLocale(2052);
        QCOMPARE(GetResText("resCANnormal"), QString("我的"));
        QCOMPARE(GetResText("resCANoverflow"), QString("溢出了"));
        // English, not the built-in 读取参数: once the program's file is read, the built-in Chinese no
        // longer fills gaps.
        QCOMPARE(GetResText("resCptActionUartQuery"), QString("Query Params")); // in neither file
        QVERIFY(loc.SaveLanguages());
        // Saving writes the merged result: the user's own text stays, and the one borrowed from
        // the program's file is now in the copy too.
        const TLanguageFile saved = TLanguageFile::Parse(ReadAll(ini), cpSystemAnsi);
        QCOMPARE(saved.Find("2052")->Value("resCANnormal"), QString("我的"));
        QCOMPARE(saved.Find("2052")->Value("resCANoverflow"), QString("溢出了"));
        // A program's file that cannot be read leaves the built-in languages, as without one.
        QFile::remove(ini);
        // The saved copy had to be removed first, or its 溢出了 would be found instead of the
        // built-in 溢出.
        TLocalizer fallback;
        QVERIFY(fallback.LoadLanguages(ini, dir->filePath("missing.ini")));
        fallback.SelectLanguageByLocale(2052);
        QCOMPARE(GetResText("resCANoverflow"), QString("溢出"));
    }

    // With only the built-in resource there is one language, at index 0, and -1 stands for English
    // with locale 0. Indexes outside that range are clamped: 5 becomes 0 and -9 becomes -1.
    void selectLanguage_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("activeIndex");
        QTest::addColumn<int>("locale");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("query");
        const QString english = "English (Original translation)";
        QTest::newRow("English") << -1 << -1 << 0 << english << "Query Params";
        QTest::newRow("Chinese") << 0 << 0 << 2052 << "简体中文（中国）"
                                 << "读取参数";
        QTest::newRow("past the end is the last") << 5 << 0 << 2052 << "简体中文（中国）"
                                                  << "读取参数";
        QTest::newRow("below -1 is English") << -9 << -1 << 0 << english << "Query Params";
    }
    void selectLanguage() {
        QFETCH(int, index);
        QFETCH(int, activeIndex);
        QFETCH(int, locale);
        QFETCH(QString, name);
        QFETCH(QString, query);
        TLocalizer loc;
        loc.LoadLanguages(ini);
        loc.SelectLanguage(index == -1 ? 0 : -1); // start from the other language
        int calls = 0;
        QString seen;
        // The listener reads a text while it is being called, so a notification sent before the
        // new texts are active would leave the old language in seen.
        const int id = loc.AddListener([&] {
            ++calls;
            seen = GetResText("resCptActionUartQuery");
        });
        loc.SelectLanguage(index);
        QCOMPARE(loc.ActiveIndex(), activeIndex);
        QCOMPARE(loc.ActiveLocale(), locale);
        QCOMPARE(loc.ActiveName(), name);
        QCOMPARE(GetResText("resCptActionUartQuery"), query);
        // Exactly one call per selection, even when nothing changes: the -9 row starts in English
        // and ends in English, and still expects one.
        QCOMPARE(calls, 1);
        QCOMPARE(seen, query); // listeners run after the texts are in place
        loc.RemoveListener(id);
        loc.SelectLanguage(index);
        QCOMPARE(calls, 1);
    }

    void selectByLocale_data() {
        QTest::addColumn<int>("locale");
        QTest::addColumn<QString>("systemLcid");
        QTest::addColumn<int>("activeLocale");
        QTest::newRow("2052") << 2052 << "1033" << 2052;
        // The system language is Chinese here, yet the result is English: a locale without a
        // section does not fall back to the system's. Only -1 asks for that.
        QTest::newRow("no such section") << 1031 << "2052" << 0;
        QTest::newRow("0 is English") << 0 << "2052" << 0;
        QTest::newRow("-2 is English") << -2 << "2052" << 0;
        QTest::newRow("-1 takes the system's, Chinese") << -1 << "2052" << 2052;
        QTest::newRow("-1 takes the system's, English") << -1 << "1033" << 0;
    }
    void selectByLocale() {
        QFETCH(int, locale);
        QFETCH(QString, systemLcid);
        QFETCH(int, activeLocale);
        // Must be set before SelectStartLanguage, which for -1 uses the system's locale id. It
        // makes the result independent of the machine running the test.
        qputenv("ORVEX_SYSTEM_LCID", systemLcid.toLatin1());
        QCOMPARE(SystemDefaultLocaleId(), systemLcid.toInt());
        TLocalizer loc;
        loc.LoadLanguages(ini);
        loc.SelectStartLanguage(locale);
        QCOMPARE(loc.ActiveLocale(), activeLocale);
    }

    void localeIds_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("codePage");
        QTest::newRow("zh_CN") << QLocale("zh_CN") << 2052 << 936;
        QTest::newRow("zh_SG") << QLocale("zh_SG") << 4100 << 936;
        QTest::newRow("zh_TW") << QLocale("zh_TW") << 1028 << 950;
        QTest::newRow("zh_HK") << QLocale("zh_HK") << 3076 << 950;
        QTest::newRow("en_US") << QLocale("en_US") << 1033 << 1252;
        QTest::newRow("en_GB") << QLocale("en_GB") << 2057 << 1252;
        // Ireland gets the general English id, so converting that id back cannot return en_IE.
        QTest::newRow("en_IE falls back to 1033") << QLocale("en_IE") << 1033 << 1252;
        QTest::newRow("ja_JP") << QLocale("ja_JP") << 1041 << 932;
        QTest::newRow("ko_KR") << QLocale("ko_KR") << 1042 << 949;
        QTest::newRow("ru_RU") << QLocale("ru_RU") << 1049 << 1251;
        QTest::newRow("pt_PT") << QLocale("pt_PT") << 2070 << 1252;
        QTest::newRow("C") << QLocale::c() << 1033 << 1252;
    }
    void localeIds() {
        QFETCH(QLocale, locale);
        QFETCH(int, id);
        QFETCH(int, codePage);
        QCOMPARE(LocaleIdOfLocale(locale), id);
        // The code page is derived from the id, not from the QLocale, so en_IE takes the one of
        // 1033.
        QCOMPARE(AnsiCodePageOfLocaleId(id), codePage);
        // Only the language is compared because the territory may be lost, as with en_IE. The C
        // locale is left out since its id, 1033, leads back to English.
        if (locale != QLocale::c()) QCOMPARE(LocaleOfLocaleId(id).language(), locale.language());
    }

    void handEditedFileMissingKeysGetsEnglish() {
        // Keys in another case still count; a foreign section and the English group are kept.
        WriteAll(ini, Utf16("[2052]\r\nRESCANNORMAL=\"正常\"\r\nresCptActionUartQuery=\"读取参数\"\r\n\r\n"
                            "[Notes]\r\nwho=\"me\"\r\n\r\n"
                            "[Custom Resource Strings]\r\nresCANnormal=\"normal\"\r\n"));
        TLocalizer loc;
        loc.LoadLanguages(ini);
        loc.SelectLanguageByLocale(2052);
        QCOMPARE(GetResText("resCANnormal"), QString("正常"));
        QCOMPARE(GetResText("resCptActionUartOpen"), QString("Open Serial"));
        // The section has no _Translator, so the language's own name stands in for it, and saving
        // writes that name to the file.
        QCOMPARE(GetResText("_Translator"), QString("简体中文（中国）"));
        QVERIFY(loc.SaveLanguages());

        const TLanguageFile file = TLanguageFile::Parse(ReadAll(ini), cpSystemAnsi);
        QCOMPARE(file.Sections().size(), 3);
        QCOMPARE(file.Sections()[1].Name(), QString("Notes"));
        QCOMPARE(file.Sections()[2].Name(), QString("Custom Resource Strings"));
        // The English group keeps its single key: only language sections are filled up on saving.
        QCOMPARE(file.Sections()[2].Count(), 1);
        const TLanguageSection& zh = file.Sections()[0];
        // All table keys plus _Translator. RESCANNORMAL counts as resCANnormal; a case-sensitive
        // match would add the key again and give one more.
        QCOMPARE(zh.Count(), int(ResStringTable().size()) + 1);
        QCOMPARE(zh.Key(0), QString("RESCANNORMAL")); // kept as written, not doubled
        QCOMPARE(zh.Value("resCptActionUartQuery"), QString("读取参数"));
        QCOMPARE(zh.Value("resCptActionUartOpen"), QString("Open Serial"));
        QCOMPARE(zh.Value("_Translator"), QString("简体中文（中国）"));
    }

    // A line break is written as a blank, a backslash and n. To keep a real backslash-n apart from
    // it, a run of backslashes directly before an n gets one more: one becomes two, two become
    // three. The blank of the break is always added, so "a ", break, "b" is written with two
    // blanks, and decoding removes just one.
    void valueForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("line break") << "line one\nline two"
                                    << "\"line one \\nline two\"";
        QTest::newRow("CR LF is one break") << "a\r\nb"
                                            << "\"a \\nb\"";
        QTest::newRow("backslash-n of the text") << "C:\\new"
                                                 << "\"C:\\\\new\"";
        QTest::newRow("blank before backslash-n") << "a \\n"
                                                  << "\"a \\\\n\"";
        // The backslash does not touch the n, because the blank of the break comes between them,
        // so it is not doubled.
        QTest::newRow("backslash before a break") << "a\\\nb"
                                                  << "\"a\\ \\nb\"";
        QTest::newRow("two backslashes and n") << "\\\\n"
                                               << "\"\\\\\\n\"";
        QTest::newRow("blank before a break") << "a \nb"
                                              << "\"a  \\nb\"";
        // Quotes inside the text are not escaped; only the outermost pair delimits the value, and
        // it also protects the leading and trailing blanks.
        QTest::newRow("quotes and outer blanks") << " say \"hi\" "
                                                 << "\" say \"hi\" \"";
        QTest::newRow("empty") << ""
                               << "\"\"";
    }
    void valueForms() {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QCOMPARE(TLanguageFile::EncodeValue(text), written);
        // The file form has a single kind of break, so CR LF comes back as LF and "a\r\nb" is
        // expected as "a\nb".
        const QString expected = QString(text).replace("\r\n", "\n");
        QCOMPARE(TLanguageFile::DecodeValue(written), expected);

        // Through the localiser: save, reload, the text is unchanged.
        TLanguageFile file;
        file.Section("2052").SetValue("resCANnormal", text);
        QVERIFY(file.SaveToFile(ini));
        TLocalizer loc;
        loc.LoadLanguages(ini);
        loc.SelectLanguage(0);
        QCOMPARE(GetResText("resCANnormal"), expected);
        QVERIFY(loc.SaveLanguages());
        // The second load reads what the localiser itself wrote, so a value escaped twice or
        // decoded twice would show up here.
        TLocalizer again;
        again.LoadLanguages(ini);
        again.SelectLanguage(0);
        QCOMPARE(GetResText("resCANnormal"), expected);
    }

    void fileWithoutBomIsReadInEachSectionsCodePage() {
        // Three encodings in one file: the bytes after each section header are valid only in the
        // code page that belongs to its locale id, 936 for 2052, 950 for 1028 and 1251 for 1049.
        // Decoding the whole file with one code page would garble at least two of the texts.
        QByteArray bytes = "[2052]\r\nresCptActionUartQuery=" + ToCodePage("\"读取参数\"", 936) +
                           "\r\n\r\n[1028]\r\nresCptActionUartQuery=" + ToCodePage("\"讀取參數\"", 950) +
                           "\r\n[1049]\r\nresCptActionUartQuery=" + ToCodePage("\"Чтение\"", 1251) +
                           "\r\n[Custom Resource Strings]\r\nresCptActionUartQuery=\"Query Params\"\r\n";
        WriteAll(ini, bytes);
        TLocalizer loc;
        loc.LoadLanguages(ini);
        QCOMPARE(loc.Languages().size(), 3);
        const QStringList expected = {"读取参数", "讀取參數", "Чтение"};
        for (int i = 0; i < 3; ++i) {
            loc.SelectLanguage(i);
            QCOMPARE(GetResText("resCptActionUartQuery"), expected[i]);
        }
        // Saving turns it into UTF-16 with the same texts.
        QVERIFY(loc.SaveLanguages());
        QVERIFY(ReadAll(ini).startsWith("\xFF\xFE"));
        TLocalizer again;
        again.LoadLanguages(ini);
        again.SelectLanguageByLocale(1028);
        QCOMPARE(GetResText("resCptActionUartQuery"), QString("讀取參數"));
    }

    // A file edited by hand in UTF-8 without a byte-order mark reads as UTF-8, and is left as it is at
    // the end when nothing in it changed.
    void utf8FileWithoutBomIsReadAsUtf8AndLeftAlone() {
        {
            // Produces a file with every key present. If one were missing, the later save would
            // have something to add and would rewrite the file.
            TLocalizer complete;
            complete.LoadLanguages(ini);
            complete.SelectLanguageByLocale(2052);
            QVERIFY(complete.SaveLanguages());
        }
        const QByteArray utf8 = TLanguageFile::Parse(ReadAll(ini), cpSystemAnsi).ToText().toUtf8();
        WriteAll(ini, utf8);
        TLocalizer loc;
        loc.LoadLanguages(ini);
        loc.SelectLanguageByLocale(2052);
        QCOMPARE(GetResText("resCptActionUartQuery"), QString("读取参数"));
        QVERIFY(loc.SaveLanguages());
        // Compared byte for byte: a rewritten file would be UTF-16 with a byte-order mark.
        QCOMPARE(ReadAll(ini), utf8);
    }

    void variantBTexts() {
        // Replaces the registered table for the whole process; cleanup registers the standard one
        // again.
        ApplyVariantBResTexts();
        const QStringList keys = [] {
            QStringList k;
            for (const TResString& r : RegisteredResStrings())
                k << r.sKey;
            return k;
        }();
        QCOMPARE(keys.size(), int(ResStringTable().size()) - 1);
        // The position matters because the resource lists its keys in table order.
        QCOMPARE(keys.indexOf("resCptActionSetParams"), 15); // where resCptActionUartSet stands
        QVERIFY(!keys.contains("resCptActionUartSet") && !keys.contains("resCptlblParamChange") &&
                !keys.contains("resCptLblNotice"));
        // A key that is not registered comes back as its own name, which shows that the variant
        // has dropped it.
        QCOMPARE(GetResText("resCptLblNotice"), QString("resCptLblNotice"));
        QCOMPARE(GetResText("resCptActionSetParams"), QString("Save params"));
        QCOMPARE(GetResText("resQueryErr22"), QString("Query error, please check the firmware version"));
        QCOMPARE(GetResText("resSetErr2"), QString("Set error, please check the firmware version"));
        QCOMPARE(Chinese("resCptcxlblParamChange"), QString("存在未保存的参数，请点击“一键设置所有参数”"));

        // The resource is built from the registered table at the time of the call, so it carries
        // the variant's keys and texts.
        const QByteArray res = BuiltInLocalizationResource();
        QVERIFY(res.contains(ToCodePage("\r\nresCptActionSetParams=\"保存配置\"\r\n", 936)));
        QVERIFY(!res.contains("resCptActionUartSet") && !res.contains("resCptLblNotice"));

        TLocalizer loc;
        // No Language.ini exists yet, so this first start writes one from the variant's resource.
        loc.LoadLanguages(ini);
        loc.SelectLanguageByLocale(2052);
        QCOMPARE(GetResText("resQueryErr2"), QString("请重试，并检查是否已进入配置状态"));
        QCOMPARE(GetResText("resSetErr2"), QString("设置错误，请查询固件版本"));
        loc.SelectLanguage(-1);
        QCOMPARE(GetResText("resQueryErr2"),
                 QString("Please try again and check if you have entered the configuration state."));
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TstLocalize)
#include "tst_localize.moc"
