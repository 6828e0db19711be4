// A captioned group of radio buttons laid out in columns, one of which is
// chosen; the chosen item is addressed by its index.
#pragma once

#include <QGroupBox>
#include <span>
#include <string_view>

class QButtonGroup;

namespace quillon::app {

class OptionGroup : public QGroupBox {
    Q_OBJECT
public:
    OptionGroup(const QString& caption, std::span<const std::string_view> items, int columns,
                QWidget* parent = nullptr);

    int ItemIndex() const;
    // Indexes outside the items choose item 0. Emits nothing.
    void SetItemIndex(int index);
    int Count() const;
    QString ItemText(int index) const;
    // A value the choice does not decide: the item of that text is shown
    // checked (none when there is no such item), the caption says the value,
    // and nothing can be chosen until Release.
    void ShowFixed(const QString& value);
    void Release();

signals:
    // The user chose an item.
    void Clicked(int index);

private:
    void check_only(int index);
    QButtonGroup* buttons_;
    QString caption_;
};

} // namespace quillon::app
