// What the program keeps between runs, the settings dialog and the about box.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTabBar>
#include <QtTest>

#include "quillon_version.h"
#include "settings/about_box.h"
#include "settings/settings_dialog.h"
#include "settings/stored_settings.h"
#include "support/window_fixture.h"

using quillon::app::AppSettings;
using quillon::app::OpenStoredSettings;
using quillon::app::TfrmSettings;
using quillon::apptest::Clips;
using quillon::apptest::Window;
namespace stored = quillon::app::stored;

namespace {

// The trailing slash matters, since the tests compare the output path edit's text with this string
// exactly.
QString default_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + "/VideoOutput/";
}

// Shows the window as the program does at start.
void show(Window& w)
{
    // QVERIFY inside this helper returns only from the helper, so a window that never appears
    // fails the test but does not stop the calling slot.
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test slot, so each test starts as a first start with no stored values and
    // no default folder, whatever the previous test left behind.
    void init()
    {
        OpenStoredSettings()->clear();
        QDir(default_folder()).removeRecursively();
    }

    void FirstStartShowsTheDefaultsAndMakesTheDefaultFolder()
    {
        Window w;
        show(w);
        QCOMPARE(w.Find<QLineEdit>("edtOutPath")->text(), default_folder());
        // Showing the window with nothing stored is what creates the default folder, because init
        // removed it.
        QVERIFY(QFileInfo(default_folder()).isDir());
        QVERIFY(!w.Action("ShowLog1")->isChecked());
        QVERIFY(!w.Find<QWidget>("JvCaptionPanel1")->isVisible());
        // The defaults equal a value-initialised AppSettings, with log level and priority both 2.
        QCOMPARE(w->Settings(), AppSettings{});
        QCOMPARE(w->Settings().log_level, 2);
        QCOMPARE(w->Settings().priority, 2);
    }

    void AStoredFolderIsShownAndNoDefaultMade()
    {
        const QString mine = QString::fromStdString(Clips::Folder().string()) + "/mine/";
        OpenStoredSettings()->setValue(stored::OutPath, mine);
        Window w;
        show(w);
        QCOMPARE(w.Find<QLineEdit>("edtOutPath")->text(), mine);
        // The default folder is made only when no folder is stored.
        QVERIFY(!QFileInfo::exists(default_folder()));
    }

    void ValuesAndPlacementSurviveARestart()
    {
        const QString mine = QString::fromStdString(Clips::Folder().string()) + "/kept/";
        QByteArray geometry;
        {
            Window w;
            show(w);
            w->SetOutputFolder(mine);
            w.Action("ShowLog1")->trigger();
            w->setGeometry(40, 50, 900, 600);
            // The geometry is captured after setGeometry, so the restarted window must restore
            // these exact bytes.
            geometry = w->saveGeometry();
            // Group buttons are named with their index, so grpLogLevel_3 sets log level 3 and
            // grpPriority_0 sets priority 0; chkErrors flips suppress_error_dialogs from its
            // default false to true.
            w.EditSettings([](QDialog& dialog) {
                dialog.findChild<QAbstractButton*>("grpLogLevel_3")->click();
                dialog.findChild<QAbstractButton*>("grpPriority_0")->click();
                dialog.findChild<QAbstractButton*>("chkErrors")->click();
                dialog.findChild<QSpinBox*>("edtThreadCount")->setValue(2);
            });
            // The first window is closed and destroyed at the end of this scope, before the second
            // window reads the store.
            QVERIFY(w->close());
        }
        Window again;
        show(again);
        QCOMPARE(again.Find<QLineEdit>("edtOutPath")->text(), mine);
        QVERIFY(again.Action("ShowLog1")->isChecked());
        QVERIFY(again.Find<QWidget>("JvCaptionPanel1")->isVisible());
        QCOMPARE(again->saveGeometry(), geometry);
        // The thread count is capped by the machine, so on a one-core host the expected count is
        // 1, not 2.
        QCOMPARE(again->Settings(), (AppSettings{3, 0, true, std::min(2, QThread::idealThreadCount())}));
    }

    void StoredBooleansReadAsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("checked");
        for (const char* yes : {"TRUE", "true", "Yes", "Y", "1"}) QTest::newRow(yes) << yes << true;
        for (const char* no : {"FALSE", "no", "N", "0"}) QTest::newRow(no) << no << false;
        // Unrecognised text falls back to the default, which is unchecked, so it reads the same as
        // a "no".
        QTest::newRow("other text keeps the default") << "maybe" << false;
    }
    void StoredBooleansReadAsText()
    {
        QFETCH(QString, text);
        QFETCH(bool, checked);
        // One text goes into both boolean keys, so the log action and the error flag are each
        // checked against the same parsing rule.
        OpenStoredSettings()->setValue(stored::ShowLog, text);
        OpenStoredSettings()->setValue(stored::Errors, text);
        Window w;
        show(w);
        QCOMPARE(w.Action("ShowLog1")->isChecked(), checked);
        QCOMPARE(w->Settings().suppress_error_dialogs, checked);
    }

    void OutOfRangeIndexesKeepTheDefaults()
    {
        // A level of 9 is past the last choice, "fast" is not a number, and zero conversions at
        // once is below one; each falls back to its default.
        OpenStoredSettings()->setValue(stored::LogLevel, 9);
        OpenStoredSettings()->setValue(stored::Priority, "fast");
        OpenStoredSettings()->setValue(stored::ConversionsAtOnce, 0);
        Window w;
        show(w);
        QCOMPARE(w->Settings(), AppSettings{});
    }

    // The dialog edits a copy: what it shows when it closes (Esc too: there
    // is no cancel) is handed back; the window keeps it and stores it.
    void EscapeClosesTheSettingsAndKeepsThem()
    {
        TfrmSettings settings;
        QCOMPARE(settings.Pages()->count(), 3);
        QCOMPARE(settings.Pages()->currentIndex(), 0);
        // Edit runs the dialog modally, so the clicks must be queued to run once its event loop
        // has started.
        QTimer::singleShot(0, &settings, [&] {
            settings.findChild<QAbstractButton*>("grpLogLevel_0")->click();
            QTest::keyClick(&settings, Qt::Key_Escape);
        });
        const AppSettings before{.priority = 1, .suppress_error_dialogs = true};
        // Only the clicked level changes: before has log level 2, which becomes 0, while priority
        // 1 and the error flag pass through unchanged.
        QCOMPARE(settings.Edit(before), (AppSettings{.log_level = 0, .priority = 1, .suppress_error_dialogs = true}));
        QVERIFY(OpenStoredSettings()->value(stored::LogLevel).isNull()); // the dialog stores nothing itself

        Window w;
        show(w);
        w.EditSettings([](QDialog& dialog) { dialog.findChild<QAbstractButton*>("grpLogLevel_4")->click(); });
        QCOMPARE(w->Settings().log_level, 4);
        // Storing happens in the window, so a value edited there is in the store as soon as the
        // dialog closes.
        QCOMPARE(OpenStoredSettings()->value(stored::LogLevel).toInt(), 4);
    }

    // The three page tabs show whole, without scroll buttons.
    void EveryPageTabShowsWhole()
    {
        TfrmSettings settings;
        settings.show();
        QTabBar* tabs = settings.Pages()->tabBar();
        for (int page = 0; page < tabs->count(); ++page)
            QVERIFY2(tabs->rect().contains(tabs->tabRect(page)), qPrintable(tabs->tabText(page)));
    }

    // Every tab and every control has an access key, none used twice where
    // they act together (the tabs with one page's controls).
    void EveryControlHasItsOwnAccessKey()
    {
        TfrmSettings settings;
        // Takes the character after the first '&', lower-cased; for example "&Log" gives 'l', and
        // a text ending in '&' or having none gives a null QChar.
        const auto key = [](const QString& text) {
            const int at = text.indexOf('&');
            return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
        };
        QTabWidget* pages = settings.Pages();
        QList<QChar> tab_keys;
        for (int page = 0; page < pages->count(); ++page) tab_keys << key(pages->tabText(page));
        for (int page = 0; page < pages->count(); ++page) {
            // Each page starts from the tab keys only, so controls are checked against the tabs
            // and their own page, never against other pages.
            QList<QChar> keys = tab_keys;
            QStringList texts;
            for (QAbstractButton* button : pages->widget(page)->findChildren<QAbstractButton*>()) texts << button->text();
            // Only labels with a buddy are counted, since a label's access key works only by
            // moving focus to its buddy.
            for (QLabel* label : pages->widget(page)->findChildren<QLabel*>())
                if (label->buddy()) texts << label->text();
            QVERIFY(!texts.isEmpty());
            for (const QString& text : texts) {
                const QChar k = key(text);
                QVERIFY2(!k.isNull(), qPrintable(text + " has no access key"));
                QVERIFY2(!keys.contains(k), qPrintable(text + ": its key is taken"));
                keys << k;
            }
        }
    }

    void TheLogLevelReachesTheComponentWhenAFileIsAdded()
    {
        Window w;
        show(w);
        w->SetSettings({.log_level = 3});
        // Changing the settings alone leaves the component at llInfo; the new level reaches it
        // only once a file is added, when 3 becomes llDebug.
        QCOMPARE(w->Tavro->LogLevel(), quillon::llInfo);
        QVERIFY(w.AddVideo({Clips::Make("debug.mp4")}));
        QCOMPARE(w->Tavro->LogLevel(), quillon::llDebug);
    }

    void TheAboutBoxNamesTheVersionAndTheLoadedLibraries()
    {
        Window w;
        // The libraries must load before their versions can be listed.
        QVERIFY(w->LibraryCheck());
        QCOMPARE(quillon::app::TfrmAbout::VersionText(), QStringLiteral("Version " QUILLON_VERSION));
        const QString libraries = quillon::app::TfrmAbout::LibraryText();
        // With multiline matching, a libavutil line with a three-part version must be directly
        // followed by a matching libavcodec line.
        QVERIFY2(libraries.contains(QRegularExpression("^libavutil \\d+\\.\\d+\\.\\d+\\nlibavcodec \\d+\\.\\d+\\.\\d+$",
                                                       QRegularExpression::MultilineOption)),
                 qPrintable(libraries));
        QVERIFY(!libraries.contains("not loaded"));
    }
};

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
