// Probes and opens added files on a thread of its own, in the order given,
// so that adding hundreds of files keeps the window alive. While it works it
// alone uses the component and its prober; the window leaves both alone until
// `finished` has run. Results reach the window in order, on the UI thread.
#pragma once

#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ChoiceMapping/output_choices.h"
#include "main/file_list_model.h"

namespace quillon {
class TConversionComponent;
}

namespace quillon::app {

class FileAdder : public QObject {
public:
    struct Handlers {
        std::function<void(int done, int total)> progress;     // before file `done` (1-based) of `total`
        std::function<void(std::unique_ptr<FileRow>)> added;   // a task was made for the file
        std::function<void(const QString& message)> failed;    // the file's log message
        std::function<void()> finished;
    };

    FileAdder(TConversionComponent& component, Handlers handlers);
    ~FileAdder() override; // cancels and waits

    // Adds the files with the choices, outputs going into the folder.
    void Start(const QStringList& files, const OutputChoices& choices, const std::string& output_folder);
    bool Busy() const { return busy_; }
    // Stops after the file being added and waits for the thread.
    void Cancel();

private:
    void run(QStringList files, OutputChoices choices, std::string output_folder);
    void add_one(const QString& file, const OutputChoices& choices, const std::string& output_folder);
    void post(std::function<void()> call);
    void join();

    TConversionComponent& component_;
    Handlers handlers_;
    std::thread thread_;
    std::atomic<bool> cancel_{false};
    bool busy_ = false; // UI thread only
};

} // namespace quillon::app
