/*
 * A log widget: a caption row with save and close buttons over a read-only plain text that holds
 * one line per block. The buttons only emit SaveRequested and CloseRequested, so the owner decides
 * what happens; for saving it calls SaveLog, which gets a path from the replaceable ChooseSaveFile
 * and writes through SaveTo. AppendLine and Clear share empty_, which marks whether the document's
 * single starting block is still unused.
 */
#include "main/log_panel.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillon::app {
namespace {

QToolButton* caption_button(const QString& name)
{
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setAccessibleName(name);
    button->setToolTip(name);
    return button;
}

} // namespace

LogPanel::LogPanel(QWidget* parent) : QWidget(parent), text_(new QPlainTextEdit), save_(caption_button(tr("Save Log")))
{
    auto* caption = new QLabel(tr("Log"));
    caption->setStyleSheet("font-weight: bold");
    save_->setText(tr("&Save Log..."));
    save_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(save_, &QToolButton::clicked, this, &LogPanel::SaveRequested);
    auto* close = caption_button(tr("Close the log"));
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    connect(close, &QToolButton::clicked, this, &LogPanel::CloseRequested);

    text_->setObjectName("mmoLog");
    text_->setReadOnly(true);
    text_->setAccessibleName(tr("Log"));
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setMinimumHeight(80);
    // Each AppendLine adds one block, so this drops the oldest lines beyond the limit.
    text_->setMaximumBlockCount(log_line_limit);
    text_->document()->setUndoRedoEnabled(false); // an undo record per line would keep every line alive

    auto* header = new QHBoxLayout;
    header->addWidget(caption, 1);
    header->addWidget(save_);
    header->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(header);
    layout->addWidget(text_);
    ChooseSaveFile = [this] {
        return QFileDialog::getSaveFileName(this, tr("Save Log"), QDir::homePath() + "/quillon-log.txt",
                                            tr("Text files (*.txt);;All files (*)"));
    };
}

void LogPanel::AppendLine(const QString& line)
{
    // The empty log's one block takes the first line, even an empty one.
    QTextCursor end(text_->document());
    end.movePosition(QTextCursor::End);
    if (!empty_) end.insertBlock();
    end.insertText(line);
    empty_ = false;
    // Keeps the newest line in view after each append.
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

void LogPanel::Clear()
{
    text_->clear();
    // Cleared text still has one empty block, so the next line must fill it rather than add a new
    // block below it.
    empty_ = true;
}

QString LogPanel::Text() const { return text_->toPlainText(); }

QString LogPanel::SaveTo(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return file.errorString();
    const QByteArray text = Text().toUtf8();
    // Plain text joins the blocks without a final newline, so one is added to end the last line.
    if (file.write(text) != text.size() || file.write("\n") != 1) return file.errorString();
    // QSaveFile replaces the file only on commit; any earlier return leaves an existing file as it
    // was.
    return file.commit() ? QString() : file.errorString();
}

QString LogPanel::SaveLog()
{
    const QString path = ChooseSaveFile();
    // An empty path means the dialog was cancelled: nothing to report.
    if (path.isEmpty()) return {};
    const QString refusal = SaveTo(path);
    if (refusal.isEmpty()) return {};
    return tr("The log could not be saved to \"%1\": %2.").arg(QDir::toNativeSeparators(path), refusal);
}

} // namespace quillon::app
