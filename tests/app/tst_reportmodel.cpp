#include "app/core/ReportModel.h"

#include <QPersistentModelIndex>
#include <QTest>

namespace {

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
        QCOMPARE(captions(m), (QStringList{"c.txt", "b.txt", "A.txt"}));
        m.lvColumnClick(1);
        QCOMPARE(captions(m), (QStringList{"A.txt", "b.txt", "c.txt"})); // "100" < "20" < "3"
        // Another column keeps the direction; the first column compares captions, case ignored.
        m.lvColumnClick(0);
        QCOMPARE(captions(m), (QStringList{"A.txt", "b.txt", "c.txt"}));
        m.lvColumnClick(0);
        QCOMPARE(captions(m), (QStringList{"c.txt", "b.txt", "A.txt"}));
        // Views keep pointing at the same row.
        QCOMPARE(held.data().toString(), QStringLiteral("b.txt"));
        QCOMPARE(m.findByCaption(QStringLiteral("a.TXT"))->cells.value(0), QStringLiteral("100"));
    }

    void rowsAreNamedByIdAndGoCleanly()
    {
        ReportModel m({{QStringLiteral("File name")}, {QStringLiteral("Size  ")}});
        ReportModel::Row *a = m.addRow(QStringLiteral("a"), 11);
        const quint64 id = a->id;
        m.setCell(a, 3, QStringLiteral("x"));
        QCOMPARE(a->cells, (QStringList{QString(), QString(), QString(), QStringLiteral("x")}));
        m.removeRow(a);
        QVERIFY(!m.find(id));
        QCOMPARE(m.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestReportModel)
#include "tst_reportmodel.moc"
