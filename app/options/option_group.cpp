#include "options/option_group.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace quillon::app {

OptionGroup::OptionGroup(const QString& caption, std::span<const std::string_view> items, int columns,
                         QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this))
{
    QGridLayout* layout = new QGridLayout(this);
    for (int i = 0; i < int(items.size()); ++i) {
        QRadioButton* button = new QRadioButton(QString::fromUtf8(items[i].data(), qsizetype(items[i].size())));
        buttons_->addButton(button, i);
        layout->addWidget(button, i / columns, i % columns);
    }
    SetItemIndex(0);
    connect(buttons_, &QButtonGroup::idClicked, this, &OptionGroup::Clicked);
}

int OptionGroup::ItemIndex() const
{
    return buttons_->checkedId();
}

void OptionGroup::SetItemIndex(int index)
{
    QAbstractButton* button = buttons_->button(index);
    if (!button) button = buttons_->button(0);
    if (button) button->setChecked(true);
}

int OptionGroup::Count() const
{
    return int(buttons_->buttons().size());
}

QString OptionGroup::ItemText(int index) const
{
    const QAbstractButton* button = buttons_->button(index);
    return button ? button->text() : QString();
}

} // namespace quillon::app
