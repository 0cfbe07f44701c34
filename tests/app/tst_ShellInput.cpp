// The program-wide input rules that concern widgets: a file dialog's file-name completion.
#include "ShellInput.h"

#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class tst_ShellInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ShellInput::install(); }
    void completionPopup_closesWithItsFileDialog_data();
    void completionPopup_closesWithItsFileDialog();
};

void tst_ShellInput::completionPopup_closesWithItsFileDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("rejected") << false;
}

// The name typed so far has completions showing when the dialog is closed: they go with it, and
// the next click reaches the window it was meant for.
void tst_ShellInput::completionPopup_closesWithItsFileDialog()
{
    QFETCH(bool, accept);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const char *name : {"pump_a.rlog", "pump_b.rlog"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QPushButton other(QStringLiteral("Other"));
    other.resize(200, 80);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));

    QFileDialog dialog(nullptr, QStringLiteral("Open"), folder.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *nameEdit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(nameEdit);
    nameEdit->setFocus();
    QTRY_COMPARE(dialog.findChild<QCompleter *>() != nullptr, true);
    // The folder's model fills in the background: type once its files are known.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            nameEdit->clear();
            QTest::keyClicks(nameEdit, QStringLiteral("pu"));
            QCoreApplication::processEvents();
            return QApplication::activePopupWidget() != nullptr;
        }(),
        10000);

    // As its Open and Cancel buttons do.
    QDialog &plain = dialog;
    if (accept)
        plain.accept();
    else
        plain.reject();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(QApplication::activePopupWidget(), nullptr);

    QSignalSpy clicked(&other, &QPushButton::clicked);
    QTest::mouseClick(&other, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

QTEST_MAIN(tst_ShellInput)
#include "tst_ShellInput.moc"
