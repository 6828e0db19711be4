// How errors reach the user without holding anything up: failure boxes that
// do not block, and the handler for exceptions that escape an event handler.
#pragma once

#include <exception>
#include <functional>

#include <QMessageBox>
#include <QString>

namespace quillon::app {

// Whether failures are shown in dialogs; read at the moment an error is
// reported. Defaults to allowed.
void SetDialogsSuppressedQuery(std::function<bool()> query);
bool DialogsSuppressed();

// A box with the exclamation icon and an OK button, opened on the UI thread
// without waiting for the user (callable from any thread). Returns at once.
void ShowFailureBox(const QString& text);
// The same box, opened at once over `parent` (UI thread); it frees itself when closed.
QMessageBox* OpenFailureBox(QWidget* parent, const QString& text);

// The text shown for an exception message: a final "." is added when the last
// character sorts after "." (letters, digits), not after ".", ")", "!" or a space.
QString ExceptionText(const QString& message);

// Shows the exception (unless dialogs are suppressed): exclamation icon for
// the engine's exception, error icon for any other. UI thread.
void ShowAppException(const std::exception& exception);
void ShowAppException(std::exception_ptr exception);

// Runs a handler at an event boundary; what it throws goes to ShowAppException.
void GuardedCall(const std::function<void()>& handler);

// The boxes currently open (for the window suites).
QList<QMessageBox*> OpenMessageBoxes();

} // namespace quillon::app
