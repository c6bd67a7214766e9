/*
 * Checks how the bytes a downloader sends are cut into sender, tag, path, offset and private mark,
 * with no service or socket involved. Each row of the data function holds one raw text and the
 * five results expected of it, and the test function runs once per row. Damaged texts still give a
 * result: an offset that cannot be used reads as 0, and a part that is not found stays empty.
 */
#include "transfer/core/UploadRequest.h"

#include <QTest>

class TestUploadRequest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requestsAreCut_data()
    {
        // QFETCH and QTEST find a column by its name and type while the test runs, so these names,
        // their types and the order of the values in each row have to change together.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("senderId");
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("isPrivate");

        const QByteArray prefix = "<3F0000BEEF><DWL>";
        QTest::newRow("new download") << prefix + "<F>\\music\\a.mp3</F><Z>0</Z>" << QByteArray("3F0000BEEF")
                                      << QByteArray("<DWL>") << QByteArray("\\music\\a.mp3") << 0 << false;
        QTest::newRow("resume") << prefix + "<F>a.mp3</F><Z>600</Z>" << QByteArray("3F0000BEEF")
                                << QByteArray("<DWL>") << QByteArray("a.mp3") << 600 << false;
        QTest::newRow("private marker, every star taken out")
            << prefix + "<F>mu*sic\\a.mp3*</F><Z>7</Z>" << QByteArray("3F0000BEEF") << QByteArray("<DWL>")
            << QByteArray("music\\a.mp3") << 7 << true;
        QTest::newRow("a star inside only is no marker")
            << prefix + "<F>a*.mp3</F><Z>7</Z>" << QByteArray("3F0000BEEF") << QByteArray("<DWL>")
            << QByteArray("a*.mp3") << 7 << false;
        // The number has to be one as a whole: "12ab" reads as 0, not as 12.
        QTest::newRow("offset that is no number") << prefix + "<F>a</F><Z>12ab</Z>" << QByteArray("3F0000BEEF")
                                                  << QByteArray("<DWL>") << QByteArray("a") << 0 << false;
        QTest::newRow("negative offset") << prefix + "<F>a</F><Z>-5</Z>" << QByteArray("3F0000BEEF")
                                         << QByteArray("<DWL>") << QByteArray("a") << 0 << false;
        // 4294967296 is 2 to the 32nd, just past what 32 bits hold. The row after it gives the
        // largest offset that is kept.
        QTest::newRow("offset beyond 32 bits") << prefix + "<F>a</F><Z>4294967296</Z>"
                                               << QByteArray("3F0000BEEF") << QByteArray("<DWL>") << QByteArray("a")
                                               << 0 << false;
        QTest::newRow("largest offset") << prefix + "<F>a</F><Z>2147483647</Z>" << QByteArray("3F0000BEEF")
                                        << QByteArray("<DWL>") << QByteArray("a") << 2147483647 << false;
        QTest::newRow("missing offset") << prefix + "<F>a</F>" << QByteArray("3F0000BEEF") << QByteArray("<DWL>")
                                        << QByteArray("a") << 0 << false;
        // A tag other than the download's is still handed back, with an empty path; parse does not
        // refuse it.
        QTest::newRow("other tag") << QByteArray("<3F0000BEEF><XPL>\\</XPL>") << QByteArray("3F0000BEEF")
                                   << QByteArray("<XPL>") << QByteArray() << 0 << false;
        // The first byte is dropped as the opening bracket would be, and with no closing one the
        // sender takes the rest: "hello" gives "ello".
        QTest::newRow("short garbage") << QByteArray("hello") << QByteArray("ello") << QByteArray() << QByteArray()
                                       << 0 << false;
    }
    void requestsAreCut()
    {
        QFETCH(QByteArray, text);
        const UploadRequest request = UploadRequest::parse(text);
        QTEST(request.senderId, "senderId");
        QTEST(request.tag, "tag");
        QTEST(request.path, "path");
        // The cast gives the offset the int type that its column was declared with.
        QTEST(int(request.offset), "offset");
        QTEST(request.isPrivate, "isPrivate");
    }

};

QTEST_GUILESS_MAIN(TestUploadRequest)
#include "tst_uploadrequest.moc"
