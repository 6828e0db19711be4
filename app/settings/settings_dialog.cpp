/*
 * Builds the three-tab settings dialog and moves an AppSettings value into and out of its
 * controls. Edit is the whole cycle: Show writes the value into the controls, exec runs the dialog
 * modally, and Shown reads the controls back into a new value. The radio-button ids are the item
 * indexes, so the stored ordinals for log level and priority map straight to buttons and back
 * through checkedId.
 */
#include "settings/settings_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>


namespace quillon::app {
namespace {

// A titled group of option buttons, one per item, numbered by item index
// and named "<group>_<index>".
QGroupBox* option_group(const QString& title, const QStringList& items, QButtonGroup* group, const QString& name)
{
    // The box owns the buttons through its layout; the QButtonGroup only tracks them, holding the
    // ids that checkedId later returns.
    auto* box = new QGroupBox(title);
    auto* layout = new QVBoxLayout(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i]);
        button->setObjectName(QString("%1_%2").arg(name).arg(i));
        group->addButton(button, i);
        layout->addWidget(button);
    }
    // The stretch keeps the buttons packed at the top when the box is taller than they need.
    layout->addStretch();
    return box;
}

} // namespace

TfrmSettings::TfrmSettings(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Settings"));
    setObjectName("frmSettings");
    pages_ = new QTabWidget;
    pages_->setUsesScrollButtons(false); // the dialog is as wide as its three tabs
    pages_->addTab(errors_page(), tr("&Tracking Errors"));
    pages_->addTab(log_level_page(), tr("&Log Level"));
    pages_->addTab(priority_page(), tr("Thread &Priority"));
    pages_->setCurrentIndex(0);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QWidget* TfrmSettings::errors_page()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    chkErrors = new QCheckBox(tr("&Do not show error messages in dialogs"));
    chkErrors->setObjectName("chkErrors");
    auto* note = new QLabel(tr("With this on, a file that fails is reported in the list and the log only, and "
                               "the conversion goes on with the next file without waiting for an answer."));
    note->setWordWrap(true);
    note->setStyleSheet("color: navy");
    layout->addWidget(chkErrors);
    layout->addWidget(note);
    layout->addStretch();
    return page;
}

QWidget* TfrmSettings::log_level_page()
{
    // Parented to the dialog, because a QButtonGroup is not a widget and no layout would own it.
    grpLogLevel = new QButtonGroup(this);
    auto* box = option_group(tr("Log Level"), {tr("&None"), tr("&Error"), tr("&Info"), tr("De&bug"), tr("&All")},
                             grpLogLevel, "grpLogLevel");
    // Checking the default here means checkedId is not -1 even before Show runs.
    grpLogLevel->button(AppSettings::DefaultLogLevel)->setChecked(true);
    return box;
}

QWidget* TfrmSettings::priority_page()
{
    grpPriority = new QButtonGroup(this);
    auto* box = option_group(tr("Thread Priority"), {tr("I&dle"), tr("Lo&west"), tr("Lowe&r"), tr("&Normal")},
                             grpPriority, "grpPriority");
    grpPriority->button(AppSettings::DefaultPriority)->setChecked(true);

    edtThreadCount = new QSpinBox;
    edtThreadCount->setObjectName("edtThreadCount");
    // The upper bound is fixed at construction; Show's setValue clamps any count outside [1, max]
    // into this range.
    edtThreadCount->setRange(1, MaxConversionsAtOnce());
    edtThreadCount->setValue(1);
    edtThreadCount->setAccessibleName(tr("Conversions at once"));

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(box);
    auto* form = new QFormLayout;
    form->addRow(tr("&Conversions at once:"), edtThreadCount);
    layout->addLayout(form);
    return page;
}

AppSettings TfrmSettings::Edit(const AppSettings& current)
{
    // Show must come first, or the controls would still hold the construction defaults.
    Show(current);
    // The result of exec is ignored: the controls are read however the dialog closed.
    exec();
    return Shown();
}

void TfrmSettings::Show(const AppSettings& settings)
{
    // An ordinal with no button (a log level of 9, say) checks nothing new, so the previous choice
    // stays.
    if (auto* button = grpLogLevel->button(settings.log_level)) button->setChecked(true);
    if (auto* button = grpPriority->button(settings.priority)) button->setChecked(true);
    chkErrors->setChecked(settings.suppress_error_dialogs);
    edtThreadCount->setValue(settings.conversions_at_once);
}

AppSettings TfrmSettings::Shown() const
{
    // The brace order must follow AppSettings' field order: log level, priority, error flag,
    // count.
    return {grpLogLevel->checkedId(), grpPriority->checkedId(), chkErrors->isChecked(), edtThreadCount->value()};
}

} // namespace quillon::app
