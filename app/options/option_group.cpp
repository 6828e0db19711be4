/*
 * Builds a group box of radio buttons held in an exclusive QButtonGroup whose button ids are the
 * items' indexes, so every index a caller sets or reads is a button id. ShowFixed and Release work
 * as a pair: ShowFixed checks the item whose text matches a value, puts that value in the title
 * and disables the group, and Release restores the saved caption, enables the group and falls back
 * to item 0 when nothing is left checked.
 */
#include "options/option_group.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace quillon::app {

OptionGroup::OptionGroup(const QString& caption, std::span<const std::string_view> items, int columns,
                         QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)), caption_(caption)
{
    QGridLayout* layout = new QGridLayout(this);
    // Item i goes to row i / columns and column i % columns, so columns must be above zero; with 3
    // columns, item 4 sits in row 1, column 1.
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
    // An id with no button falls back to item 0; an empty group checks nothing.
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

void OptionGroup::ShowFixed(const QString& value)
{
    int index = -1;
    // When several items share the text, the last one found is used.
    for (QAbstractButton* button : buttons_->buttons())
        if (button->text() == value) index = buttons_->id(button);
    check_only(index);
    setTitle(caption_ + QStringLiteral(": ") + value);
    setEnabled(false);
}

void OptionGroup::Release()
{
    setTitle(caption_);
    setEnabled(true);
    // ShowFixed leaves nothing checked when the value was not among the items, so item 0 is chosen
    // again.
    if (ItemIndex() < 0) SetItemIndex(0);
}

// An exclusive group cannot uncheck its checked button; -1 leaves none checked.
void OptionGroup::check_only(int index)
{
    buttons_->setExclusive(false);
    for (QAbstractButton* button : buttons_->buttons()) button->setChecked(buttons_->id(button) == index);
    // Exclusive again, so later clicks keep exactly one item checked.
    buttons_->setExclusive(true);
}

} // namespace quillon::app
