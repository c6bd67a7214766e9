/*
 * Checks how ReportModel orders its rows when column headings are clicked, how it shows byte
 * counts, and how rows are found and removed. Each test fills a small model and clicks through
 * lvColumnClick, which keeps the sort column and direction between calls, so every expected order
 * depends on the clicks before it. A row's cells hold the text as given; the readable size and the
 * tooltip come from data().
 */
#include "app/core/ReportModel.h"

#include <QLocale>
#include <QPersistentModelIndex>
#include <QTest>

namespace {

// The captions in the order the rows stand now, which is how the tests see the result of a sort.
QStringList captions(const ReportModel &m)
{
    QStringList out;
    for (int i = 0; i < m.count(); ++i)
        out << m.rowAt(i)->caption;
    return out;
}

} // namespace

class TestReportModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void columnClicksSortAsTheListsDo()
    {
        ReportModel m({{QStringLiteral("File/Folder Name")}, {QStringLiteral("  Size"), Qt::AlignRight}});
        m.addRow(QStringLiteral("b.txt"), 24, {QStringLiteral("20")});
        m.addRow(QStringLiteral("A.txt"), 24, {QStringLiteral("100")});
        m.addRow(QStringLiteral("c.txt"), 24, {QStringLiteral("3")});
        QPersistentModelIndex held(m.index(0, 0)); // "b.txt"

        // A fresh list: the first click on another column sorts it descending, as text.
        m.lvColumnClick(1);
        // As text "3" comes after "20" and "20" after "100", so descending order starts with
        // c.txt.
        QCOMPARE(captions(m), (QStringList{"c.txt", "b.txt", "A.txt"}));
        m.lvColumnClick(1);
        QCOMPARE(captions(m), (QStringList{"A.txt", "b.txt", "c.txt"})); // "100" < "20" < "3"
        // Another column keeps the direction; the first column compares captions, case ignored.
        m.lvColumnClick(0);
        // The last click left the direction ascending, and the change of column does not reset it;
        // the next click on the same column turns it round.
        QCOMPARE(captions(m), (QStringList{"A.txt", "b.txt", "c.txt"}));
        m.lvColumnClick(0);
        QCOMPARE(captions(m), (QStringList{"c.txt", "b.txt", "A.txt"}));
        // Views keep pointing at the same row.
        QCOMPARE(held.data().toString(), QStringLiteral("b.txt"));
        // The caption is not one of the cells, so cell 0 belongs to column 1.
        QCOMPARE(m.findByCaption(QStringLiteral("a.TXT"))->cells.value(0), QStringLiteral("100"));
    }

    void byteCountsShowReadableAndSortByNumber()
    {
        // The sizes are written with the default locale's separators; the C locale fixes them as
        // "5.4" and "5,368,709,120" on every machine.
        QLocale::setDefault(QLocale::c());
        ReportModel m({{QStringLiteral("File name")},
                       {QStringLiteral("Size  "), Qt::AlignRight, ReportModel::Content::ByteCount},
                       {QStringLiteral("User")}});
        m.addRow(QStringLiteral("big.iso"), 11, {QStringLiteral("5368709120"), QStringLiteral("bob")});
        m.addRow(QStringLiteral("small.txt"), 11, {QStringLiteral("900"), QStringLiteral("ann")});
        m.addRow(QStringLiteral("folder"), 20, {QString(), QStringLiteral("cy")});
        m.addRow(QStringLiteral("mid.jpg"), 11, {QStringLiteral("1200"), QStringLiteral("dan")});
        // This is the largest unsigned 64-bit number, which does not fit a signed one. It must
        // still sort above the others.
        m.addRow(QStringLiteral("huge.img"), 11, {QStringLiteral("18446744073709551615"), QStringLiteral("eve")});

        const QModelIndex big = m.index(0, 1);
        // The units are powers of 1000: 5368709120 / 10^9 is 5.37, shown as 5.4.
        QCOMPARE(big.data().toString(), QStringLiteral("5.4 GB"));
        QCOMPARE(big.data(Qt::ToolTipRole).toString(), QStringLiteral("5,368,709,120 bytes"));
        QCOMPARE(m.rowAt(0)->cells.value(0), QStringLiteral("5368709120")); // the cell keeps the count
        QCOMPARE(m.index(2, 1).data().toString(), QString());
        QVERIFY(!m.index(2, 1).data(Qt::ToolTipRole).isValid());
        // Other columns show their text and no tooltip.
        QCOMPARE(m.index(0, 2).data().toString(), QStringLiteral("bob"));
        QVERIFY(!m.index(0, 2).data(Qt::ToolTipRole).isValid());

        // Descending first, then ascending; as text "900" would come after "5368709120".
        m.lvColumnClick(1);
        // The folder's empty size ranks below every number, so it comes last here and first in
        // ascending order.
        QCOMPARE(captions(m), (QStringList{"huge.img", "big.iso", "mid.jpg", "small.txt", "folder"}));
        m.lvColumnClick(1);
        QCOMPARE(captions(m), (QStringList{"folder", "small.txt", "mid.jpg", "big.iso", "huge.img"}));
        // Indexes go by position: after the ascending sort row 1 is small.txt, where before it was
        // row 2's neighbour in the order of adding.
        QCOMPARE(m.index(1, 1).data().toString(), QStringLiteral("900 B"));
        QCOMPARE(m.index(2, 1).data().toString(), QStringLiteral("1.2 kB"));
        // A text column beside it still sorts as text, keeping the direction.
        m.lvColumnClick(2);
        // The users in ascending order are ann, bob, cy, dan and eve.
        QCOMPARE(captions(m), (QStringList{"small.txt", "big.iso", "folder", "mid.jpg", "huge.img"}));
    }

    void rowsAreNamedByIdAndGoCleanly()
    {
        ReportModel m({{QStringLiteral("File name")}, {QStringLiteral("Size  ")}});
        ReportModel::Row *a = m.addRow(QStringLiteral("a"), 11);
        // The id is taken before the removal, after which the row pointer must not be used.
        const quint64 id = a->id;
        m.setCell(a, 3, QStringLiteral("x"));
        // Setting cell 3 of a row without cells fills 0 to 2 with empty strings, even though the
        // model has just one column beside the caption.
        QCOMPARE(a->cells, (QStringList{QString(), QString(), QString(), QStringLiteral("x")}));
        m.removeRow(a);
        QVERIFY(!m.find(id));
        QCOMPARE(m.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestReportModel)
#include "tst_reportmodel.moc"
