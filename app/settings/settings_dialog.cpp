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
#include <QThread>
#include <QVBoxLayout>

#include "settings/stored_settings.h"

namespace quillon::app {
namespace {

// A titled group of option buttons, one per item, numbered by item index.
QGroupBox* option_group(const QString& title, const QStringList& items, QButtonGroup* group)
{
    auto* box = new QGroupBox(title);
    auto* layout = new QVBoxLayout(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i]);
        group->addButton(button, i);
        layout->addWidget(button);
    }
    layout->addStretch();
    return box;
}

int processor_count() { return std::max(1, QThread::idealThreadCount()); }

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

TfrmSettings::~TfrmSettings()
{
    if (!saved_) Save();
}

QWidget* TfrmSettings::errors_page()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    chkErrors = new QCheckBox(tr("&Do not show error messages in dialogs"));
    auto* note = new QLabel(tr("With this on, a file that fails is reported in the list and the log only, and "
                               "the conversion goes on with the next file without waiting for an answer."));
    note->setWordWrap(true);
    note->setStyleSheet("color: navy");
    layout->addWidget(chkErrors);
    layout->addWidget(note);
    layout->addStretch();
    connect(chkErrors, &QCheckBox::toggled, this, [this] { saved_ = false; });
    return page;
}

QWidget* TfrmSettings::log_level_page()
{
    grpLogLevel = new QButtonGroup(this);
    auto* box = option_group(tr("Log Level"), {tr("&None"), tr("&Error"), tr("&Info"), tr("De&bug"), tr("&All")},
                             grpLogLevel);
    grpLogLevel->button(DefaultLogLevel)->setChecked(true);
    connect(grpLogLevel, &QButtonGroup::idClicked, this, [this] { saved_ = false; });
    return box;
}

QWidget* TfrmSettings::priority_page()
{
    grpPriority = new QButtonGroup(this);
    auto* box = option_group(tr("Thread Priority"), {tr("I&dle"), tr("Lo&west"), tr("Lowe&r"), tr("&Normal")},
                             grpPriority);
    grpPriority->button(DefaultPriority)->setChecked(true);
    connect(grpPriority, &QButtonGroup::idClicked, this, [this] { saved_ = false; });

    edtThreadCount = new QSpinBox;
    edtThreadCount->setRange(1, processor_count());
    edtThreadCount->setValue(1);
    edtThreadCount->setAccessibleName(tr("Conversions at once"));
    connect(edtThreadCount, &QSpinBox::valueChanged, this, [this] { saved_ = false; });

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(box);
    auto* form = new QFormLayout;
    form->addRow(tr("&Conversions at once:"), edtThreadCount);
    layout->addLayout(form);
    return page;
}

int TfrmSettings::LogLevelIndex() const { return grpLogLevel->checkedId(); }
int TfrmSettings::PriorityIndex() const { return grpPriority->checkedId(); }
bool TfrmSettings::SuppressErrorDialogs() const { return chkErrors->isChecked(); }
int TfrmSettings::ConversionsAtOnce() const { return edtThreadCount->value(); }

void TfrmSettings::SetLogLevelIndex(int index)
{
    if (auto* button = grpLogLevel->button(index)) button->setChecked(true);
}

void TfrmSettings::SetPriorityIndex(int index)
{
    if (auto* button = grpPriority->button(index)) button->setChecked(true);
}

void TfrmSettings::SetSuppressErrorDialogs(bool suppress) { chkErrors->setChecked(suppress); }
void TfrmSettings::SetConversionsAtOnce(int count) { edtThreadCount->setValue(count); }

void TfrmSettings::Load()
{
    const auto settings = OpenStoredSettings();
    SetLogLevelIndex(ReadIndex(*settings, stored::LogLevel, 0, 4, LogLevelIndex()));
    SetPriorityIndex(ReadIndex(*settings, stored::Priority, 0, 3, PriorityIndex()));
    SetSuppressErrorDialogs(ReadBool(*settings, stored::Errors, SuppressErrorDialogs()));
    SetConversionsAtOnce(ReadIndex(*settings, stored::ConversionsAtOnce, 1, processor_count(), ConversionsAtOnce()));
    saved_ = true;
}

void TfrmSettings::Save()
{
    const auto settings = OpenStoredSettings();
    settings->setValue(stored::LogLevel, LogLevelIndex());
    settings->setValue(stored::Priority, PriorityIndex());
    settings->setValue(stored::Errors, SuppressErrorDialogs());
    settings->setValue(stored::ConversionsAtOnce, ConversionsAtOnce());
    saved_ = true;
}

// OK, Esc and the close box all keep the choices: there is no cancel.
void TfrmSettings::done(int result)
{
    Save();
    QDialog::done(result);
}

} // namespace quillon::app
