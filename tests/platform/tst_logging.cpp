// What the log helpers leave out of URLs and of text that holds URLs.
#include "platform/logging.h"

#include <QtTest>

class tst_Logging : public QObject
{
    Q_OBJECT

private slots:
    void forLog_data();
    void forLog();
    void withoutQueries_data();
    void withoutQueries();
};

void tst_Logging::forLog_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("logged");

    QTest::newRow("query and fragment")
        << QUrl(QStringLiteral("https://cloud.example.com/webMenuAccess?s=secret#top"))
        << QStringLiteral("https://cloud.example.com/webMenuAccess");
    QTest::newRow("user information")
        << QUrl(QStringLiteral("http://user:password@cloud.example.com:8080/a/b"))
        << QStringLiteral("http://cloud.example.com:8080/a/b");
    QTest::newRow("empty query") << QUrl(QStringLiteral("http://h/p?"))
                                 << QStringLiteral("http://h/p");
    QTest::newRow("nothing to leave out") << QUrl(QStringLiteral("app://images/logo-do.png"))
                                          << QStringLiteral("app://images/logo-do.png");
}

void tst_Logging::forLog()
{
    QFETCH(QUrl, url);
    QFETCH(QString, logged);
    QCOMPARE(Logging::forLog(url), logged);
    QCOMPARE(Logging::forLog(url.toString()), logged);
}

void tst_Logging::withoutQueries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");

    QTest::newRow("console message with two URLs")
        << QStringLiteral("GET http://127.0.0.1:8080/a?token=s1 failed; see https://h/b?x=1&y=2.")
        << QStringLiteral("GET http://127.0.0.1:8080/a failed; see https://h/b");
    QTest::newRow("quoted") << QStringLiteral("Refused to load 'https://h/p?sid=abc' here")
                            << QStringLiteral("Refused to load 'https://h/p' here");
    QTest::newRow("fragment only")
        << QStringLiteral("at tqlocal:token#frag end") << QStringLiteral("at tqlocal:token end");
    QTest::newRow("a question is no URL")
        << QStringLiteral("Error: is it here? No.") << QStringLiteral("Error: is it here? No.");
    QTest::newRow("time of day") << QStringLiteral("at 10:30? maybe")
                                 << QStringLiteral("at 10:30? maybe");
    QTest::newRow("no URL") << QStringLiteral("plain text") << QStringLiteral("plain text");
}

void tst_Logging::withoutQueries()
{
    QFETCH(QString, text);
    QFETCH(QString, logged);
    QCOMPARE(Logging::withoutQueries(text), logged);
}

QTEST_GUILESS_MAIN(tst_Logging)
#include "tst_logging.moc"
