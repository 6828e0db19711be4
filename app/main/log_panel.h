// The window's log panel: a caption with "Save Log..." and a close button
// over a read-only text that keeps the last log_line_limit lines.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QPlainTextEdit;
class QToolButton;

namespace quillon::app {

class LogPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int log_line_limit = 10000;

    explicit LogPanel(QWidget* parent = nullptr);

    // Appends one line; the oldest lines go once the limit is reached.
    void AppendLine(const QString& line);
    void Clear();
    QString Text() const;
    // Writes the log as text; empty when done, else why not.
    QString SaveTo(const QString& path) const;
    // "Save Log...": asks for a file and writes it; what to tell the user
    // when it could not be written, else empty.
    QString SaveLog();

    QPlainTextEdit* TextEdit() const { return text_; }
    QToolButton* SaveButton() const { return save_; }

    // Replaceable file dialog, so that tests can answer it (empty: cancelled).
    std::function<QString()> ChooseSaveFile;

signals:
    void CloseRequested();
    void SaveRequested();

private:
    QPlainTextEdit* text_;
    QToolButton* save_;
    bool empty_ = true;
};

} // namespace quillon::app
