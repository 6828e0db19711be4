// The seam between the conversion list and the options dialog.
//
// The window asks its chooser for choices at Add Video (one file: the prober
// holds the file; several files or a drop of several: no file is loaded, the
// choices then apply to each), at a drop and at Conversion Settings (the row's
// data given to restore). The window then builds each row's records from the
// returned choices with MakeOutFileData() (main/out_file_data.h), possibly on
// its adding thread, so Choices() must be a plain value.
//
// The window gets its chooser from MakeOutputChooser() at construction and
// tests replace it with TfrmMain::SetOutputChooser().
#pragma once

#include <QString>
#include <memory>

#include "ChoiceMapping/output_choices.h"
#include "main/out_file_data.h"

class QWidget;

namespace quillon {
class TAVProbe;
}

namespace quillon::app {

class OutputChooser {
public:
    virtual ~OutputChooser() = default;
    // Shows the choices for the prober's file (nothing loaded: several files),
    // restored from the row's data when given; false when cancelled. Called
    // on the UI thread only. `output_folder` is the folder the window shows;
    // a chooser may fill an empty one (with the shown file's folder).
    virtual bool Choose(TAVProbe& probe, const TOutFileData* restore_from, QString& output_folder) = 0;
    // The choices made last (kept between uses, as one dialog would keep them).
    virtual OutputChoices Choices() const = 0;
};

// No dialog: the choice mapping's defaults, or the row's own choices when
// editing one. Never cancels.
class DefaultOutputChooser : public OutputChooser {
public:
    bool Choose(TAVProbe& probe, const TOutFileData* restore_from, QString& output_folder) override;
    OutputChoices Choices() const override { return choices_; }
    // Choices that the next Choose() without a row keeps.
    void SetChoices(const OutputChoices& choices) { choices_ = choices; }

private:
    OutputChoices choices_{};
};

// The program's chooser, the options dialog (options/), created with the main
// window (its parent).
std::unique_ptr<OutputChooser> MakeOutputChooser(QWidget* parent);

} // namespace quillon::app
