// The main window as a user first sees it.
#include <QtTest>

#include "main/main_window.h"

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void CaptionCarriesTheVersionAndMinimumSize()
    {
        quillon::app::TfrmMain window;
        QVERIFY(window.windowTitle().startsWith("Quillon "));
        QCOMPARE(window.minimumSize(), QSize(820, 400));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
