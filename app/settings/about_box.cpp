/*
 * Builds the about dialog: a logo, the program name and version, a label of media library versions
 * and a link to the local user guide, above an OK button. The library label is filled in
 * showEvent, not in the constructor. So on every show, LibraryText asks the loader afresh which of
 * the six libraries in the table are loaded, and reads their versions through the table's function
 * pointers.
 */
#include "quillon_version.h"
#include "settings/about_box.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "FFmpegLoader/bindings.h"
#include "FFmpegLoader/loader.h"
#include "main/app_icons.h"
#include "main/desktop.h"

namespace quillon::app {
namespace {

// Splits a packed version into major (bits 16 and up), minor (bits 8 to 15) and micro (bits 0 to
// 7); for example 0x3A0864 gives 58.8.100.
QString version_of(unsigned version)
{
    return QStringLiteral("%1.%2.%3").arg(version >> 16).arg((version >> 8) & 0xff).arg(version & 0xff);
}

// One table row: the printed name, the loader's key for asking whether the library is loaded, and
// a function that reads the loaded library's version.
struct LibraryVersion {
    const char* name;
    Library library;
    unsigned (*version)();
};

// These wrappers give the table one function-pointer type; LibraryText calls them only after
// is_loaded has confirmed the library.
unsigned avutil() { return lib::avutil_version(); }
unsigned avcodec() { return lib::avcodec_version(); }
unsigned avformat() { return lib::avformat_version(); }
unsigned avfilter() { return lib::avfilter_version(); }
unsigned swscale() { return lib::swscale_version(); }
unsigned swresample() { return lib::swresample_version(); }

const LibraryVersion libraries[] = {
    {"libavutil", Library::avutil, avutil},          {"libavcodec", Library::avcodec, avcodec},
    {"libavformat", Library::avformat, avformat},    {"libavfilter", Library::avfilter, avfilter},
    {"libswscale", Library::swscale, swscale},       {"libswresample", Library::swresample, swresample},
};

} // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("About"));
    setObjectName("frmAbout");
    auto* logo = new QLabel;
    logo->setPixmap(ProgramIcon().pixmap(96, 96));
    auto* title = new QLabel(QStringLiteral("<b style='font-size:16pt'>Quillon Converter</b><br>%1<br>"
                                            "A desktop video converter on the FFmpeg libraries.")
                                 .arg(VersionText()));
    // Left empty here; showEvent fills it.
    libraries_ = new QLabel;
    // The link is a file URL built from UserGuidePath; with external links on, a click opens it in
    // the desktop's handler instead of only emitting a signal.
    auto* guide = new QLabel(tr("User guide: <a href='%1'>%2</a>")
                                 .arg(QUrl::fromLocalFile(UserGuidePath()).toString(), tr("Quillon Converter help")));
    guide->setTextInteractionFlags(Qt::TextBrowserInteraction);
    guide->setOpenExternalLinks(true);
    guide->setObjectName("lblGuide");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(logo, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(libraries_);
    texts->addWidget(guide);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    // SetFixedSize pins the dialog to its layout's size hint, so it resizes to fit when the
    // library lines are set later.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString TfrmAbout::VersionText() { return QStringLiteral("Version %1").arg(QStringLiteral(QUILLON_VERSION)); }

QString TfrmAbout::LibraryText()
{
    QStringList lines;
    for (const LibraryVersion& library : libraries) {
        // A library that is not loaded never has its version function called; its line reads "not
        // loaded yet" instead.
        const QString version = TFFmpegLoader::is_loaded(library.library) ? version_of(library.version())
                                                                          : QObject::tr("not loaded yet");
        lines << QStringLiteral("%1 %2").arg(QString::fromLatin1(library.name), version);
    }
    return lines.join('\n');
}

void TfrmAbout::showEvent(QShowEvent* event)
{
    // Set before the base show, so libraries loaded since the dialog was built appear on this
    // showing.
    libraries_->setText(LibraryText());
    QDialog::showEvent(event);
}

} // namespace quillon::app
